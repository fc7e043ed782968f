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

/** How an edit came about; runs of typing, and of deleting, are undone as one step. */
export type EditKind = 'type' | 'back' | 'forward' | 'other';

interface Step extends Edit {
  kind: EditKind;
  time: number;
}

// A pause this long in typing ends the step.
export const MERGE_GAP_MS = 1000;
// Bounds of the history: steps, and characters held by all of them.
export const MAX_STEPS = 1000;
export const MAX_CHARS = 8 * 1024 * 1024;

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
  private chars = 0;

  get canUndo(): boolean {
    return this.done.length > 0;
  }

  get canRedo(): boolean {
    return this.undone.length > 0;
  }

  /** Forgets everything: a file was loaded. */
  reset(): void {
    this.done = [];
    this.undone = [];
    this.chars = 0;
  }

  record(edit: Edit, kind: EditKind, time: number): void {
    if (edit.removed === '' && edit.inserted === '') return;
    this.undone = [];
    const last = this.done[this.done.length - 1];
    if (last && last.kind === kind && time - last.time < MERGE_GAP_MS && this.merge(last, edit)) {
      last.time = time;
      this.chars += edit.removed.length + edit.inserted.length;
    } else {
      this.done.push({ ...edit, kind, time });
      this.chars += edit.removed.length + edit.inserted.length;
    }
    while (this.done.length > 1 && (this.done.length > MAX_STEPS || this.chars > MAX_CHARS)) {
      const old = this.done.shift()!;
      this.chars -= old.removed.length + old.inserted.length;
    }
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
    step.time = -Infinity;
    this.done.push(step);
    return step;
  }

  // Typing on at the end of a typed run, or deleting on from where the last deletion stopped.
  private merge(last: Step, edit: Edit): boolean {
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
    default:
      return 'other';
  }
}
