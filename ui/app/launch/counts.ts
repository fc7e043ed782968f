// How many cells of each agent the launch screen offers, and the rules for changing them.
import { agentPresets, savedAgentToPreset, type AgentPreset, type SavedAgent } from '../../agents/presets';

export const MAX_AGENTS = 16;

export type Counts = Record<string, number>;

/** The rows of the launch screen: built-in presets but "custom", then saved agents; hidden ones left out. */
export function listedAgents(savedAgents: readonly SavedAgent[], hiddenAgents: readonly string[]): AgentPreset[] {
  const hidden = new Set(hiddenAgents);
  return [
    ...agentPresets.filter((p) => p.id !== 'custom' && !hidden.has(p.id)),
    ...savedAgents.filter((a) => !hidden.has(a.id)).map(savedAgentToPreset),
  ];
}

/** Every preset id, listed or not, and every saved agent id, at 0; in preset order, then saved agents. */
export function zeroCounts(savedAgents: readonly SavedAgent[]): Counts {
  const counts: Counts = {};
  for (const p of agentPresets) counts[p.id] = 0;
  for (const a of savedAgents) counts[a.id] = 0;
  return counts;
}

export function sumCounts(counts: Counts): number {
  return Object.values(counts).reduce((a, b) => a + b, 0);
}

/** One per cell whose preset id is known. */
export function countsFromCells(base: Counts, cells: readonly { preset: { id: string } }[]): Counts {
  const counts = { ...base };
  for (const cell of cells) {
    if (Object.hasOwn(counts, cell.preset.id)) counts[cell.preset.id] += 1;
  }
  return counts;
}

/**
 * The stored default counts for known ids. Damaged values count as 0, and the total is capped at
 * the grid's size in row order, as the grid built from the same counts is.
 */
export function countsFromDefaults(base: Counts, defaults: Readonly<Record<string, unknown>>): Counts {
  const counts = { ...base };
  let room = MAX_AGENTS;
  for (const id of Object.keys(counts)) {
    const raw = Object.hasOwn(defaults, id) ? defaults[id] : 0;
    const n = typeof raw === 'number' && Number.isFinite(raw) ? Math.max(0, Math.floor(raw)) : 0;
    counts[id] = Math.min(n, room);
    room -= counts[id];
  }
  return counts;
}

/**
 * The counts after one step of a row, or null when the step is refused (below 0, or a rise
 * above the cap). Lowering is always allowed, so a total stored above the cap can come down.
 */
export function stepCount(counts: Counts, id: string, delta: 1 | -1): Counts | null {
  const old = counts[id] ?? 0;
  const next = Math.max(0, old + delta);
  if (next === old) return null;
  const changed = { ...counts, [id]: next };
  return delta > 0 && sumCounts(changed) > MAX_AGENTS ? null : changed;
}

/** A working directory as the picker shows it: the last two segments when there are more. */
export function shortDirectory(path: string): string {
  const segments = path.split('/').filter((s) => s !== '');
  return segments.length > 2 ? `\u2026/${segments.slice(-2).join('/')}` : path;
}
