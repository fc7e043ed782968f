// The editor's own undo history. The text area's native one does not survive the editor's work
// (its text is set again whenever a file is loaded), so every edit is recorded here as the
// stretch it replaced, and undo and redo put those stretches back.

export interface Edit {
  /** Where the change starts, in the text before it. */
  at: number;
  removed: string;
  inserted: string;
  /** The selection before and after the change. */
  selBefore: [number, number];
  selAfter: [number, number];
}

/**
 * How an edit came about; runs of typing, and of deleting, are undone as one step, and so is
 * each input-method composition, however many updates it takes.
 */
export type EditKind = 'type' | 'back' | 'forward' | 'compose' | 'other';

interface Step extends Edit {
  kind: EditKind;
  time: number;
  /** Nothing more merges into the step (a composition ended, or it was made again). */
  sealed?: boolean;
}

// A pause this long in typing ends the step.
export const MERGE_GAP_MS = 1000;
// Bounds of all the histories of a window together: steps, and characters held by them.
export const MAX_STEPS = 1000;
export const MAX_CHARS = 8 * 1024 * 1024;

const sizeOf = (e: Edit) => e.removed.length + e.inserted.length;

/**
 * Two edits made one after the other as one, when the second touches what the first inserted
 * (a composition updating its text). Null when they lie apart.
 */
function combine(first: Edit, second: Edit): Pick<Edit, 'at' | 'removed' | 'inserted'> | null {
  const firstEnd = first.at + first.inserted.length;
  const secondEnd = second.at + second.removed.length;
  if (second.at > firstEnd || secondEnd < first.at) return null;
  // The text between the edits, as it stood after the first: what the first inserted, and around
  // it what the second removed.
  const start = Math.min(first.at, second.at);
  const end = Math.max(firstEnd, secondEnd);
  const mid = (from: number, to: number) => {
    let out = '';
    for (let i = from; i < to; i++) {
      out += i >= first.at && i < firstEnd ? first.inserted[i - first.at] : second.removed[i - second.at];
    }
    return out;
  };
  return {
    at: start,
    removed: mid(start, first.at) + first.removed + mid(firstEnd, end),
    inserted: mid(start, second.at) + second.inserted + mid(secondEnd, end),
  };
}

/**
 * The histories of the files open in a window, kept while each file is open, under one bound
 * together: past it, the oldest steps of the history used longest ago go first.
 */
export class HistoryShelf {
  // In the order of their last use, the latest last.
  private readonly histories = new Map<string, UndoHistory>();

  /** The history of `key`, made when there is none, now the latest used. */
  take(key: string): UndoHistory {
    const h = this.histories.get(key) ?? new UndoHistory(this);
    this.histories.delete(key);
    this.histories.set(key, h);
    return h;
  }

  /** Forgets the histories whose key `keep` refuses: their files were closed. */
  prune(keep: (key: string) => boolean): void {
    for (const key of [...this.histories.keys()]) if (!keep(key)) this.histories.delete(key);
  }

  get size(): number {
    return this.histories.size;
  }

  /** Drops old steps while all histories together are over the bound; `current` keeps its last step. */
  trim(current: UndoHistory): void {
    const all = [...this.histories.values()];
    if (!all.includes(current)) all.push(current);
    let steps = all.reduce((n, h) => n + h.steps, 0);
    let chars = all.reduce((n, h) => n + h.size, 0);
    for (const h of all) {
      while ((steps > MAX_STEPS || chars > MAX_CHARS) && (h !== current ? h.steps > 0 : h.steps > 1)) {
        const dropped = h.dropOldest();
        steps -= 1;
        chars -= dropped;
      }
    }
  }
}

/**
 * The change that turned `before` into `after`. `from` is where the selection began before the
 * change and `caret` where the caret stands after it; they locate the change at once, and the
 * texts are compared only when they do not fit.
 */
export function diffEdit(before: string, after: string, from: number, caret: number): Pick<Edit, 'at' | 'removed' | 'inserted'> {
  const at = Math.min(from, caret);
  const inserted = caret - at;
  const removed = inserted - (after.length - before.length);
  if (
    at >= 0 &&
    removed >= 0 &&
    at + removed <= before.length &&
    at + inserted <= after.length &&
    after.slice(at + inserted) === before.slice(at + removed) &&
    after.slice(0, at) === before.slice(0, at)
  ) {
    return { at, removed: before.slice(at, at + removed), inserted: after.slice(at, at + inserted) };
  }
  const max = Math.min(before.length, after.length);
  let p = 0;
  while (p < max && before.charCodeAt(p) === after.charCodeAt(p)) p++;
  let s = 0;
  while (s < max - p && before.charCodeAt(before.length - 1 - s) === after.charCodeAt(after.length - 1 - s)) s++;
  return { at: p, removed: before.slice(p, before.length - s), inserted: after.slice(p, after.length - s) };
}

export class UndoHistory {
  private done: Step[] = [];
  private undone: Step[] = [];
  // Characters held by the steps of both lists.
  private chars = 0;
  /** The text the history ends at, noted when its editor goes. */
  endText: string | null = null;
  private readonly shelf: HistoryShelf | null;

  /** A history on its own, or one of a shelf's, bounded together with the others. */
  constructor(shelf: HistoryShelf | null = null) {
    this.shelf = shelf;
  }

  get canUndo(): boolean {
    return this.done.length > 0;
  }

  get canRedo(): boolean {
    return this.undone.length > 0;
  }

  /** Steps held, to undo and to redo. */
  get steps(): number {
    return this.done.length + this.undone.length;
  }

  /** Characters held by the steps. */
  get size(): number {
    return this.chars;
  }

  /** Forgets everything: a file was loaded. */
  reset(): void {
    this.endText = null;
    this.done = [];
    this.undone = [];
    this.chars = 0;
  }

  record(edit: Edit, kind: EditKind, time: number): void {
    if (edit.removed === '' && edit.inserted === '') return;
    for (const step of this.undone) this.chars -= sizeOf(step);
    this.undone = [];
    const last = this.done[this.done.length - 1];
    const merges = last && !last.sealed && last.kind === kind && (kind === 'compose' || time - last.time < MERGE_GAP_MS);
    if (merges && this.merge(last, edit)) {
      last.time = time;
    } else {
      this.done.push({ ...edit, kind, time });
      this.chars += sizeOf(edit);
    }
    if (this.shelf) this.shelf.trim(this);
    else {
      while (this.done.length > 1 && (this.done.length > MAX_STEPS || this.chars > MAX_CHARS)) this.dropOldest();
    }
  }

  /** Ends the step being made: the next edit starts one of its own (a composition begins). */
  seal(): void {
    const last = this.done[this.done.length - 1];
    if (last) last.sealed = true;
  }

  /** Forgets the oldest step (of the redo list when nothing is left to undo); answers its characters. */
  dropOldest(): number {
    const step = this.done.length > 0 ? this.done.shift() : this.undone.shift();
    if (!step) return 0;
    this.chars -= sizeOf(step);
    return sizeOf(step);
  }

  /** The step to take back, moved to the redo list; null when there is none. */
  undo(): Edit | null {
    const step = this.done.pop();
    if (!step) return null;
    this.undone.push(step);
    return step;
  }

  /** The step to make again, moved back to the undo list; null when there is none. */
  redo(): Edit | null {
    const step = this.undone.pop();
    if (!step) return null;
    // A step made again is not continued by the next keystroke.
    step.sealed = true;
    this.done.push(step);
    return step;
  }

  // Typing on at the end of a typed run, deleting on from where the last deletion stopped, or a
  // composition updating its text. The characters held change with the step.
  private merge(last: Step, edit: Edit): boolean {
    const was = sizeOf(last);
    if (!this.extend(last, edit)) return false;
    this.chars += sizeOf(last) - was;
    return true;
  }

  private extend(last: Step, edit: Edit): boolean {
    switch (last.kind) {
      case 'type':
        if (edit.removed !== '' || edit.at !== last.at + last.inserted.length || edit.inserted.includes('\n')) return false;
        last.inserted += edit.inserted;
        break;
      case 'back':
        if (edit.inserted !== '' || last.inserted !== '' || edit.at + edit.removed.length !== last.at) return false;
        last.removed = edit.removed + last.removed;
        last.at = edit.at;
        break;
      case 'forward':
        if (edit.inserted !== '' || last.inserted !== '' || edit.at !== last.at) return false;
        last.removed += edit.removed;
        break;
      case 'compose': {
        const both = combine(last, edit);
        if (!both) return false;
        Object.assign(last, both);
        break;
      }
      default:
        return false;
    }
    last.selAfter = edit.selAfter;
    return true;
  }
}

/** The kind of an input event's edit, by its input type. */
export function editKind(inputType: string | undefined): EditKind {
  switch (inputType) {
    case 'insertText':
      return 'type';
    case 'deleteContentBackward':
      return 'back';
    case 'deleteContentForward':
      return 'forward';
    case 'insertCompositionText':
    case 'insertFromComposition':
    case 'deleteCompositionText':
      return 'compose';
    default:
      return 'other';
  }
}

/**
 * The history key of a key press: "undo" for Ctrl+Z, "redo" for Ctrl+Shift+Z and Ctrl+Y (or
 * Cmd), else null. The letter is the key's character when that is a Latin letter, else the
 * key's position, so that the keys work with a Cyrillic or Greek layout as well.
 */
export function historyKey(e: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): 'undo' | 'redo' | null {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  const letter = /^[a-z]$/i.test(e.key) ? e.key.toLowerCase() : (/^Key([A-Z])$/.exec(e.code)?.[1].toLowerCase() ?? '');
  if (letter === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (letter === 'y' && !e.shiftKey) return 'redo';
  return null;
}
