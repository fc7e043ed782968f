// The page's one owner of unsaved text. Edits an editor still holds back are pushed from here;
// the text of every open file is kept in the back end, in memory, as each edit reaches the store:
// when this page's process dies, the page that starts again in the window brings each text back
// into its tab, and a window that takes a workspace over takes its texts along. Kept texts whose
// tabs are not open yet wait here. Which files are unsaved, and in which window, is the back
// end's answer once this page's edits are pushed and its calls answered (`unsavedNow`).
//
// Per file one call is on its way at a time, and the latest text follows when it has answered; a
// large text follows no sooner than its size allows (each keep sends the whole text).
import { currentWindowLabel, invoke, isDesktopHost } from '../bridge/core';
import { isDirty, type OpenFile, type TextTab } from './treeModel';

// Edits typed into an editor reach the store a moment later (the editor batches keystrokes).
const pendingEdits = new Set<() => void>();

/** Registers the push of an editor's pending edit; answers the function that removes it. */
export function holdPendingEdits(push: () => void): () => void {
  pendingEdits.add(push);
  return () => {
    pendingEdits.delete(push);
  };
}

/** Pushes every edit an editor still holds back into the store. */
export function flushPendingEdits(): void {
  for (const push of pendingEdits) push();
}

/**
 * Kept texts of workspaces whose files are not shown yet (their grid has not set the root), by
 * workspace: they come into their tabs when it does.
 */
export const waitingTexts = new Map<string, KeptText[]>();

/** A text the back end keeps for this window. */
export interface KeptText {
  wsId: string;
  root: string;
  rel: string;
  content: string;
  /** The file's time on disk when its clean text was read; null for a file gone from disk. */
  diskMtimeMs: number | null;
}

type Op = { kind: 'keep'; tab: TextTab } | { kind: 'drop' };

interface Sender {
  wsId: string;
  root: string;
  rel: string;
  busy: boolean;
  next: Op | null;
  /** When the last keep was sent, and how many characters it carried. */
  sentAt: number;
  sentChars: number;
}

// Characters a file's keeps may carry per millisecond, on average: sending and decoding a text
// costs about its length, so a text of a few hundred kilobytes still follows each pushed edit
// while one of megabytes is sent at most a few times a second.
export const KEEP_CHARS_PER_MS = 20_000;

const SEP = '\u0000';
const keyOf = (wsId: string, root: string, rel: string) => `${wsId}${SEP}${root}${SEP}${rel}`;

// Calls of a later page come after this page's: the back end answers each page a base above
// every earlier page's (the wall clock may step back between two pages).
let seq = 0;
let based: Promise<void> | null = null;
function seqBase(): Promise<void> {
  based ??= invoke<unknown>('unsaved_seq_base', {}).then(
    (b) => {
      if (typeof b === 'number' && Number.isSafeInteger(b)) seq = Math.max(seq, b);
    },
    (e) => console.error('[explorer] no order base for unsaved texts', e),
  );
  return based;
}
const senders = new Map<string, Sender>();
// The dirty tab last seen per file.
let seen = new Map<string, TextTab>();
// Workspaces handed to another window: their tabs leave this page without dropping their texts.
const released = new Set<string>();
const idle = new Set<() => void>();

/** Told whether the back end keeps a file's unsaved text (false: a crash of the page would lose it). */
export type KeptListener = (file: { wsId: string; root: string; rel: string }, kept: boolean) => void;
let onKept: KeptListener = () => {};

/** Sets who is told whether each file's text is kept. */
export function setKeptListener(listener: KeptListener): void {
  onKept = listener;
}

function send(s: Sender, op: Op): void {
  s.busy = true;
  const file = { wsId: s.wsId, root: s.root, rel: s.rel };
  let call: Promise<unknown>;
  if (op.kind === 'keep') {
    s.sentAt = performance.now();
    s.sentChars = op.tab.content.length;
    call = seqBase()
      .then(() => invoke('keep_unsaved_text', { ...file, seq: ++seq, content: op.tab.content, diskMtimeMs: op.tab.orphaned ? null : op.tab.diskMtimeMs }))
      .then(
        () => onKept(file, true),
        (e) => {
          // Past the back end's limits (or not reached): the text lives in this page alone.
          console.warn('[explorer] unsaved text not kept', s.rel, e);
          onKept(file, false);
        },
      );
  } else {
    call = seqBase()
      .then(() => invoke('drop_unsaved_text', { ...file, seq: ++seq }))
      .then(
        () => onKept(file, true),
        (e) => console.warn('[explorer] unsaved text not let go', s.rel, e),
      );
  }
  void call.finally(() => {
    const later = s.next;
    s.next = null;
    if (!later) {
      s.busy = false;
      if ([...senders.values()].every((x) => !x.busy)) for (const done of [...idle]) done();
      return;
    }
    const wait = later.kind === 'keep' ? s.sentAt + s.sentChars / KEEP_CHARS_PER_MS - performance.now() : 0;
    if (wait <= 0) {
      send(s, later);
      return;
    }
    // Still busy while it waits: a newer text replaces the one waiting.
    s.next = later;
    setTimeout(() => {
      const op = s.next;
      s.next = null;
      if (op) send(s, op);
    }, wait);
  });
}

function schedule(wsId: string, root: string, rel: string, op: Op): void {
  const key = keyOf(wsId, root, rel);
  let s = senders.get(key);
  if (!s) senders.set(key, (s = { wsId, root, rel, busy: false, next: null, sentAt: 0, sentChars: 0 }));
  if (s.busy) s.next = op;
  else send(s, op);
}

/** Follows the explorer's records: what became dirty or changed is kept, what became clean or closed is dropped. */
export function followUnsaved(byWorkspace: Record<string, { root: string; openFiles: OpenFile[] }>): void {
  if (!isDesktopHost()) return;
  const now = new Map<string, TextTab>();
  for (const [wsId, rec] of Object.entries(byWorkspace)) {
    if (released.has(wsId)) continue;
    for (const f of rec.openFiles) if (isDirty(f)) now.set(keyOf(wsId, rec.root, f.rel), f as TextTab);
  }
  for (const [key, tab] of now) {
    const before = seen.get(key);
    if (before === tab) continue;
    if (before && before.content === tab.content && before.orphaned === tab.orphaned && before.diskMtimeMs === tab.diskMtimeMs) continue;
    const [wsId, root, rel] = key.split(SEP);
    schedule(wsId, root, rel, { kind: 'keep', tab });
  }
  for (const key of seen.keys()) {
    if (now.has(key)) continue;
    const [wsId, root, rel] = key.split(SEP);
    if (!released.has(wsId)) schedule(wsId, root, rel, { kind: 'drop' });
  }
  seen = now;
}

/** Lets go of a kept text whose tab never came back (its workspace closed first). */
export function dropKept(k: { wsId: string; root: string; rel: string }): void {
  if (isDesktopHost()) schedule(k.wsId, k.root, k.rel, { kind: 'drop' });
}

/** Resolves once every call sent so far has answered, the texts' latest state included. */
export function unsavedSettled(): Promise<void> {
  if ([...senders.values()].every((s) => !s.busy)) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      idle.delete(done);
      resolve();
    };
    idle.add(done);
  });
}

/** Hands the workspace's texts to the window `label`; this page keeps none of them from now on. */
export async function handOverUnsaved(wsId: string, label: string): Promise<void> {
  released.add(wsId);
  await unsavedSettled();
  if (isDesktopHost()) await invoke('hand_over_unsaved_texts', { wsId, label });
}

/** Takes the workspace's texts back (its window could not be opened); answers them. */
export async function takeBackUnsaved(wsId: string): Promise<KeptText[]> {
  released.delete(wsId);
  if (!isDesktopHost()) return [];
  await invoke('hand_over_unsaved_texts', { wsId, label: currentWindowLabel() });
  return (await keptTexts()).filter((t) => t.wsId === wsId);
}

/** The texts the back end keeps for this window. */
export async function keptTexts(): Promise<KeptText[]> {
  if (!isDesktopHost()) return [];
  const list = await invoke<unknown>('unsaved_texts', {});
  if (!Array.isArray(list)) return [];
  return list.filter(
    (t): t is KeptText =>
      typeof t === 'object' && t !== null && typeof t.wsId === 'string' && typeof t.root === 'string' && typeof t.rel === 'string' && typeof t.content === 'string',
  ).map((t) => ({ ...t, diskMtimeMs: typeof t.diskMtimeMs === 'number' ? t.diskMtimeMs : null }));
}

/** An unsaved file, and the window that holds it. */
export interface UnsavedEntry {
  window: string;
  wsId: string;
  root: string;
  rel: string;
}

// This page's dirty tabs and waiting texts, where no back end answers (and for what it could not take).
let localUnsaved: () => Omit<UnsavedEntry, 'window'>[] = () => [];

/** Sets where this page's own unsaved files are read. */
export function setLocalUnsaved(list: () => Omit<UnsavedEntry, 'window'>[]): void {
  localUnsaved = list;
}

function entriesOf(v: unknown): UnsavedEntry[] {
  if (!Array.isArray(v)) return [];
  const text = (x: unknown): x is string => typeof x === 'string';
  return v.filter((f) => f && text(f.window) && text(f.wsId) && text(f.root) && text(f.rel)).map((f) => ({ window: f.window, wsId: f.wsId, root: f.root, rel: f.rel }));
}

/**
 * Which files are unsaved, and where: the edits the editors hold back pushed, this page's calls
 * answered, then the back end's list of every window's. This page's own files are in it also
 * when the back end could not take them.
 */
export async function unsavedNow(): Promise<UnsavedEntry[]> {
  flushPendingEdits();
  const own = currentWindowLabel();
  const mine = () => localUnsaved().map((f) => ({ ...f, window: own }));
  if (!isDesktopHost()) return mine();
  await unsavedSettled();
  let listed: UnsavedEntry[];
  try {
    listed = entriesOf(await invoke<unknown>('unsaved_files', {}));
  } catch (e) {
    console.error('[explorer] unsaved files', e);
    listed = [];
  }
  // Read after the answer: an edit pushed meanwhile counts too.
  const same = (a: UnsavedEntry, b: UnsavedEntry) => a.window === b.window && a.wsId === b.wsId && a.rel === b.rel;
  for (const f of mine()) if (!listed.some((l) => same(l, f))) listed.push(f);
  return listed;
}

/** Forgets every file followed; for tests. */
export function resetUnsavedKeeper(): void {
  senders.clear();
  seen = new Map();
  released.clear();
  idle.clear();
  pendingEdits.clear();
  waitingTexts.clear();
  seq = 0;
  based = null;
}
