import { invoke, isDesktopHost } from '../bridge/core';
import { appendToSessionBuffer, getSessionBuffer, resetPtyBridgeForTests, SESSION_BUFFER_MAX } from './ptyBridge';
import {
  cleanupSessionBuffers,
  loadSessionBufferFromDisk,
  restoreSessionBuffersFromDisk,
  saveAllSessionBuffersToDisk,
  saveSessionBufferToDisk,
  sessionBufferRestore,
} from './sessionBuffers';

vi.mock('../bridge/core', () => ({ invoke: vi.fn(), listen: vi.fn(), isDesktopHost: vi.fn() }));

const invokeMock = vi.mocked(invoke);
const hostMock = vi.mocked(isDesktopHost);

// Output as the fan-out buffers it, in this order.
function bufferOutput(buffers: Record<string, string>) {
  for (const [id, text] of Object.entries(buffers)) appendToSessionBuffer(id, text);
}

beforeEach(() => {
  invokeMock.mockReset();
  hostMock.mockReturnValue(true);
  resetPtyBridgeForTests();
});

describe('outside the desktop host', () => {
  it('calls nothing and gives the harmless answers', async () => {
    hostMock.mockReturnValue(false);
    bufferOutput({ a: 'text' });
    await expect(saveSessionBufferToDisk('a')).resolves.toBeUndefined();
    await expect(saveAllSessionBuffersToDisk()).resolves.toBeUndefined();
    await expect(loadSessionBufferFromDisk('a')).resolves.toBeNull();
    await expect(cleanupSessionBuffers()).resolves.toBe(0);
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

describe('saveSessionBufferToDisk', () => {
  it('sends the in-memory text, and nothing for a session without output', async () => {
    bufferOutput({ a: 'line 1\r\n', b: 'other' });
    appendToSessionBuffer('a', 'line 2');
    invokeMock.mockResolvedValue(null);
    await saveSessionBufferToDisk('a');
    await saveSessionBufferToDisk('quiet');
    expect(invokeMock.mock.calls).toEqual([['save_session_buffer', { sessionId: 'a', data: 'line 1\r\nline 2' }]]);
  });

  it('rejects with the command error', async () => {
    bufferOutput({ a: 'x' });
    invokeMock.mockRejectedValue('Invalid session ID');
    await expect(saveSessionBufferToDisk('a')).rejects.toBe('Invalid session ID');
  });
});

describe('loadSessionBufferFromDisk and cleanupSessionBuffers', () => {
  it('answer what the commands answer', async () => {
    invokeMock.mockResolvedValueOnce('saved text').mockResolvedValueOnce(null).mockResolvedValueOnce(3).mockResolvedValueOnce(0);
    await expect(loadSessionBufferFromDisk('a')).resolves.toBe('saved text');
    await expect(loadSessionBufferFromDisk('b')).resolves.toBeNull();
    await expect(cleanupSessionBuffers()).resolves.toBe(3);
    await expect(cleanupSessionBuffers(30)).resolves.toBe(0);
    expect(invokeMock.mock.calls).toEqual([
      ['load_session_buffer', { sessionId: 'a' }],
      ['load_session_buffer', { sessionId: 'b' }],
      ['cleanup_session_buffers', { maxAgeDays: 7 }],
      ['cleanup_session_buffers', { maxAgeDays: 30 }],
    ]);
  });

  it('reject with the command error', async () => {
    invokeMock.mockRejectedValue('stream did not contain valid UTF-8');
    await expect(loadSessionBufferFromDisk('a')).rejects.toBe('stream did not contain valid UTF-8');
    await expect(cleanupSessionBuffers()).rejects.toBe('stream did not contain valid UTF-8');
  });
});

describe('saveAllSessionBuffersToDisk', () => {
  it('starts every save at once in buffer order and waits for all, dropping failures', async () => {
    bufferOutput({ s1: 'one', empty: '', s2: 'two', s3: 'three' });
    let finishSlow: (v: null) => void = () => {};
    invokeMock.mockImplementation((_cmd, args) => {
      const id = (args as { sessionId: string }).sessionId;
      if (id === 's1') return Promise.reject(new Error('disk full'));
      if (id === 's2') return new Promise((resolve) => (finishSlow = resolve));
      return Promise.resolve(null);
    });
    let done = false;
    const all = saveAllSessionBuffersToDisk().then(() => (done = true));
    expect(invokeMock.mock.calls.map((c) => (c[1] as { sessionId: string }).sessionId)).toEqual(['s1', 's2', 's3']);
    await new Promise((r) => setTimeout(r, 0));
    expect(done).toBe(false);
    finishSlow(null);
    await all;
    expect(done).toBe(true);
  });
});

describe('restoreSessionBuffersFromDisk', () => {
  it('puts the saved text in front of what arrived meanwhile, the cap applying from the oldest end', async () => {
    // Saved history: old pieces, then a multi-byte tail; the read answers after new output came.
    const saved = 'o'.repeat(SESSION_BUFFER_MAX - 10) + 'é€\u{1F600}\r\n';
    let answer: (text: string) => void = () => {};
    invokeMock.mockImplementation(((cmd: string) =>
      cmd === 'load_session_buffer' ? new Promise<string>((r) => (answer = r)) : Promise.resolve(null)) as typeof invoke);
    restoreSessionBuffersFromDisk(['a']);
    appendToSessionBuffer('a', 'new 1;');
    appendToSessionBuffer('a', 'new 2');
    answer(saved);
    await expect(sessionBufferRestore('a')).resolves.toBe(true);
    // The saved text is one piece and the whole does not fit: it goes whole, the new output stays.
    expect(getSessionBuffer('a')).toBe('new 1;new 2');

    const fits = 'é€\u{1F600}\r\n'.repeat(1000);
    restoreSessionBuffersFromDisk(['a']);
    answer(fits);
    await sessionBufferRestore('a');
    await saveSessionBufferToDisk('a');
    expect(invokeMock).toHaveBeenLastCalledWith('save_session_buffer', { sessionId: 'a', data: fits + 'new 1;new 2' });
  });
});
