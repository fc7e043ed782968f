// Keeps the unsaved text of every open file in the back end, in memory, as each edit reaches the
// store: when this page's process dies, the page that starts again in the window brings each
// text back into its tab; a window that takes a workspace over takes its texts along. Per file
// one call is on its way at a time, and the latest text follows when it has answered; a large
// text follows no sooner than its size allows (each keep sends the whole text).
import { currentWindowLabel, invoke, isDesktopHost } from '../bridge/core';
import { isDirty, type OpenFile, type TextTab } from './treeModel';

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

// Calls of a later page come after this page's: the order counts from the page's start time.
let seq = Date.now() * 1024;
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
  const base = { wsId: s.wsId, root: s.root, rel: s.rel, seq: ++seq };
  const file = { wsId: s.wsId, root: s.root, rel: s.rel };
  let call: Promise<unknown>;
  if (op.kind === 'keep') {
    s.sentAt = performance.now();
    s.sentChars = op.tab.content.length;
    call = invoke('keep_unsaved_text', { ...base, content: op.tab.content, diskMtimeMs: op.tab.orphaned ? null : op.tab.diskMtimeMs }).then(
      () => onKept(file, true),
      (e) => {
        // Past the back end's limits (or not reached): the text lives in this page alone.
        console.warn('[explorer] unsaved text not kept', s.rel, e);
        onKept(file, false);
      },
    );
  } else {
    call = invoke('drop_unsaved_text', base).then(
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

/** Forgets every file followed; for tests. */
export function resetUnsavedKeeper(): void {
  senders.clear();
  seen = new Map();
  released.clear();
  idle.clear();
}
