// Results of slow work (a picture loaded, a sound read and decoded) kept by key, so that a view
// made again for the same file (after a workspace switch, a re-flow of the grid) finds them
// ready. A key names the file and its change, so a rewritten file is another key; each result
// also carries the file's path, and the owners (workspaces) that showed it. The work for one key
// runs once while it is under way; a failure is not kept. Results go when their file is named
// changed (`dropPath`), when the last of their owners is released, and, least recently used
// first, once their summed cost passes the limit.

export interface KeepHow<V> {
  /** What the result holds in memory, in bytes; a result dearer than the limit is not kept. */
  cost: (value: V) => number;
  /** The file it was made from, for `dropPath`. */
  path?: string;
  /** Who shows it; the result goes when every one of its owners is released. */
  owner?: string;
  /** Called with the result when it goes, to give back what it holds at once. */
  dispose?: (value: V) => void;
}

export interface KeptResults<T> {
  /** The kept result for `key`, or the one under way, or `make`'s, which is then kept. */
  get<V extends T>(key: string, make: () => Promise<V>, how: KeepHow<V>): Promise<V>;
  /** The kept result for `key` when it is ready, without any work; `owner` then shows it too. */
  peek<V extends T>(key: string, owner?: string): V | undefined;
  /** Forgets every result made from `path` (or from a path `path` matches), and the work under way for it. */
  dropPath(path: string | ((path: string) => boolean)): void;
  /** `owner` shows nothing any more: results no other owner shows go. */
  release(owner: string): void;
  /** The summed cost of the kept results. */
  total(): number;
  clear(): void;
}

interface Entry<T> {
  value: T;
  cost: number;
  path?: string;
  owners: Set<string>;
  dispose?: (value: T) => void;
}

interface Work<T> {
  promise: Promise<T>;
  path?: string;
  owners: Set<string>;
}

export function keptResults<T>(limit: number): KeptResults<T> {
  const ready = new Map<string, Entry<T>>();
  const pending = new Map<string, Work<T>>();
  let total = 0;

  const remove = (key: string) => {
    const e = ready.get(key);
    if (!e) return;
    ready.delete(key);
    total -= e.cost;
    e.dispose?.(e.value);
  };

  const keep = (key: string, entry: Entry<T>) => {
    if (entry.cost > limit) return;
    remove(key);
    ready.set(key, entry);
    total += entry.cost;
    for (const k of ready.keys()) {
      if (total <= limit) break;
      remove(k);
    }
  };

  const own = (owners: Set<string>, owner: string | undefined) => {
    if (owner !== undefined) owners.add(owner);
  };

  return {
    get<V extends T>(key: string, make: () => Promise<V>, how: KeepHow<V>): Promise<V> {
      const hit = ready.get(key);
      if (hit) {
        // Used again: it becomes the newest.
        ready.delete(key);
        ready.set(key, hit);
        own(hit.owners, how.owner);
        return Promise.resolve(hit.value as V);
      }
      const running = pending.get(key);
      if (running) {
        own(running.owners, how.owner);
        return running.promise as Promise<V>;
      }
      const work: Work<T> = { promise: Promise.resolve() as Promise<T>, path: how.path, owners: new Set() };
      own(work.owners, how.owner);
      work.promise = make().then(
        (value) => {
          // Dropped or released meanwhile: the result is handed over, not kept.
          if (pending.get(key) !== work) return value;
          pending.delete(key);
          keep(key, { value, cost: Math.max(0, how.cost(value)), path: how.path, owners: work.owners, dispose: how.dispose as ((v: T) => void) | undefined });
          return value;
        },
        (err: unknown) => {
          if (pending.get(key) === work) pending.delete(key);
          throw err;
        },
      );
      pending.set(key, work);
      return work.promise as Promise<V>;
    },
    peek<V extends T>(key: string, owner?: string): V | undefined {
      const hit = ready.get(key);
      if (hit) own(hit.owners, owner);
      return hit?.value as V | undefined;
    },
    dropPath(path) {
      const hit = typeof path === 'string' ? (p?: string) => p === path : (p?: string) => p !== undefined && path(p);
      for (const [k, e] of [...ready]) if (hit(e.path)) remove(k);
      for (const [k, w] of [...pending]) if (hit(w.path)) pending.delete(k);
    },
    release(owner) {
      for (const [k, e] of [...ready]) {
        if (!e.owners.delete(owner)) continue;
        if (e.owners.size === 0) remove(k);
      }
      for (const [k, w] of [...pending]) {
        if (w.owners.delete(owner) && w.owners.size === 0) pending.delete(k);
      }
    },
    total: () => total,
    clear() {
      for (const k of [...ready.keys()]) remove(k);
      pending.clear();
      total = 0;
    },
  };
}
