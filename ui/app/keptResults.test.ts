import { keptResults } from './keptResults';

describe('kept results', () => {
  it('runs the work for a key once, also while it is under way, and keeps no failure', async () => {
    const kept = keptResults<string>(10, () => 1);
    let runs = 0;
    const make = () => Promise.resolve(`v${++runs}`);
    const [a, b] = await Promise.all([kept.get('k', make), kept.get('k', make)]);
    expect([a, b, runs]).toEqual(['v1', 'v1', 1]);
    expect(await kept.get('k', make)).toBe('v1');
    expect(kept.peek('k')).toBe('v1');

    await expect(kept.get('bad', () => Promise.reject(new Error('unreadable')))).rejects.toThrow('unreadable');
    expect(kept.peek('bad')).toBeUndefined();
    expect(await kept.get('bad', () => Promise.resolve('read'))).toBe('read');
  });

  it('drops the least recently used results past the summed cost, and keeps nothing dearer than the limit', async () => {
    const kept = keptResults<number>(10, (v) => v);
    await kept.get('a', async () => 4);
    await kept.get('b', async () => 4);
    await kept.get('a', async () => -1); // used again: now the newest
    await kept.get('c', async () => 4);
    expect([kept.peek('a'), kept.peek('b'), kept.peek('c')]).toEqual([4, undefined, 4]);
    await kept.get('huge', async () => 11);
    expect(kept.peek('huge')).toBeUndefined();
    expect([kept.peek('a'), kept.peek('c')]).toEqual([4, 4]);
  });
});
