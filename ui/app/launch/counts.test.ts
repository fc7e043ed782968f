import type { SavedAgent } from '../../agents/presets';
import { countsFromCells, countsFromDefaults, listedAgents, shortDirectory, stepCount, sumCounts, zeroCounts } from './counts';

const saved: SavedAgent[] = [
  { id: 'u-1', name: 'deploy bot', command: 'deploy', color: '#61afef', icon: '' },
  { id: 'u-2', name: 'Reviewer', command: 'review', color: '#98c379', icon: 'Rv' },
];

describe('listedAgents', () => {
  it('lists presets but custom, then saved agents, without hidden ones', () => {
    const ids = listedAgents(saved, ['codex', 'u-2', 'browser']).map((p) => p.id);
    expect(ids.slice(0, 3)).toEqual(['claude', 'antigravity', 'gemini']);
    expect(ids).not.toContain('codex');
    expect(ids).not.toContain('custom');
    expect(ids).not.toContain('browser');
    expect(ids.slice(-3)).toEqual(['kanban', 'terminal', 'u-1']);
    expect(listedAgents(saved, []).at(-2)?.icon).toBe('DE');
  });
});

describe('initial counts', () => {
  const base = zeroCounts(saved);
  it('has an entry for every preset, hidden and custom included, and every saved agent', () => {
    expect(Object.keys(base)).toHaveLength(22);
    expect(base.custom).toBe(0);
    expect(base['u-2']).toBe(0);
  });

  it('counts the cells of known presets, hidden ones too', () => {
    const cells = ['claude', 'claude', 'codex', 'files', 'gone-agent', 'u-1', 'custom'].map((id) => ({ preset: { id } }));
    const c = countsFromCells(base, cells);
    expect([c.claude, c.codex, c['u-1'], c.custom, sumCounts(c)]).toEqual([2, 1, 1, 1, 5]);
    expect('files' in c).toBe(false);
  });

  it.each([
    ['the default', { claude: 4 }, { claude: 4 }, 4],
    ['unknown ids dropped', { claude: 1, nobody: 3 }, { claude: 1 }, 1],
    ['damaged values as 0', { claude: -2, codex: 'many', gemini: 2.7 }, { gemini: 2 }, 2],
    ['more than 16 capped in row order', { codex: 10, claude: 10, 'u-1': 3 }, { claude: 10, codex: 6 }, 16],
  ])('from defaults: %s', (_name, defaults, nonZero, sum) => {
    const c = countsFromDefaults(base, defaults as Record<string, unknown>);
    expect(Object.fromEntries(Object.entries(c).filter(([, n]) => n > 0))).toEqual(nonZero);
    expect(sumCounts(c)).toBe(sum);
  });
});

describe('stepCount', () => {
  const base = zeroCounts([]);
  it('moves by one, never below 0 and never above 16 in total', () => {
    expect(stepCount({ ...base, claude: 4 }, 'claude', 1)?.claude).toBe(5);
    expect(stepCount({ ...base, claude: 4 }, 'claude', -1)?.claude).toBe(3);
    expect(stepCount(base, 'claude', -1)).toBeNull();
    const full = { ...base, claude: 15, codex: 1 };
    expect(stepCount(full, 'gemini', 1)).toBeNull();
    expect(stepCount(full, 'claude', 1)).toBeNull();
    const moved = stepCount(stepCount(full, 'claude', -1)!, 'codex', 1)!;
    expect([moved.claude, moved.codex, sumCounts(moved)]).toEqual([14, 2, 16]);
    // A total stored above the cap (a count of an agent since deleted) can still come down.
    expect(stepCount({ ...base, claude: 16, gone: 2 }, 'claude', -1)?.claude).toBe(15);
  });
});

describe('shortDirectory', () => {
  it.each([
    ['C:/Users/me/projects/app', '\u2026/projects/app'],
    ['/home/me/projects/app/', '\u2026/projects/app'],
    ['C:/app', 'C:/app'],
    ['/home/me', '/home/me'],
    ['/', '/'],
  ])('%s', (path, shown) => {
    expect(shortDirectory(path)).toBe(shown);
  });
});
