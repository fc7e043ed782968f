// Finds the conversation id an agent prints into its terminal, and checks whether a session that
// was asked to resume a conversation really continued it. Fed one output chunk at a time by the
// root view's output interceptor; keeps its own state per session id and never throws.

import { stripAnsi } from '../terminal/ansi';

/** Raw characters of a session's output that detection looks at. */
export const SCAN_WINDOW = 128 * 1024;
/** Stripped characters of the previous chunk carried in front of the next one. */
export const TAIL_BUFFER_SIZE = 200;
/** Stripped characters after which a verification that saw no sign either way is confirmed. */
export const VERIFY_WINDOW = 128 * 1024;

export interface ConversationPattern {
  regex: RegExp;
  group: number;
}

const UUID = '[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12}';

// Not global: each looks for its first match only, so no lastIndex is carried between calls.
const pattern = (source: string): ConversationPattern => ({ regex: new RegExp(source, 'i'), group: 1 });

export const CLAUDE_PATTERNS: readonly ConversationPattern[] = [
  pattern(`(?:session|conversation):\\s*(${UUID})`),
  pattern(`(?:Resum(?:ing|ed)|Continu(?:ing|ed))\\s+(?:session|conversation)\\s+(${UUID})`),
  pattern(`session_id[=: ]+(${UUID})`),
  pattern(`Session:\\s*(${UUID})`),
  pattern(`Conversation\\s+(${UUID})`),
  pattern(`"session_id"\\s*:\\s*"(${UUID})"`),
];

export const CODEX_PATTERNS: readonly ConversationPattern[] = [
  pattern(`codex resume\\s+(${UUID})`),
  pattern(`session id:\\s*(${UUID})`),
  pattern(`"thread_id"\\s*:\\s*"(${UUID})"`),
];

export const GEMINI_PATTERNS: readonly ConversationPattern[] = [
  pattern(`session id:\\s*(${UUID})`),
  pattern(`gemini\\s+--resume\\s+(${UUID})`),
];

export const GROK_PATTERNS: readonly ConversationPattern[] = [
  pattern(`"sessionId"\\s*:\\s*"(${UUID})"`),
  pattern(`grok\\s+(?:--resume|-r)\\s+(${UUID})`),
  pattern(`session id:\\s*(${UUID})`),
];

// "." stops at line breaks, so the keyword and the id must stand on one line.
export const GENERIC_PATTERN: ConversationPattern = pattern(`(?:session|conversation|resuming|continuing).*?(${UUID})`);

const GENERIC: readonly ConversationPattern[] = [GENERIC_PATTERN];

export function getPatternsForPreset(presetId: string): readonly ConversationPattern[] {
  switch (presetId) {
    case 'claude':
      return CLAUDE_PATTERNS;
    case 'codex':
      return CODEX_PATTERNS;
    case 'gemini':
      return GEMINI_PATTERNS;
    case 'grok':
      return GROK_PATTERNS;
    default:
      return GENERIC;
  }
}

const sessionConversations = new Map<string, string>();
const sessionTailBuffers = new Map<string, string>();
const sessionBytesScanned = new Map<string, number>();

interface PendingVerification {
  expectedId: string;
  bytesScanned: number;
  resolved: boolean;
  /** Where the shell's echo of the typed resume command stands: not seen, seen without its line end yet, or passed. */
  echo: 'awaiting' | 'in-line' | 'passed';
  /** The end of the stripped output while the echo has not been seen, for an echo split over two chunks. */
  carry: string;
  /** Finds the echoed command line's id, tolerating the " \r" a shell inserts where it wraps a long line. */
  echoRe: RegExp;
}

const pendingVerifications = new Map<string, PendingVerification>();

const plain = (data: string, cleanData: string | undefined): string => (typeof cleanData === 'string' ? cleanData : stripAnsi(data));

/**
 * Looks for a conversation id in one chunk of a session's output. Answers an id the first time it
 * is seen (and again whenever the session reports a different one), otherwise null.
 */
export function detectConversation(sessionId: string, presetId: string, data: string, cleanData?: string): string | null {
  try {
    const scanned = sessionBytesScanned.get(sessionId) ?? 0;
    if (scanned >= SCAN_WINDOW) return null;
    // Counted before the chunk is examined: the chunk that crosses the window is still looked at.
    sessionBytesScanned.set(sessionId, scanned + data.length);
    const text = plain(data, cleanData);
    const combined = (sessionTailBuffers.get(sessionId) ?? '') + text;
    // The tail comes from this chunk alone, so a short chunk shortens what the next one sees.
    sessionTailBuffers.set(sessionId, text.length > TAIL_BUFFER_SIZE ? text.slice(-TAIL_BUFFER_SIZE) : text);
    for (const p of getPatternsForPreset(presetId)) {
      const m = p.regex.exec(combined);
      if (!m) continue;
      const id = m[p.group];
      if (id === sessionConversations.get(sessionId)) return null;
      sessionConversations.set(sessionId, id);
      return id;
    }
    return null;
  } catch {
    return null;
  }
}

export function clearConversationState(sessionId: string): void {
  sessionConversations.delete(sessionId);
  sessionTailBuffers.delete(sessionId);
  sessionBytesScanned.delete(sessionId);
  pendingVerifications.delete(sessionId);
}

export function clearAllConversationState(): void {
  sessionConversations.clear();
  sessionTailBuffers.clear();
  sessionBytesScanned.clear();
  pendingVerifications.clear();
}

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function echoPattern(conversationId: string): RegExp {
  const wrap = '(?: *\\r(?!\\n))?';
  const chars = Array.from(`resume ${conversationId}`, (c) => (c === ' ' ? '\\s+' : escapeRe(c)));
  return new RegExp(chars.join(wrap));
}

/** Starts checking the session's coming output for signs that it resumed `conversationId`. */
export function expectResume(sessionId: string, conversationId: string): void {
  pendingVerifications.set(sessionId, {
    expectedId: conversationId,
    bytesScanned: 0,
    resolved: false,
    echo: 'awaiting',
    carry: '',
    echoRe: echoPattern(conversationId),
  });
}

export function hasPendingVerification(sessionId: string): boolean {
  const v = pendingVerifications.get(sessionId);
  return v !== undefined && !v.resolved;
}

export const RESUME_CONFIRMED_RE = /resum(?:ing|ed)|continued|continuing|restored/i;
export const RESUME_FAILED_RE = /not found|starting new|could not resume|failed to resume|new conversation|new session/i;
const UUID_RE = new RegExp(UUID, 'gi');
const SESSION_WORD_RE = /session|conversation/i;

/**
 * The part of a chunk that verification may judge. The shell echoes the typed resume command, so
 * the expected id always shows up there, whatever the agent then does: the echoed line is skipped
 * and only what follows its end is judged.
 */
function afterEcho(v: PendingVerification, text: string): string {
  if (v.echo === 'in-line') {
    const nl = text.indexOf('\n');
    if (nl < 0) return '';
    v.echo = 'passed';
    return text.slice(nl + 1);
  }
  if (v.echo === 'passed') return text;
  const combined = v.carry + text;
  const m = v.echoRe.exec(combined);
  if (!m) {
    v.carry = combined.length > TAIL_BUFFER_SIZE ? combined.slice(-TAIL_BUFFER_SIZE) : combined;
    return text;
  }
  v.carry = '';
  const end = Math.max(0, m.index + m[0].length - (combined.length - text.length));
  const nl = text.indexOf('\n', end);
  if (nl < 0) {
    v.echo = 'in-line';
    return '';
  }
  v.echo = 'passed';
  return text.slice(nl + 1);
}

/** Judges one chunk of a session that was asked to resume a conversation. */
export function verifyResume(sessionId: string, data: string, cleanData?: string): 'confirmed' | 'failed' | 'pending' {
  try {
    const v = pendingVerifications.get(sessionId);
    if (!v || v.resolved) return 'confirmed';
    const whole = plain(data, cleanData);
    v.bytesScanned += whole.length;
    // Each chunk is judged on its own, and a confirming sign beats a failing one.
    const text = afterEcho(v, whole);
    if (text.includes(v.expectedId) || RESUME_CONFIRMED_RE.test(text)) {
      v.resolved = true;
      return 'confirmed';
    }
    const otherId = (text.match(UUID_RE) ?? []).some((id) => id !== v.expectedId);
    if (RESUME_FAILED_RE.test(text) || (otherId && SESSION_WORD_RE.test(text))) {
      v.resolved = true;
      return 'failed';
    }
    if (v.bytesScanned >= VERIFY_WINDOW) {
      v.resolved = true;
      return 'confirmed';
    }
    return 'pending';
  } catch {
    return 'pending';
  }
}
