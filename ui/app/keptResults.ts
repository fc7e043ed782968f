// Results of slow work (a sound read and decoded) kept by key, so that a view made again for
// the same file (after a workspace switch, a re-flow of the grid) finds them ready. The work for
// one key runs once while it is under way; a failure is not kept. The least recently used
// results go once their summed cost passes the limit.

export interface KeptResults<T> {
  /** The kept result for `key`, or the one under way, or `make`'s, which is then kept. */
  get(key: string, make: () => Promise<T>): Promise<T>;
  /** The kept result for `key` when it is ready, without any work. */
  peek(key: string): T | undefined;
  clear(): void;
}

export function keptResults<T>(limit: number, costOf: (value: T) => number): KeptResults<T> {
  const ready = new Map<string, { value: T; cost: number }>();
  const pending = new Map<string, Promise<T>>();
  let total = 0;

  const keep = (key: string, value: T) => {
    const cost = Math.max(0, costOf(value));
    if (cost > limit) return;
    const old = ready.get(key);
    if (old) {
      total -= old.cost;
      ready.delete(key);
    }
    ready.set(key, { value, cost });
    total += cost;
    for (const [k, v] of ready) {
      if (total <= limit) break;
      ready.delete(k);
      total -= v.cost;
    }
  };

  return {
    get(key, make) {
      const hit = ready.get(key);
      if (hit) {
        // Used again: it becomes the newest.
        ready.delete(key);
        ready.set(key, hit);
        return Promise.resolve(hit.value);
      }
      const running = pending.get(key);
      if (running) return running;
      const work = make().then(
        (value) => {
          pending.delete(key);
          keep(key, value);
          return value;
        },
        (err: unknown) => {
          pending.delete(key);
          throw err;
        },
      );
      pending.set(key, work);
      return work;
    },
    peek(key) {
      return ready.get(key)?.value;
    },
    clear() {
      ready.clear();
      pending.clear();
      total = 0;
    },
  };
}
