import { invoke, isDesktopHost } from '../bridge/core';
import { getPostCommands, savedAgentToPreset } from './presets';
import { schedulePostCommands } from './postCommands';

vi.mock('../bridge/core', () => ({ invoke: vi.fn(), listen: vi.fn(), isDesktopHost: vi.fn(() => true) }));

const invokeMock = vi.mocked(invoke);

function writes() {
  return invokeMock.mock.calls.map(([cmd, args]) => [cmd, args]);
}

beforeEach(() => {
  vi.useFakeTimers();
  invokeMock.mockReset();
  invokeMock.mockResolvedValue(null);
  vi.mocked(isDesktopHost).mockReturnValue(true);
});
afterEach(() => vi.useRealTimers());

describe('schedulePostCommands', () => {
  it('types each follow-up at delay + 500 + i × 1000 ms', async () => {
    schedulePostCommands('s1', ['npm test', 'git status', 'ls'], 3000);
    await vi.advanceTimersByTimeAsync(3499);
    expect(writes()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes()).toEqual([['write_pty', { sessionId: 's1', data: 'npm test\r' }]]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(999);
    expect(writes()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes()).toEqual([
      ['write_pty', { sessionId: 's1', data: 'npm test\r' }],
      ['write_pty', { sessionId: 's1', data: 'git status\r' }],
      ['write_pty', { sessionId: 's1', data: 'ls\r' }],
    ]);
  });

  it.each([
    ['a list with blank entries', { postCommands: ['', 'npm test', '  '] }, 'npm test\r'],
    ['a legacy single command', { postCommand: 'git status' }, 'git status\r'],
  ])('a saved agent with %s schedules one command at 3500 ms', async (_name, fields, data) => {
    const preset = savedAgentToPreset({ id: 'a', name: 'A', command: 'a', color: '#000000', icon: 'A', ...fields });
    schedulePostCommands('s2', getPostCommands(preset), preset.startupDelay!);
    await vi.advanceTimersByTimeAsync(3499);
    expect(writes()).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(writes()).toEqual([['write_pty', { sessionId: 's2', data }]]);
  });

  it('keeps to the schedule when a write fails or never answers', async () => {
    invokeMock.mockRejectedValueOnce('Session s3 not found').mockReturnValueOnce(new Promise(() => {}));
    schedulePostCommands('s3', ['one', 'two', 'three'], 500);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes().map(([, a]) => (a as { data: string }).data)).toEqual(['one\r', 'two\r', 'three\r']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('writes nothing outside the desktop host', async () => {
    vi.mocked(isDesktopHost).mockReturnValue(false);
    schedulePostCommands('s4', ['npm test'], 0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(invokeMock).not.toHaveBeenCalled();
  });
});
