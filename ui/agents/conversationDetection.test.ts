import {
  clearAllConversationState,
  clearConversationState,
  detectConversation,
  expectResume,
  getPatternsForPreset,
  hasPendingVerification,
  SCAN_WINDOW,
  verifyResume,
  VERIFY_WINDOW,
} from './conversationDetection';

const A = '0123abcd-0123-4567-89ab-0123456789ab';
const B = 'fedcba98-7654-4321-8765-ba9876543210';

beforeEach(() => clearAllConversationState());

// Each case feeds its chunks to one fresh session and lists what every chunk answers.
describe.each<[string, string, string[], (string | null)[]]>([
  ['claude "Session:" in any case', 'claude', [`\x1b[2mSESSION: ${A}\x1b[0m\r\n`], [A]],
  ['claude JSON field', 'claude', [`{"session_id": "${A}"}`], [A]],
  ['codex resume hint', 'codex', [`To continue: codex resume ${A}\r\n`], [A]],
  ['gemini resume hint', 'gemini', [`gemini --resume ${A}`], [A]],
  ['grok short flag', 'grok', [`grok -r ${A}`], [A]],
  ['id split over two chunks, first half within the tail', 'claude', [`${'x'.repeat(500)}Session: ${A.slice(0, 10)}`, `${A.slice(10)} ok`], [null, A]],
  ['id split, first half beyond the tail of a long chunk', 'claude', [`Session: ${A.slice(0, 10)}${'x'.repeat(300)}`, `${A.slice(10)}`], [null, null]],
  ['a short chunk shortens the carried tail', 'claude', ['Session: ', 'z', A], [null, null, null]],
  ['generic preset: keyword and id on one line', 'aider', [`Resuming conversation (${A})`], [A]],
  ['generic preset: keyword and id on two lines', 'aider', [`session\n${A}`], [null]],
  ['generic preset: line break as CR or U+2028', 'terminal', [`session\r${A}`, `conversation\u2028${A}`], [null, null]],
  ['the same id again is not reported; a new one is', 'claude', [`Session: ${A}`, `Session: ${A}`, 'ok', `Session: ${B}`], [A, null, null, B]],
  ['upper-case id is taken as printed', 'claude', [`session: ${A.toUpperCase()}`], [A.toUpperCase()]],
  ['text without an id', 'codex', ['session id: none yet'], [null]],
])('detection: %s', (_name, preset, chunks, answers) => {
  it('answers as listed', () => {
    expect(chunks.map((c) => detectConversation('s1', preset, c, undefined))).toEqual(answers);
  });
});

describe('detection window', () => {
  it('examines the chunk that crosses 131072 raw characters, and nothing after it', () => {
    detectConversation('s1', 'claude', 'x'.repeat(SCAN_WINDOW - 10));
    // Escape sequences count as raw characters.
    expect(detectConversation('s1', 'claude', `\x1b[1mSession: ${A}\x1b[0m`)).toBe(A);
    expect(detectConversation('s1', 'claude', `Session: ${B}`)).toBeNull();
    clearConversationState('s1');
    expect(detectConversation('s1', 'claude', `Session: ${B}`)).toBe(B);
  });

  it('takes the caller\'s stripped text when given', () => {
    expect(detectConversation('s1', 'claude', 'raw', `Session: ${A}`)).toBe(A);
  });

  it('keeps the pattern lists of the presets', () => {
    expect(['claude', 'codex', 'gemini', 'grok', 'aider', 'custom', 'terminal'].map((p) => getPatternsForPreset(p).length)).toEqual([6, 3, 2, 3, 1, 1, 1]);
  });
});

// Each case expects A, then feeds its chunks; the answers of every chunk are listed.
describe.each<[string, string[], string[]]>([
  ['the expected id', [`Resumed ${A}`], ['confirmed']],
  ['a confirming word beats a failing one', [`resumed, but not found`], ['confirmed']],
  ['"Starting New" in any case', ['Starting New conversation'], ['failed']],
  ['another UUID and "conversation"', [`conversation ${B}`], ['failed']],
  ['another UUID alone', [`id ${B}`], ['pending']],
  ['the expected id upper-cased with "session"', [`session ${A.toUpperCase()}`], ['failed']],
  ['no sign, then a sign in a later chunk', ['loading', 'could not resume'], ['pending', 'failed']],
  ['signs are not carried between chunks', ['conver', `sation ${B}`], ['pending', 'pending']],
  ['resolved once, then confirmed for good', ['new session', 'new session'], ['failed', 'confirmed']],
  // The shell echoes the typed command: the id in it does not count, what follows the line does.
  ['the echo and the shell\'s "command not found"', [`user@host:~$ claude --resume ${A}\r\n\x1b[?2004l\rbash: claude: command not found\r\n`], ['failed']],
  ['the echo alone', [`claude --resume ${A}\r\n`], ['pending']],
  ['the echo, its line end in the next chunk', [`$ codex resume ${A}`, `\r\nsh: 1: codex: not found\r\n`], ['pending', 'failed']],
  ['the echo split over two chunks', [`$ claude --resume ${A.slice(0, 20)}`, `${A.slice(20)}\r\nResumed.`], ['pending', 'confirmed']],
  ['the echo wrapped by the shell', [`$ claude --res \rume ${A.slice(0, 5)} \r${A.slice(5)}\r\nnot found`], ['failed']],
  ['the agent names the id after the echo', [`claude --resume ${A}\r\n`, `Session ${A} loaded`], ['pending', 'confirmed']],
])('verification: %s', (_name, chunks, answers) => {
  it('answers as listed', () => {
    expectResume('s1', A);
    expect(chunks.map((c) => verifyResume('s1', c))).toEqual(answers);
  });
});

describe('verification state', () => {
  it('confirms after 131072 silent characters, and answers confirmed without an expectation', () => {
    expect(verifyResume('none', 'new session')).toBe('confirmed');
    expectResume('s1', A);
    expect(verifyResume('s1', 'x'.repeat(VERIFY_WINDOW - 1))).toBe('pending');
    expect(hasPendingVerification('s1')).toBe(true);
    expect(verifyResume('s1', 'x')).toBe('confirmed');
    expect(hasPendingVerification('s1')).toBe(false);
  });

  it('a new expectation replaces the old one; clearing drops it', () => {
    expectResume('s1', A);
    verifyResume('s1', 'new session');
    expectResume('s1', B);
    expect(hasPendingVerification('s1')).toBe(true);
    clearConversationState('s1');
    expect(hasPendingVerification('s1')).toBe(false);
  });
});
