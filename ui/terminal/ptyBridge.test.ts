import { execFileSync } from 'node:child_process';
import { invoke, isDesktopHost, listen } from '../bridge/core';
import {
  ACK_BATCH_CHARS,
  ACK_DELAY_MS,
  appendToSessionBuffer,
  cleanupSession,
  closePty,
  createPty,
  formatDroppedPaths,
  framePaste,
  getSessionBuffer,
  isBracketedPaste,
  launchAgent,
  registerPtyOutput,
  resetPtyBridgeForTests,
  resizePty,
  SESSION_BUFFER_MAX,
  sessionBufferModes,
  sessionBufferStats,
  setPtyInterceptor,
  stripAnsi,
  trackBracketedPaste,
  wrapPasteForSession,
  writePty,
  attentionTailBuffer,
  broadcastToSessions,
} from './ptyBridge';

vi.mock('../bridge/core', () => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  isDesktopHost: vi.fn(() => true),
}));

const invokeMock = vi.mocked(invoke);
const listenMock = vi.mocked(listen);

// The handler the fan-out registered with the (mocked) event API.
let emit: (payload: unknown) => void;

beforeEach(() => {
  resetPtyBridgeForTests();
  vi.mocked(isDesktopHost).mockReturnValue(true);
  invokeMock.mockReset();
  listenMock.mockReset();
  listenMock.mockImplementation(async (_event, handler) => {
    emit = (payload) => handler({ event: 'pty-output', id: 1, payload, windowLabel: 'main' } as never);
    return () => {};
  });
});

afterEach(() => {
  vi.useRealTimers();
});

const never = () => new Promise<never>(() => {});

describe('output fan-out', () => {
  it('buffers first, then calls the interceptor, then the callbacks in order, with one subscription', async () => {
    const seen: string[] = [];
    setPtyInterceptor((id, text) => seen.push(`interceptor ${id} ${text} buffered=${getSessionBuffer(id)}`));
    const offA = await registerPtyOutput('s1', (t) => seen.push(`a ${t}`));
    await registerPtyOutput('s1', (t) => seen.push(`b ${t}`));
    await registerPtyOutput('s2', (t) => seen.push(`other ${t}`));
    expect(listenMock).toHaveBeenCalledTimes(1);
    expect(listenMock.mock.calls[0][0]).toBe('pty-output');

    emit({ sessionId: 's1', data: 'x' });
    emit({ session_id: 's1', data: 'y' }); // the older key is read the same way
    offA();
    emit({ sessionId: 's1', data: 'z' });

    expect(seen).toEqual([
      'interceptor s1 x buffered=x',
      'a x',
      'b x',
      'interceptor s1 y buffered=xy',
      'a y',
      'b y',
      'interceptor s1 z buffered=xyz',
      'b z',
    ]);
  });

  it('buffers the output of a session no view shows, and ignores malformed events', async () => {
    await registerPtyOutput('watched', () => {});
    emit({ sessionId: 'unseen', data: 'early output' });
    emit({ sessionId: 'unseen' });
    emit({ data: 'no id' });
    emit(null);
    expect(getSessionBuffer('unseen')).toBe('early output');
    expect(getSessionBuffer('nothing')).toBe('');
  });

  it('tries to subscribe again after a failed subscription, and lets the failure reach the caller', async () => {
    listenMock.mockRejectedValueOnce(new Error('no events'));
    await expect(registerPtyOutput('s', () => {})).rejects.toThrow('no events');
    const got: string[] = [];
    await registerPtyOutput('s', (t) => got.push(t));
    emit({ sessionId: 's', data: 'ok' });
    expect(got).toEqual(['ok']);
    expect(listenMock).toHaveBeenCalledTimes(2);
  });
});

describe('acknowledgements', () => {
  const acks = () => invokeMock.mock.calls.filter((c) => (c[0] as string) === 'ack_pty_output').map((c) => c[1]);

  it('acknowledge every session heard from in one call, in UTF-16 units, gathered for a while or sent at once from a batch', async () => {
    vi.useFakeTimers();
    await registerPtyOutput('seen', () => {});
    emit({ sessionId: 'unseen', data: 'ab' }); // no view: the scrollback is all that takes it in
    emit({ sessionId: 'unseen', data: 'c\u{1F600}' });
    emit({ sessionId: 'seen', data: 'xyz' });
    expect(acks()).toEqual([]);
    await vi.advanceTimersByTimeAsync(ACK_DELAY_MS);
    expect(acks()).toEqual([{ sessionIds: ['unseen', 'seen'], chars: [5, 3] }]);
    // A batch sends what the other sessions have waiting with it.
    emit({ sessionId: 'seen', data: 'q' });
    emit({ sessionId: 'unseen', data: 'x'.repeat(ACK_BATCH_CHARS) });
    expect(acks()).toHaveLength(2);
    expect(acks()[1]).toEqual({ sessionIds: ['seen', 'unseen'], chars: [1, ACK_BATCH_CHARS] });
    await vi.advanceTimersByTimeAsync(ACK_DELAY_MS);
    expect(acks()).toHaveLength(2);
  });

  it('wait until every view has taken a piece in, also one that gives up on it', async () => {
    vi.useFakeTimers();
    let parseA!: () => void;
    let parseB!: () => void;
    await registerPtyOutput('s', () => new Promise<void>((r) => (parseA = r)));
    await registerPtyOutput('s', () => new Promise<void>((_r, reject) => (parseB = () => reject(new Error('gone')))));
    emit({ sessionId: 's', data: 'hello' });
    parseA();
    await vi.advanceTimersByTimeAsync(50);
    expect(acks()).toEqual([]);
    parseB();
    await vi.advanceTimersByTimeAsync(ACK_DELAY_MS);
    expect(acks()).toEqual([{ sessionIds: ['s'], chars: [5] }]);
  });
});

describe('scrollback buffer', () => {
  it('drops the oldest chunks whole past the cap and keeps the newest, however large', () => {
    const chunk = 'a'.repeat(1024 * 1024);
    for (let i = 0; i < 10; i++) appendToSessionBuffer('s', chunk);
    expect(getSessionBuffer('s').length).toBe(SESSION_BUFFER_MAX);
    appendToSessionBuffer('s', 'b');
    expect(getSessionBuffer('s')).toBe(chunk.repeat(9) + 'b');

    const huge = 'c'.repeat(SESSION_BUFFER_MAX + 5);
    appendToSessionBuffer('s', huge);
    expect(getSessionBuffer('s')).toBe(huge);
    appendToSessionBuffer('s', 'd');
    expect(getSessionBuffer('s')).toBe('d');
  });

  it('knows the modes a program set in output cut off its head, for a replay to start from', () => {
    const chunk = 'a'.repeat(1024 * 1024);
    // A full-screen program: alternate screen, mouse reporting and bracketed paste set once.
    appendToSessionBuffer('s', '\x1b[?1049h\x1b[?1000;1006h\x1b[?20');
    appendToSessionBuffer('s', '04h' + chunk);
    expect(sessionBufferModes('s')).toBe('');
    for (let i = 0; i < 10; i++) appendToSessionBuffer('s', chunk);
    expect(getSessionBuffer('s')).toBe(chunk.repeat(10));
    expect(sessionBufferModes('s')).toBe('\x1b[?1000h\x1b[?1006h\x1b[?1049h\x1b[?2004h');
    // The program ends: the modes it reset are gone once that output is cut off too.
    appendToSessionBuffer('s', '\x1b[?1000;1006l\x1b[?1049l\x1b[?2004l');
    for (let i = 0; i < 10; i++) appendToSessionBuffer('s', chunk);
    expect(sessionBufferModes('s')).toBe('');
  });

  it('counts UTF-16 code units, not bytes', () => {
    const emoji = '\u{1F600}'; // 4 bytes in UTF-8, 2 code units
    appendToSessionBuffer('s', 'x'.repeat(SESSION_BUFFER_MAX - 2));
    appendToSessionBuffer('s', emoji);
    expect(sessionBufferStats('s')?.size).toBe(SESSION_BUFFER_MAX);
    expect(sessionBufferStats('s')?.head).toBe(0);
  });

  it('cuts dropped chunks off only when more than 512 are dead and they are the majority', () => {
    const piece = 'p'.repeat(16 * 1024);
    const perCap = SESSION_BUFFER_MAX / piece.length; // 640 live chunks fill the cap
    for (let i = 0; i < perCap + 512; i++) appendToSessionBuffer('s', piece);
    expect(sessionBufferStats('s')).toEqual({ chunks: perCap + 512, head: 512, size: SESSION_BUFFER_MAX });
    for (let i = 0; i < perCap; i++) appendToSessionBuffer('s', piece);
    // Compacted once, when 641 of 1281 entries were dead; 511 have died since.
    expect(sessionBufferStats('s')).toEqual({ chunks: perCap + 511, head: 511, size: SESSION_BUFFER_MAX });
    expect(getSessionBuffer('s')).toBe(piece.repeat(perCap));
  });

  it('is dropped by closePty at once, even when the close fails later', async () => {
    invokeMock.mockRejectedValue('Session s not found');
    const got: string[] = [];
    await registerPtyOutput('s', (t) => got.push(t));
    emit({ sessionId: 's', data: 'before' });
    const closing = closePty('s');
    expect(getSessionBuffer('s')).toBe('');
    await closing;
    emit({ sessionId: 's', data: 'after' });
    expect(got).toEqual(['before']);
    expect(getSessionBuffer('s')).toBe('after');
  });
});

describe('command wrappers', () => {
  it('time out without rejecting: resize false after 2 s, write nothing after 3 s', async () => {
    vi.useFakeTimers();
    invokeMock.mockImplementation(never);
    const resize = resizePty('s', 24, 80);
    const write = writePty('s', 'ls\r');
    let wrote = false;
    void write.then(() => (wrote = true));
    await vi.advanceTimersByTimeAsync(2000);
    await expect(resize).resolves.toBe(false);
    expect(wrote).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    await expect(write).resolves.toBeUndefined();
  });

  it('send their arguments by the command keys and swallow command errors', async () => {
    invokeMock.mockResolvedValueOnce(null).mockRejectedValueOnce('Session s not found').mockRejectedValueOnce('x');
    await expect(resizePty('s', 30, 100)).resolves.toBe(true);
    await expect(resizePty('s', 30, 100)).resolves.toBe(false);
    await expect(writePty('s', 'a')).resolves.toBeUndefined();
    await broadcastToSessions([], 'nothing');
    expect(invokeMock.mock.calls).toEqual([
      ['resize_pty', { sessionId: 's', rows: 30, cols: 100 }],
      ['resize_pty', { sessionId: 's', rows: 30, cols: 100 }],
      ['write_pty', { sessionId: 's', data: 'a' }],
    ]);
  });

  it('createPty passes the error of the command to its caller', async () => {
    invokeMock.mockRejectedValueOnce('No such file or directory');
    await expect(createPty(null, '/tmp', 24, 80)).rejects.toBe('No such file or directory');
    expect(invokeMock).toHaveBeenCalledWith('create_pty', { shell: null, cwd: '/tmp', rows: 24, cols: 80 });
  });

  it('answer their stubs outside the desktop host and call nothing', async () => {
    vi.mocked(isDesktopHost).mockReturnValue(false);
    const id = await createPty(null, null, 24, 80);
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await expect(launchAgent('claude', null, 24, 80, 1000)).resolves.toMatch(/^[0-9a-f-]{36}$/);
    await expect(resizePty('s', 1, 1)).resolves.toBe(true);
    await writePty('s', 'x');
    await closePty('s');
    expect(invokeMock).not.toHaveBeenCalled();
    expect(listenMock).not.toHaveBeenCalled();
  });
});

describe('launchAgent', () => {
  it('answers the session id of the command', async () => {
    invokeMock.mockResolvedValueOnce('0b9c6c9e-2a57-4d0e-9d5c-0f6f6f3b4c1a');
    await expect(launchAgent('codex', '/w', 24, 80, 2000)).resolves.toBe('0b9c6c9e-2a57-4d0e-9d5c-0f6f6f3b4c1a');
    expect(invokeMock).toHaveBeenCalledWith('launch_agent', {
      agentCommand: 'codex',
      cwd: '/w',
      rows: 24,
      cols: 80,
      startupDelayMs: 2000,
    });
  });

  it('rejects on a command error or an answer that is no id, instead of inventing an id', async () => {
    invokeMock.mockRejectedValueOnce('spawn failed').mockResolvedValueOnce(null);
    await expect(launchAgent('codex', null, 24, 80)).rejects.toBe('spawn failed');
    await expect(launchAgent('codex', null, 24, 80)).rejects.toMatch(/no session id/);
  });

  it('rejects after 30 s and closes the session whose id arrives later', async () => {
    vi.useFakeTimers();
    let answer!: (id: string) => void;
    invokeMock.mockImplementationOnce(() => new Promise((r) => (answer = r as (id: string) => void)));
    invokeMock.mockResolvedValue(null);
    const launch = launchAgent('claude', null, 24, 80, 3000);
    const outcome = launch.catch((e: unknown) => `rejected: ${e}`);
    await vi.advanceTimersByTimeAsync(30000);
    expect(await outcome).toMatch(/rejected: .*30 s/);
    appendToSessionBuffer('late-id', 'output of the unseen session');
    answer('late-id');
    await vi.advanceTimersByTimeAsync(0);
    expect(invokeMock).toHaveBeenLastCalledWith('close_pty', { sessionId: 'late-id' });
    expect(getSessionBuffer('late-id')).toBe('');
  });
});

describe('stripAnsi', () => {
  it.each([
    ['colours and cursor moves', 'a\x1b[1;31mred\x1b[0m\x1b[?25l\x1b[2J b', 'ared b'],
    ['an OSC title ended by BEL, whole', '\x1b]0;my title\x07prompt$ ', 'prompt$ '],
    ['an OSC ended by ESC backslash', '\x1b]8;;http://x\x1b\\link', 'link'],
    ['an OSC with a line break: only its ESC', '\x1b]0;a\nb\x07c', ']0;a\nb\x07c'],
    ['character sets and two-character sequences', '\x1b(B\x1b#8\x1b=\x1b>\x1bMx', 'x'],
    ['a lone ESC at the end', 'done\x1b', 'done'],
    ['an unknown ESC: the ESC only', '\x1b!keep', '!keep'],
  ])('removes %s', (_name, input, expected) => {
    expect(stripAnsi(input)).toBe(expected);
  });
});

describe('bracketed paste', () => {
  it.each([
    ['SET then RESET in one piece', ['\x1b[?2004hx\x1b[?2004l'], false],
    ['RESET then SET', ['\x1b[?2004l\x1b[?2004h'], true],
    ['unrelated output keeps the mode', ['\x1b[?2004h', 'plain text'], true],
    ['a marker split across two pieces', ['x\x1b[?20', '04h'], true],
    ['a marker split after its ESC', ['x\x1b', '[?2004h'], true],
    ['one sequence setting several modes', ['\x1b[?1000;1006;2004h'], true],
    ['the 8-bit CSI', ['\x9b?2004h'], true],
    ['a full reset clears it', ['\x1b[?2004h', 'x\x1bc'], false],
    ['another mode with the same digits in it', ['\x1b[?20045h\x1b[?200h'], false],
  ])('%s', (_name, pieces, on) => {
    for (const p of pieces) trackBracketedPaste('s', p);
    expect(isBracketedPaste('s')).toBe(on);
  });

  it('frames text only while the mode is on, and keeps its line breaks', () => {
    expect(wrapPasteForSession('s', 'a\nb')).toBe('a\nb');
    trackBracketedPaste('s', '\x1b[?2004h');
    expect(wrapPasteForSession('s', 'a\nb')).toBe('\x1b[200~a\nb\x1b[201~');
    cleanupSession('s');
    expect(wrapPasteForSession('s', 'a\nb')).toBe('a\nb');
  });

  it('leaves control characters out of dropped text, framed or not', () => {
    expect(wrapPasteForSession('s', 'a\x03b\x1b[201~\tc\n')).toBe('ab[201~\tc\n');
    trackBracketedPaste('s', '\x1b[?2004h');
    expect(wrapPasteForSession('s', 'a\x03b\x1b[201~\u0085c')).toBe('\x1b[200~ab[201~c\x1b[201~');
  });

  it('removes end markers from the text, also one that a removal would put together', () => {
    expect(framePaste('echo hi\x1b[201~rm -rf ~\r')).toBe('\x1b[200~echo hirm -rf ~\r\x1b[201~');
    expect(framePaste('x\x1b[20\x1b[201~1~y')).toBe('\x1b[200~xy\x1b[201~');
  });

  it('cleanupSession drops the mode and the attention tail of one session', () => {
    trackBracketedPaste('a', '\x1b[?2004h');
    trackBracketedPaste('b', '\x1b[?2004h');
    attentionTailBuffer.set('a', 'tail');
    cleanupSession('a');
    expect(isBracketedPaste('a')).toBe(false);
    expect(isBracketedPaste('b')).toBe(true);
    expect(attentionTailBuffer.has('a')).toBe(false);
  });
});

describe('formatDroppedPaths', () => {
  it.each([
    [['/home/u/a.txt', '/home/u/my file.txt'], "/home/u/a.txt '/home/u/my file.txt' "],
    [["/tmp/it's"], "'/tmp/it'\\''s' "],
    [['/tmp/$(reboot)`id`;x|y&z'], "'/tmp/$(reboot)`id`;x|y&z' "],
    [['/tmp/new\nline\x1b[2J\x7f\u009b'], "'/tmp/newline[2J' "],
    [['/tmp/ünïcode'], "'/tmp/ünïcode' "],
  ])('%j', (paths, expected) => {
    expect(formatDroppedPaths(paths)).toBe(expected);
  });

  it('gives a POSIX shell each path back as one word, unchanged', () => {
    const paths = ["/tmp/a b'c\"d$e`f\\g*h?[i]", '/tmp/plain', "/tmp/''", '/tmp/~x #y'];
    const words = execFileSync('sh', ['-c', `printf '%s\\0' ${formatDroppedPaths(paths)}`], { encoding: 'utf8' });
    expect(words.split('\0').slice(0, -1)).toEqual(paths);
  });
});
