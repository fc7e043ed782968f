// Each open file's editor state, kept while the file is open, also while another tab is shown, so
// that the file keeps its undo history; and one bound on what all those histories hold together.

/** What one file's history may hold, in characters its steps removed and inserted. */
export const FILE_MAX_CHARS = 8 * 1024 * 1024;
// A file never holds more than half of the whole bound, so that steps in one file, however
// large, leave the other files at least the other half.
export const ALL_MAX_CHARS = 2 * FILE_MAX_CHARS;

interface Entry<S> {
  chars: number;
  /** The state of a file no editor shows, with the text it ends at. */
  shelved: { state: S; text: string } | null;
  /** Empties the history of the editor showing the file. */
  clearLive: (() => void) | null;
}

export class EditorShelf<S> {
  // In the order of their last use, the latest last.
  private readonly entries = new Map<string, Entry<S>>();

  /** `withoutHistory` gives a state's text and selection with an empty history. */
  constructor(private readonly withoutHistory: (state: S) => S) {}

  private touch(key: string): Entry<S> {
    const e = this.entries.get(key) ?? { chars: 0, shelved: null, clearLive: null };
    this.entries.delete(key);
    this.entries.set(key, e);
    return e;
  }

  /**
   * An editor shows the file: its kept state when that ends at `text` (the file shown again as it
   * was), else null and a history of its own from here.
   */
  open(key: string, text: string, clear: () => void): S | null {
    const e = this.touch(key);
    const kept = e.shelved && e.shelved.text === text ? e.shelved.state : null;
    if (!kept) e.chars = 0;
    e.shelved = null;
    e.clearLive = clear;
    return kept;
  }

  /** The editor goes; its state is kept, ending at `text`. */
  shelve(key: string, state: S, text: string): void {
    const e = this.entries.get(key);
    if (!e) return;
    e.shelved = { state, text };
    e.clearLive = null;
  }

  /** The shown file's history starts anew (a file loaded). */
  restart(key: string): void {
    const e = this.entries.get(key);
    if (e) e.chars = 0;
  }

  /**
   * A step of `chars` went into the file's history. Over its own bound the file's history is
   * emptied (its own only); over the bound of all, the histories used longest ago go first.
   */
  charge(key: string, chars: number): void {
    const e = this.touch(key);
    e.chars += chars;
    if (e.chars > FILE_MAX_CHARS) this.clear(e);
    let total = 0;
    for (const x of this.entries.values()) total += x.chars;
    for (const [k, x] of this.entries) {
      if (total <= ALL_MAX_CHARS) break;
      if (k === key || x.chars === 0) continue;
      total -= x.chars;
      this.clear(x);
    }
  }

  private clear(e: Entry<S>): void {
    e.chars = 0;
    if (e.shelved) e.shelved = { ...e.shelved, state: this.withoutHistory(e.shelved.state) };
    else e.clearLive?.();
  }

  /** Forgets the files whose key `keep` refuses: they were closed. */
  prune(keep: (key: string) => boolean): void {
    for (const key of [...this.entries.keys()]) if (!keep(key)) this.entries.delete(key);
  }

  get size(): number {
    return this.entries.size;
  }

  /** What the file's history holds by the count; for tests. */
  charsOf(key: string): number {
    return this.entries.get(key)?.chars ?? 0;
  }
}
