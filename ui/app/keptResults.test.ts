import { keptResults, type KeepHow } from './keptResults';

const one: KeepHow<unknown> = { cost: () => 1 };

describe('kept results', () => {
  it('runs the work for a key once, also while it is under way, and keeps no failure', async () => {
    const kept = keptResults<string>(10);
    let runs = 0;
    const make = () => Promise.resolve(`v${++runs}`);
    const [a, b] = await Promise.all([kept.get('k', make, one), kept.get('k', make, one)]);
    expect([a, b, runs]).toEqual(['v1', 'v1', 1]);
    expect(await kept.get('k', make, one)).toBe('v1');
    expect(kept.peek('k')).toBe('v1');

    await expect(kept.get('bad', () => Promise.reject(new Error('unreadable')), one)).rejects.toThrow('unreadable');
    expect(kept.peek('bad')).toBeUndefined();
    expect(await kept.get('bad', () => Promise.resolve('read'), one)).toBe('read');
  });

  it('weighs each result by its own cost: the least recently used go past the limit, one dearer than the limit is not kept', async () => {
    const kept = keptResults<number>(10);
    const byValue: KeepHow<number> = { cost: (v) => v };
    await kept.get('a', async () => 4, byValue);
    await kept.get('b', async () => 4, byValue);
    await kept.get('a', async () => -1, byValue); // used again: now the newest
    await kept.get('c', async () => 4, byValue);
    expect([kept.peek('a'), kept.peek('b'), kept.peek('c'), kept.total()]).toEqual([4, undefined, 4, 8]);
    await kept.get('huge', async () => 11, byValue);
    expect(kept.peek('huge')).toBeUndefined();
    expect([kept.peek('a'), kept.peek('c')]).toEqual([4, 4]);
    // Costs of another kind of result share the same bound.
    await kept.get('bars', async () => 0, { cost: () => 3 });
    expect([kept.peek('a'), kept.peek('c'), kept.peek('bars'), kept.total()]).toEqual([undefined, 4, 0, 7]);
  });

  it('keys a file by its change: a new version is other work, and a change named drops every version and the work under way', async () => {
    const kept = keptResults<string>(100);
    const plot = { cost: () => 1, path: '/w/plot.png', owner: 'ws1' };
    expect(await kept.get('/w/plot.png?v=10-1', async () => 'old', plot)).toBe('old');
    expect(await kept.get('/w/plot.png?v=12-2', async () => 'new', plot)).toBe('new');
    await kept.get('/w/other.png?v=1-1', async () => 'other', { cost: () => 1, path: '/w/other.png' });
    let finish!: (v: string) => void;
    const late = kept.get('/w/plot.png?v=14-3', () => new Promise<string>((r) => (finish = r)), plot);

    kept.dropPath('/w/plot.png');
    expect([kept.peek('/w/plot.png?v=10-1'), kept.peek('/w/plot.png?v=12-2'), kept.peek('/w/other.png?v=1-1')]).toEqual([undefined, undefined, 'other']);
    // The read that began before the change is handed to its caller and not kept.
    finish('stale');
    expect(await late).toBe('stale');
    expect(kept.peek('/w/plot.png?v=14-3')).toBeUndefined();
    expect(kept.total()).toBe(1);

    // A folder's overflow drops everything below it.
    await kept.get('/w/sub/a.wav', async () => 'a', { cost: () => 1, path: '/w/sub/a.wav' });
    kept.dropPath((p) => p.startsWith('/w/'));
    expect([kept.peek('/w/sub/a.wav'), kept.peek('/w/other.png?v=1-1'), kept.total()]).toEqual([undefined, undefined, 0]);
  });

  it('gives a result back when the last workspace that showed it is released', async () => {
    const kept = keptResults<string>(100);
    await kept.get('shared', async () => 's', { cost: () => 5, owner: 'ws1' });
    await kept.get('mine', async () => 'm', { cost: () => 5, owner: 'ws1' });
    expect(kept.peek('shared', 'ws2')).toBe('s'); // shown by a second workspace too
    let finish!: (v: string) => void;
    const pending = kept.get('loading', () => new Promise<string>((r) => (finish = r)), { cost: () => 5, owner: 'ws1' });

    kept.release('ws1');
    expect([kept.peek('shared'), kept.peek('mine'), kept.total()]).toEqual(['s', undefined, 5]);
    finish('late');
    expect(await pending).toBe('late');
    expect(kept.peek('loading')).toBeUndefined();

    kept.release('ws2');
    expect([kept.peek('shared'), kept.total()]).toEqual([undefined, 0]);
  });
});
