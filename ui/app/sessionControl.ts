// Opening and ending what stands behind grid cells: terminal sessions in the back end, the
// child web views of browser cells, and the front-end ids of task-board and file cells.

import { buildResumeCommand } from '../agents/commands';
import { schedulePostCommands } from '../agents/postCommands';
import { DEFAULT_STARTUP_DELAY, getPostCommands, type AgentPreset } from '../agents/presets';
import { cleanupSession, closePty, createPty, launchAgent, randomId } from '../terminal/ptyBridge';
import { shellServices } from './services';

export type CellKind = 'browser' | 'kanban' | 'files';

/** The non-terminal kind of a preset, or undefined for shells and agents. */
export function cellKindOf(preset: AgentPreset): CellKind | undefined {
  const t = preset.type;
  return t === 'browser' || t === 'kanban' || t === 'files' ? t : undefined;
}

/** What an id in a session map stands for: a back-end session, a browser view, or nothing to close. */
export function sessionIdKind(id: string): 'terminal' | 'browser' | 'frontend' {
  if (id.startsWith('browser-')) return 'browser';
  if (id.startsWith('kanban-') || id.startsWith('files-')) return 'frontend';
  return 'terminal';
}

export function isTerminalSessionId(id: string): boolean {
  return sessionIdKind(id) === 'terminal';
}

let lastStamp = 0;

/** The time in milliseconds, made unique within this page so ids built from it never repeat. */
export function uniqueStamp(): number {
  const now = Date.now();
  lastStamp = now > lastStamp ? now : lastStamp + 1;
  return lastStamp;
}

/** The front-end id of a non-terminal cell: kind, "-", milliseconds, "-", cell index. */
export function frontEndCellId(kind: CellKind, stamp: number, cellIndex: number): string {
  return `${kind}-${stamp}-${cellIndex}`;
}

/**
 * Ends whatever an id stands for and waits for it: a browser cell's web view through the
 * browser close, a terminal session through the session close; task-board and file cells own
 * nothing outside the page. Failures are ignored.
 */
export async function endSession(id: string): Promise<void> {
  try {
    switch (sessionIdKind(id)) {
      case 'browser':
        await shellServices().closeBrowserWebview(id);
        return;
      case 'frontend':
        return;
      case 'terminal':
        await closePty(id);
        cleanupSession(id);
        return;
    }
  } catch {
    // The cell goes away regardless.
  }
}

/** Ends several ids at once; resolves when all have settled. */
export async function endSessions(ids: readonly string[]): Promise<void> {
  await Promise.allSettled(ids.map(endSession));
}

export interface CellToStart {
  cellIndex: number;
  preset: AgentPreset;
  browserId?: string;
}

export interface StartedCell {
  id: string;
  terminal: boolean;
}

/**
 * Opens the session of one cell: a front-end id for browser, task-board and file cells, a plain
 * shell for the terminal preset, the agent's command line (resuming `resumeId` when given) for
 * every other preset. Rejects when the back end cannot open it.
 */
export async function openCellSession(
  cell: CellToStart,
  folder: string,
  size: { rows: number; cols: number },
  stamp: number,
  resumeId: string | null,
): Promise<StartedCell> {
  const kind = cellKindOf(cell.preset);
  if (kind) return { id: frontEndCellId(kind, stamp, cell.cellIndex), terminal: false };
  if (cell.preset.id === 'terminal') {
    return { id: await createPty(null, folder, size.rows, size.cols), terminal: true };
  }
  const command = buildResumeCommand(cell.preset, resumeId);
  const id = await launchAgent(command, folder, size.rows, size.cols, cell.preset.startupDelay ?? null);
  return { id, terminal: true };
}

/** Types the preset's follow-up commands into a new session on their schedule. */
export function startPostCommands(sessionId: string, preset: AgentPreset): void {
  const commands = getPostCommands(preset);
  if (commands.length > 0) schedulePostCommands(sessionId, commands, preset.startupDelay ?? DEFAULT_STARTUP_DELAY);
}

/** Closes terminal sessions that a failed start had opened; resolves when all have settled. */
export async function discardOpened(opened: readonly StartedCell[]): Promise<void> {
  await Promise.allSettled(
    opened
      .filter((s) => s.terminal)
      .map(async (s) => {
        cleanupSession(s.id);
        await closePty(s.id);
      }),
  );
}

export { randomId };
