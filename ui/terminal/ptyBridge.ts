// The front end's side of the terminal sessions: thin wrappers of the session commands,
// the one "pty-output" subscription of this window and its fan-out, the in-memory
// scrollback of every session, and the helpers for pasted and dropped text.

import { clearAllConversationState, clearConversationState } from '../agents/conversationDetection';
import { invoke, isDesktopHost, listen, type UnlistenFn } from '../bridge/core';
import { BRACKETED_PASTE, ModeTracker } from './terminalModes';

/** True when the page runs inside the desktop host; otherwise every wrapper answers its stub. */
export function isDesktopApp(): boolean {
  return isDesktopHost();
}

/** A fresh version-4 UUID in lower-case hyphenated form. */
export function randomId(): string {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === 'function') return c.randomUUID();
  const b = new Uint8Array(16);
  c.getRandomValues(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

// ---------------------------------------------------------------------------------------
// Command wrappers

export const WRITE_TIMEOUT_MS = 3000;
export const RESIZE_TIMEOUT_MS = 2000;
export const CLOSE_TIMEOUT_MS = 5000;
export const LAUNCH_TIMEOUT_MS = 30000;

/**
 * Races a command against a timer. Resolves with the answer, or with undefined after `ms`
 * or when the command fails. The command itself is never cancelled.
 */
export function invokeWithTimeout<T>(cmd: string, args: Record<string, unknown>, ms: number): Promise<T | undefined> {
  const call = invoke as unknown as (cmd: string, args: Record<string, unknown>) => Promise<T>;
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(undefined), ms);
    call(cmd, args).then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      () => {
        clearTimeout(timer);
        resolve(undefined);
      },
    );
  });
}

/** Opens a session running `shell` (null: the default shell). Command errors reject. */
export function createPty(shell: string | null, cwd: string | null, rows: number, cols: number): Promise<string> {
  if (!isDesktopApp()) return Promise.resolve(randomId());
  return invoke<string>('create_pty', { shell, cwd, rows, cols });
}

/** Types text into a session. Never rejects; errors and time-outs are dropped. */
export async function writePty(sessionId: string, data: string): Promise<void> {
  if (!isDesktopApp()) return;
  await invokeWithTimeout('write_pty', { sessionId, data }, WRITE_TIMEOUT_MS);
}

/** Bytes of input a session holds for its program; a write past them is refused whole. */
export const SESSION_INPUT_LIMIT_BYTES = 16 * 1024 * 1024;

/** Bytes of `text` in UTF-8 (a lone surrogate counts as the three of U+FFFD). */
export function utf8Length(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

/**
 * Why a paste was not sent: too large for any session, refused by this one (its text), or
 * nothing to send (the clipboard holds no text, or none could be read).
 */
export type PasteRefusal =
  | { kind: 'too-large'; bytes: number }
  | { kind: 'refused'; message: string }
  | { kind: 'no-text' }
  | { kind: 'only-controls'; removed: number };

/** What the user is told after a paste: why nothing was sent, or what was left out of it. */
export type PasteNotice = PasteRefusal | { kind: 'controls-removed'; removed: number; replaced: number };

/**
 * Types pasted text into a session, whole or not at all. Answers why it was not sent, or null
 * once it was. Unlike typing it waits for the answer however long it takes, so that a refusal
 * always reaches the user.
 */
export async function pastePty(sessionId: string, data: string): Promise<PasteRefusal | null> {
  if (!isDesktopApp()) return null;
  const bytes = utf8Length(data);
  if (bytes > SESSION_INPUT_LIMIT_BYTES) return { kind: 'too-large', bytes };
  try {
    await invoke('write_pty', { sessionId, data });
    return null;
  } catch (e) {
    return { kind: 'refused', message: String(e) };
  }
}

/** Types the same text into several sessions with one command. Never rejects. */
export async function broadcastToSessions(sessionIds: string[], data: string): Promise<void> {
  if (!isDesktopApp() || sessionIds.length === 0) return;
  await invokeWithTimeout('write_pty_batch', { sessionIds, data }, WRITE_TIMEOUT_MS);
}

/** Tells a session its new size. True when the back end confirmed it within 2 s. */
export function resizePty(sessionId: string, rows: number, cols: number): Promise<boolean> {
  if (!isDesktopApp()) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), RESIZE_TIMEOUT_MS);
    invoke('resize_pty', { sessionId, rows, cols }).then(
      () => {
        clearTimeout(timer);
        resolve(true);
      },
      () => {
        clearTimeout(timer);
        resolve(false);
      },
    );
  });
}

/** Drops what this window keeps of a session, then closes it. Never rejects. */
export async function closePty(sessionId: string): Promise<void> {
  if (!isDesktopApp()) return;
  clearSessionBuffer(sessionId);
  sessionCallbacks.delete(sessionId);
  unacked.delete(sessionId);
  await invokeWithTimeout('close_pty', { sessionId }, CLOSE_TIMEOUT_MS);
}

/**
 * Opens a session with the default shell and has the back end type `agentCommand` into it
 * once the shell is ready. Rejects with the command's error text, or when no session id
 * came within 30 s; a session whose id arrives after that is closed, so nothing runs on
 * unseen behind a cell that holds no id of it.
 */
export function launchAgent(
  agentCommand: string,
  cwd: string | null,
  rows: number,
  cols: number,
  startupDelayMs?: number | null,
): Promise<string> {
  if (!isDesktopApp()) return Promise.resolve(randomId());
  return new Promise((resolve, reject) => {
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      reject(`launch_agent did not answer within ${LAUNCH_TIMEOUT_MS / 1000} s`);
    }, LAUNCH_TIMEOUT_MS);
    invoke<unknown>('launch_agent', { agentCommand, cwd, rows, cols, startupDelayMs: startupDelayMs ?? null }).then(
      (id) => {
        if (timedOut) {
          if (typeof id === 'string') void closePty(id);
          return;
        }
        clearTimeout(timer);
        if (typeof id === 'string') resolve(id);
        else reject('launch_agent answered no session id');
      },
      (err) => {
        if (timedOut) return;
        clearTimeout(timer);
        reject(err);
      },
    );
  });
}

// ---------------------------------------------------------------------------------------
// Output fan-out

/**
 * Takes one piece of a session's output. A callback that answers a promise has taken the
 * piece in only once it settles (a terminal view: once its widget has parsed it).
 */
export type PtyOutputCallback = (text: string) => unknown;
export type PtyInterceptor = (sessionId: string, text: string) => void;

interface PtyOutputPayload {
  sessionId?: unknown;
  session_id?: unknown;
  data?: unknown;
}

const sessionCallbacks = new Map<string, PtyOutputCallback[]>();
let ptyInterceptor: PtyInterceptor | null = null;
let listenerPromise: Promise<UnlistenFn> | null = null;

/** Installs (or, with null, removes) the one global output interceptor. */
export function setPtyInterceptor(fn: PtyInterceptor | null): void {
  ptyInterceptor = fn;
}

/** Makes sure this window's "pty-output" subscription exists; it lives as long as the page. */
export function ensureGlobalListener(): Promise<void> {
  if (!isDesktopApp()) return Promise.resolve();
  if (!listenerPromise) {
    const pending = listen<PtyOutputPayload>('pty-output', (e) => dispatchPtyOutput(e.payload));
    listenerPromise = pending;
    // A failed subscription is forgotten so that the next registration tries again.
    pending.catch(() => {
      if (listenerPromise === pending) listenerPromise = null;
    });
  }
  return listenerPromise.then(() => undefined);
}

/**
 * Hands one piece of a session's output to the session's scrollback buffer, then to the
 * interceptor, then to the session's callbacks in registration order.
 */
export function dispatchPtyOutput(payload: PtyOutputPayload | null | undefined): void {
  if (!payload) return;
  const sessionId = payload.sessionId !== undefined ? payload.sessionId : payload.session_id;
  const text = payload.data;
  if (typeof sessionId !== 'string' || typeof text !== 'string') return;
  appendToSessionBuffer(sessionId, text);
  if (ptyInterceptor) ptyInterceptor(sessionId, text);
  const callbacks = sessionCallbacks.get(sessionId);
  let waits: Promise<unknown>[] | null = null;
  if (callbacks) {
    for (const cb of callbacks.slice()) {
      const taken = cb(text);
      if (taken instanceof Promise) (waits ??= []).push(taken);
    }
  }
  // The piece is acknowledged once it is in the scrollback and every view has taken it in;
  // until then the back end holds the session's reading back past its high mark.
  if (!waits) acknowledgeOutput(sessionId, text.length);
  else {
    const ack = () => acknowledgeOutput(sessionId, text.length);
    void Promise.all(waits).then(ack, ack);
  }
}

// ---------------------------------------------------------------------------------------
// Acknowledgements of output taken in

/** Characters of one session after which everything taken in is acknowledged at once. */
export const ACK_BATCH_CHARS = 32 * 1024;
/**
 * Longest wait before taken-in output is acknowledged. Every call crosses into the back end on
 * its own, so the sessions heard from meanwhile share one; the back end holds a session back
 * only past a high mark far above what a session sends in this time without reaching the batch.
 */
export const ACK_DELAY_MS = 50;

const unacked = new Map<string, number>();
let ackTimer: ReturnType<typeof setTimeout> | null = null;

function flushAcks(): void {
  if (ackTimer !== null) clearTimeout(ackTimer);
  ackTimer = null;
  if (unacked.size === 0) return;
  const sessionIds = Array.from(unacked.keys());
  const chars = sessionIds.map((id) => unacked.get(id) as number);
  unacked.clear();
  Promise.resolve(invoke('ack_pty_output', { sessionIds, chars })).catch(() => {});
}

/** Tells the back end that this window has taken in `chars` more of the session's output. */
export function acknowledgeOutput(sessionId: string, chars: number): void {
  if (!isDesktopApp() || chars <= 0) return;
  const total = (unacked.get(sessionId) ?? 0) + chars;
  unacked.set(sessionId, total);
  if (total >= ACK_BATCH_CHARS) flushAcks();
  else if (ackTimer === null) ackTimer = setTimeout(flushAcks, ACK_DELAY_MS);
}

/** Subscribes to a session's output; answers the function that ends this subscription. */
export async function registerPtyOutput(sessionId: string, callback: PtyOutputCallback): Promise<() => void> {
  await ensureGlobalListener();
  let list = sessionCallbacks.get(sessionId);
  if (!list) {
    list = [];
    sessionCallbacks.set(sessionId, list);
  }
  list.push(callback);
  return () => {
    const current = sessionCallbacks.get(sessionId);
    if (!current) return;
    const i = current.indexOf(callback);
    if (i >= 0) current.splice(i, 1);
    if (current.length === 0) sessionCallbacks.delete(sessionId);
  };
}

// ---------------------------------------------------------------------------------------
// In-memory scrollback

/** Most characters (UTF-16 code units) kept per session. */
export const SESSION_BUFFER_MAX = 10 * 1024 * 1024;
// Dropped chunks are cut off the list only once there are this many and they are the majority.
const COMPACT_AFTER = 512;

interface SessionBuffer {
  chunks: string[];
  head: number;
  size: number;
  dirty: boolean;
  cache: string;
  // Characters taken so far, dropped ones included.
  end: number;
  scroll: ScrollMark | null;
  // The program's modes as they stood where the kept output begins.
  headModes: ModeTracker;
}

/** Where a reader left a session's output: `linesUp` lines above its end once `at` characters of it were shown. */
export interface ScrollMark {
  linesUp: number;
  at: number;
}

const sessionBuffers = new Map<string, SessionBuffer>();

/** Adds output to a session's buffer, dropping its oldest chunks beyond the cap. */
export function appendToSessionBuffer(sessionId: string, text: string): void {
  let buf = sessionBuffers.get(sessionId);
  if (!buf) {
    buf = { chunks: [], head: 0, size: 0, dirty: false, cache: '', end: 0, scroll: null, headModes: new ModeTracker() };
    sessionBuffers.set(sessionId, buf);
  }
  buf.chunks.push(text);
  buf.size += text.length;
  buf.end += text.length;
  buf.dirty = true;
  // The joined copy is stale now: dropped rather than kept beside the chunks until the next read.
  buf.cache = '';
  // The newest chunk always stays, even when it alone is larger than the cap.
  while (buf.size > SESSION_BUFFER_MAX && buf.chunks.length - buf.head > 1) {
    buf.size -= buf.chunks[buf.head].length;
    buf.headModes.feed(buf.chunks[buf.head]);
    buf.chunks[buf.head] = '';
    buf.head++;
  }
  if (buf.head > COMPACT_AFTER && buf.head > buf.chunks.length / 2) {
    buf.chunks = buf.chunks.slice(buf.head);
    buf.head = 0;
  }
}

/**
 * Puts earlier output (scrollback read back from its file) in front of what the session's
 * buffer holds, so that the buffer again holds the session's whole history. The cap still
 * applies, from the oldest end.
 */
export function prependToSessionBuffer(sessionId: string, text: string): void {
  if (!text) return;
  const later = getSessionBuffer(sessionId);
  sessionBuffers.delete(sessionId);
  appendToSessionBuffer(sessionId, text);
  if (later) appendToSessionBuffer(sessionId, later);
}

/**
 * The sequences that set a fresh terminal to the modes the session's program had set where its
 * buffered output begins: written before a replay of that output, they make the replay end in
 * the modes the program has now, also when the output that set them was cut off.
 */
export function sessionBufferModes(sessionId: string): string {
  return sessionBuffers.get(sessionId)?.headModes.prefix() ?? '';
}

/** The session's buffered output, "" when there is none. */
export function getSessionBuffer(sessionId: string): string {
  const buf = sessionBuffers.get(sessionId);
  if (!buf) return '';
  if (buf.dirty) {
    buf.cache = buf.head === 0 ? buf.chunks.join('') : buf.chunks.slice(buf.head).join('');
    buf.dirty = false;
  }
  return buf.cache;
}

/** How many characters the session's buffer has taken so far, dropped ones included. */
export function sessionBufferEnd(sessionId: string): number {
  return sessionBuffers.get(sessionId)?.end ?? 0;
}

/** Keeps where a reader left the session's output, with its buffer; null forgets it. */
export function keepScrollMark(sessionId: string, mark: ScrollMark | null): void {
  const buf = sessionBuffers.get(sessionId);
  if (buf) buf.scroll = mark;
}

/**
 * Takes the place kept for the session: its lines up, and where in `getSessionBuffer`'s text it
 * was taken. Null when none was kept or the buffer no longer holds that point.
 */
export function takeScrollMark(sessionId: string): { linesUp: number; offset: number } | null {
  const buf = sessionBuffers.get(sessionId);
  const mark = buf?.scroll;
  if (!buf || !mark) return null;
  buf.scroll = null;
  const offset = mark.at - (buf.end - buf.size);
  return offset >= 0 && offset <= buf.size ? { linesUp: mark.linesUp, offset } : null;
}

export function clearSessionBuffer(sessionId: string): void {
  sessionBuffers.delete(sessionId);
}

/** Ids of the sessions with buffered output, in the order their buffers were created. */
export function bufferedSessionIds(): string[] {
  return Array.from(sessionBuffers.keys());
}

/** Chunk bookkeeping of a session's buffer, for checks of the cap and the compaction. */
export function sessionBufferStats(sessionId: string): { chunks: number; head: number; size: number } | null {
  const buf = sessionBuffers.get(sessionId);
  return buf ? { chunks: buf.chunks.length, head: buf.head, size: buf.size } : null;
}

// ---------------------------------------------------------------------------------------
// Plain text of terminal output

export { stripAnsi } from './ansi';

// ---------------------------------------------------------------------------------------
// Bracketed paste

export const SET = '\x1b[?2004h';
export const RESET = '\x1b[?2004l';
export const PASTE_START = '\x1b[200~';
export const PASTE_END = '\x1b[201~';

const modes = new Map<string, ModeTracker>();

/** Notes the modes the session's program switches in this output (bracketed paste among them). */
export function trackBracketedPaste(sessionId: string, text: string): void {
  let tracker = modes.get(sessionId);
  if (!tracker) {
    if (!text.includes('\x1b') && !text.includes('\x9b')) return;
    tracker = new ModeTracker();
    modes.set(sessionId, tracker);
  }
  tracker.feed(text);
}

export function isBracketedPaste(sessionId: string): boolean {
  return modes.get(sessionId)?.isSet(BRACKETED_PASTE) === true;
}

/**
 * Frames text as one bracketed paste. An end marker inside the text is removed first
 * (also one that a removal puts together), so pasted text cannot end the paste early and
 * have the rest run as typed keys.
 */
export function framePaste(text: string): string {
  let body = text;
  while (body.includes(PASTE_END)) body = body.split(PASTE_END).join('');
  return PASTE_START + body + PASTE_END;
}

// Control characters but tab, line feed and carriage return: C0, DEL and C1. Pasted as they
// are, they act as keys (an interrupt, an escape sequence that ends the paste's frame).
const PASTE_CONTROLS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/g;

/**
 * Text to paste without its control characters; `removed` counts those left out, `replaced` the
 * U+FFFD it holds (the clipboard's read gives one for each piece that was not UTF-8).
 */
export function cleanPaste(text: string): { text: string; removed: number; replaced: number } {
  let removed = 0;
  const clean = text.replace(PASTE_CONTROLS, () => {
    removed++;
    return '';
  });
  let replaced = 0;
  for (let i = clean.indexOf('\ufffd'); i >= 0; i = clean.indexOf('\ufffd', i + 1)) replaced++;
  return { text: clean, removed, replaced };
}

/**
 * Pasted or dropped text as the session's program expects it: without control characters,
 * and framed while the program asked for that.
 */
export function wrapPasteForSession(sessionId: string, text: string): string {
  const clean = cleanPaste(text).text;
  return isBracketedPaste(sessionId) ? framePaste(clean) : clean;
}

export function forgetBracketedPaste(sessionId: string): void {
  modes.delete(sessionId);
}

export function clearBracketedPaste(): void {
  modes.clear();
}

// ---------------------------------------------------------------------------------------
// Dropped files

// Characters a POSIX shell takes literally in a word.
const SHELL_PLAIN = /^[A-Za-z0-9_./,:@%+=-]+$/;
// C0 controls, DEL and C1 controls: a line feed or an escape in a file name would act as a key.
const CONTROL_CHARS = /[\u0000-\u001f\u007f-\u009f]/g;

/** Quotes one path as a single word for a POSIX shell. */
export function quotePath(path: string): string {
  const clean = path.replace(CONTROL_CHARS, '');
  if (SHELL_PLAIN.test(clean)) return clean;
  return `'${clean.replace(/'/g, `'\\''`)}'`;
}

/** Dropped paths as shell words separated by single spaces, with one space after the last. */
export function formatDroppedPaths(paths: string[]): string {
  return paths.map(quotePath).join(' ') + ' ';
}

// ---------------------------------------------------------------------------------------
// Per-session analysis state

/** The last examined plain-text tail of each session, kept by the attention detector. */
export const attentionTailBuffer = new Map<string, string>();

/** Drops a session's analysis state: its conversation detection, its attention tail and its paste mode. */
export function cleanupSession(sessionId: string): void {
  clearConversationState(sessionId);
  attentionTailBuffer.delete(sessionId);
  modes.delete(sessionId);
}

export function cleanupAllSessions(): void {
  clearAllConversationState();
  attentionTailBuffer.clear();
  modes.clear();
}

/** Forgets every subscription, buffer and mode of this page; for tests only. */
export function resetPtyBridgeForTests(): void {
  sessionCallbacks.clear();
  sessionBuffers.clear();
  modes.clear();
  attentionTailBuffer.clear();
  ptyInterceptor = null;
  listenerPromise = null;
  unacked.clear();
  if (ackTimer !== null) clearTimeout(ackTimer);
  ackTimer = null;
}
