import { act, cleanup, render } from '@testing-library/react';
import { PASTE_NOTICE_MS, XTerminal, loadTerminalView, type XTerminalHandle } from './XTerminal';
import type { TerminalView } from './terminalView';
import { FAKED_TIMERS, installTerminalTestEnv } from './testSupport';

vi.mock('../bridge/core', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  invoke: vi.fn(),
  listen: vi.fn(),
  isDesktopHost: vi.fn(),
}));

installTerminalTestEnv();

// This file's module state starts without the widget's script: each view below mounts before
// it has arrived.
describe('XTerminal mounted before the widget has loaded', () => {
  beforeAll(() => Object.defineProperty(navigator, 'webdriver', { value: true, configurable: true }));
  afterAll(() => Reflect.deleteProperty(navigator, 'webdriver'));
  // The widget's own frame callbacks must not outlive it, so the frames are the fake clock's.
  beforeEach(() => vi.useFakeTimers({ toFake: [...FAKED_TIMERS] }));
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const bound = () => [...(window.__quorvaleTerminalViews ?? [])].map((v) => v.sessionId);

  it('makes the widget when it arrives, bound to the latest session and focused if asked meanwhile; an unmounted view makes none', async () => {
    const handle: { current: XTerminalHandle | null } = { current: null };
    const gone = render(<XTerminal sessionId="s0" />);
    gone.unmount();
    const { rerender, container } = render(<XTerminal ref={handle} sessionId="s1" />);
    handle.current!.focus();
    rerender(<XTerminal ref={handle} sessionId="s2" />);
    expect(container.querySelector('.xterm')).toBeNull();
    expect(bound()).toEqual([]);

    await act(async () => {
      await loadTerminalView();
    });
    expect(bound()).toEqual(['s2']);
    expect(document.activeElement).toBe(container.querySelector('.xterm-helper-textarea'));

    rerender(<XTerminal ref={handle} sessionId="s3" />);
    expect(bound()).toEqual(['s3']);
  });
});

describe('XTerminal and a paste over the limit', () => {
  beforeAll(() => Object.defineProperty(navigator, 'webdriver', { value: true, configurable: true }));
  afterAll(() => {
    Reflect.deleteProperty(navigator, 'webdriver');
    Reflect.deleteProperty(navigator, 'clipboard');
  });
  beforeEach(() => vi.useFakeTimers({ toFake: [...FAKED_TIMERS] }));
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('tells the user in the view that nothing was sent, for a while', async () => {
    await loadTerminalView();
    const { container } = render(<XTerminal sessionId="s1" />);
    const view = [...(window.__quorvaleTerminalViews ?? [])].find((v) => v.sessionId === 's1') as unknown as TerminalView;
    const text = 'x'.repeat(20 * 1024 * 1024);
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { readText: async () => text } });
    await act(async () => {
      await view.paste();
    });
    const notice = container.querySelector('[role="alert"]');
    expect(notice?.textContent).toBe('Paste not sent: 20.0 MiB is more than a terminal takes at once (16.0 MiB).');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PASTE_NOTICE_MS);
    });
    expect(container.querySelector('[role="alert"]')).toBeNull();
  });
});
