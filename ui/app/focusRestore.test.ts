import { invoke } from '../bridge/core';
import { computeInitialState, useAppStore } from './appStore';
import { createFocusRestore, type FocusRestore } from './focusRestore';

vi.mock('../bridge/core', async () => (await import('./testBridge')).bridgeMock());

let restore: FocusRestore;
let focused: boolean;
let tries: number[];
const onFocusRequest = () => tries.push(Math.round(performance.now()));

beforeEach(() => {
  vi.useFakeTimers();
  focused = false;
  tries = [];
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
  useAppStore.setState({ ...computeInitialState(null), view: 'grid', lastFocusedCellIndex: 2 });
  window.addEventListener('quorvale-window-focus', onFocusRequest);
  restore = createFocusRestore();
});

afterEach(() => {
  restore.dispose();
  window.removeEventListener('quorvale-window-focus', onFocusRequest);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('focus restore', () => {
  it('keeps trying on its schedule while the document has no focus, focusing the web view each time', async () => {
    const done = restore.attempt();
    await vi.advanceTimersByTimeAsync(5000);
    await done;
    expect(tries.map((t) => t - tries[0])).toEqual([0, 150, 500, 1200, 2400, 4400]);
    expect(vi.mocked(invoke).mock.calls.filter(([c]) => c === 'plugin:webview|set_webview_focus')).toHaveLength(6);
    expect(useAppStore.getState().focusCellIndex).toBe(2);
  });

  it('stops after the first try that finds the document focused, and waits 400 ms before the next attempt', async () => {
    focused = true;
    await Promise.all([restore.attempt(), vi.advanceTimersByTimeAsync(10)]);
    expect(tries).toHaveLength(1);
    await Promise.all([restore.attempt(), vi.advanceTimersByTimeAsync(10)]);
    expect(tries).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(400);
    await Promise.all([restore.attempt(), vi.advanceTimersByTimeAsync(10)]);
    expect(tries).toHaveLength(2);
  });

  it('leaves the keyboard alone while the user types into a field, and outside the grid', async () => {
    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    await Promise.all([restore.attempt(), vi.advanceTimersByTimeAsync(5000)]);
    expect(tries).toEqual([]);
    field.remove();

    useAppStore.setState({ view: 'launch' });
    await Promise.all([restore.attempt(), vi.advanceTimersByTimeAsync(5000)]);
    expect(tries).toEqual([]);
  });

  it('starts an attempt from the watchdog when the host says the window is in front', async () => {
    vi.mocked(invoke).mockImplementation((async (cmd: string) => (cmd === 'is_app_foreground' ? true : null)) as never);
    await vi.advanceTimersByTimeAsync(520);
    expect(tries).toHaveLength(1);
  });

  it('lets the watchdog sleep while the document has the focus and wakes it when the window loses it', async () => {
    vi.mocked(invoke).mockImplementation((async (cmd: string) => (cmd === 'is_app_foreground' ? true : null)) as never);
    focused = true;
    await vi.advanceTimersByTimeAsync(520);
    expect(vi.getTimerCount()).toBe(0);
    focused = false;
    window.dispatchEvent(new Event('blur'));
    await vi.advanceTimersByTimeAsync(520);
    expect(tries).toHaveLength(1);
  });
});
