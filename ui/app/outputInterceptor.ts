// The root view's watch over every session's output: it keeps each session's bracketed-paste mode
// current, feeds conversation detection and resume verification, and marks a background
// workspace's tab when one of its sessions seems to wait for a yes/no answer.

import { detectConversation, hasPendingVerification, verifyResume } from '../agents/conversationDetection';
import {
  attentionTailBuffer,
  cleanupAllSessions,
  getSessionBuffer,
  setPtyInterceptor,
  stripAnsi,
  trackBracketedPaste,
} from '../terminal/ptyBridge';
import { useAppStore } from './appStore';
import { isActiveGridSession, resolveSessionPresetId } from './sessionPresets';

export const ATTENTION_RE =
  /\[y\/n]|\(y\/n\)|\[yes\/no]|\(yes\/no\)|\u276F\s*yes|\?\s*\[|\(y\)es|\(n\)o|approve\s*\?|proceed\s*\?|confirm\s*\?|accept\s*\?|allow\s*\?/i;
export const ATTENTION_TAIL_SIZE = 200;
/** Only every 5th piece of a background session's output is examined. */
export const ATTENTION_EVERY_N = 5;
/** How long "restored" stays on a session before it is cleared. */
export const RESTORED_SHOWN_MS = 5000;

interface InterceptorState {
  detectedConversations: Set<string>;
  attentionChunkCounter: Map<string, number>;
}

/**
 * The piece's plain text, made only when something reads it (most pieces need none); with
 * `ifMade`, answers it only when it is made already.
 */
type PlainText = (ifMade?: boolean) => string | undefined;

function verify(sessionId: string, text: string, clean: PlainText): void {
  if (!hasPendingVerification(sessionId)) return;
  const outcome = verifyResume(sessionId, text, clean() as string);
  const store = useAppStore.getState();
  if (outcome === 'confirmed') {
    store.setRestoreStatus(sessionId, 'restored');
    setTimeout(() => useAppStore.getState().clearRestoreStatus(sessionId), RESTORED_SHOWN_MS);
  } else if (outcome === 'failed') {
    store.setRestoreStatus(sessionId, 'failed');
    store.clearCellConversationId(sessionId);
  }
}

/**
 * Judges what a session has shown so far. A launched agent can answer before the page has learnt
 * its session (on a busy machine, long before): that output is judged when the resume is expected.
 */
export function verifyReceived(sessionId: string): void {
  const text = getSessionBuffer(sessionId);
  if (text) verify(sessionId, text, () => stripAnsi(text));
}

function detect(state: InterceptorState, sessionId: string, presetId: string | null, text: string, clean: PlainText): void {
  if (!presetId || state.detectedConversations.has(sessionId)) return;
  // Detection makes the plain text itself, and only while it still scans the session.
  const id = detectConversation(sessionId, presetId, text, clean(true));
  if (!id) return;
  state.detectedConversations.add(sessionId);
  useAppStore.getState().setCellConversationId(sessionId, id);
}

function checkAttention(state: InterceptorState, sessionId: string, clean: PlainText): void {
  const count = (state.attentionChunkCounter.get(sessionId) ?? 0) + 1;
  state.attentionChunkCounter.set(sessionId, count);
  if (count % ATTENTION_EVERY_N !== 0) return;
  const plain = clean() as string;
  const combined = (attentionTailBuffer.get(sessionId) ?? '') + plain;
  attentionTailBuffer.set(sessionId, plain.length > ATTENTION_TAIL_SIZE ? plain.slice(-ATTENTION_TAIL_SIZE) : plain);
  if (!ATTENTION_RE.test(combined)) return;
  const store = useAppStore.getState();
  for (const [wsId, snap] of Object.entries(store.workspaceSnapshots)) {
    if (!Object.values(snap.sessions ?? {}).includes(sessionId)) continue;
    if (!store.attentionWorkspaces.has(wsId)) store.setWorkspaceAttention(wsId, true);
    return;
  }
}

function analyse(state: InterceptorState, sessionId: string, text: string): void {
  const presetId = resolveSessionPresetId(sessionId);
  let plain: string | undefined;
  const clean: PlainText = (ifMade) => (ifMade ? plain : (plain ??= stripAnsi(text)));
  if (isActiveGridSession(sessionId)) {
    verify(sessionId, text, clean);
    detect(state, sessionId, presetId, text, clean);
    return;
  }
  detect(state, sessionId, presetId, text, clean);
  verify(sessionId, text, clean);
  checkAttention(state, sessionId, clean);
}

/**
 * Installs the interceptor with fresh per-installation state; answers the function that removes
 * it and drops every session's analysis state.
 */
export function installOutputInterceptor(): () => void {
  const state: InterceptorState = { detectedConversations: new Set(), attentionChunkCounter: new Map() };
  setPtyInterceptor((sessionId, text) => {
    // The paste mode is known before the terminal views write this piece.
    trackBracketedPaste(sessionId, text);
    // The rest waits until the piece has reached the views, and never disturbs the fan-out.
    queueMicrotask(() => {
      try {
        analyse(state, sessionId, text);
      } catch {
        // The piece is simply not analysed.
      }
    });
  });
  return () => {
    setPtyInterceptor(null);
    cleanupAllSessions();
  };
}
