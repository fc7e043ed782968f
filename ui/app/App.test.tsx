import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { currentWindowLabel, invoke, listen } from '../bridge/core';
import { presetMap } from '../agents/presets';
import { appendToSessionBuffer, resetPtyBridgeForTests } from '../terminal/ptyBridge';
import { App } from './App';
import { computeInitialState, useAppStore, type GridCell } from './appStore';
import { provideShellServices, resetShellServices } from './services';
import { useSettingsStore } from './settingsStore';
import { useWebviewCoversStore } from '../browser/webviewCover';

vi.mock('../bridge/core', async () => (await import('./testBridge')).bridgeMock());

// The terminal view needs a real canvas; the root view's behaviour does not depend on it.
vi.mock('../terminal/TerminalCell', () => ({ TerminalCell: () => null }));

const invokeMock = vi.mocked(invoke);
let calls: { cmd: string; args: Record<string, unknown> }[];
const handlers = new Map<string, (e: { payload: unknown }) => void>();

const cmds = (name: string) => calls.filter((c) => c.cmd === name).map((c) => c.args);
const cellsOf = (...ids: string[]): GridCell[] => ids.map((id, cellIndex) => ({ cellIndex, preset: presetMap[id] }));

function emit(event: string, payload: unknown = null) {
  const h = handlers.get(event);
  if (!h) throw new Error(`nothing listens to ${event}`);
  return act(async () => {
    h({ payload });
    await new Promise((r) => setTimeout(r, 0));
  });
}

beforeEach(() => {
  localStorage.clear();
  resetPtyBridgeForTests();
  calls = [];
  handlers.clear();
  invokeMock.mockReset();
  vi.mocked(currentWindowLabel).mockReturnValue('main');
  invokeMock.mockImplementation((async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    return cmd === 'cleanup_session_buffers' ? 0 : null;
  }) as never);
  vi.mocked(listen).mockImplementation((async (event: string, handler: (e: { payload: unknown }) => void) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  }) as never);
  useSettingsStore.setState({ confirmBeforeClosingWorkspace: true, fontSize: 14, appFontSize: 11, language: 'en', onboardingCompleted: true, usageMeters: [] });
  useAppStore.setState(computeInitialState(null), false);
});

function gridOf(ids: string[], sessions: Record<number, string>, extra: Record<string, unknown> = {}) {
  useAppStore.setState({ view: 'grid', cells: cellsOf(...ids), gridSize: ids.length, sessions, ...extra });
}

describe('screens and start-up', () => {
  it('shows the screen of the view and starts by removing week-old scrollback and reading the usage meters', async () => {
    useSettingsStore.setState({ usageMeters: ['codex'] });
    render(<App />);
    expect(await screen.findByText('Agentic Development Environment', {}, { timeout: 10000 })).toBeInTheDocument();
    await waitFor(() => expect(cmds('cleanup_session_buffers')).toEqual([{ maxAgeDays: 7 }]));
    expect(cmds('get_codex_usage')).toEqual([{}]);
    act(() => gridOf(['terminal', 'terminal'], { 0: 'a', 1: 'b' }));
    expect(document.querySelectorAll('[data-cell-slot]')).toHaveLength(2);
    expect(document.documentElement.style.getPropertyValue('--app-font-size')).toBe('11px');
    act(() => useSettingsStore.setState({ appFontSize: 13, language: 'de' }));
    expect(document.documentElement.style.getPropertyValue('--app-font-size')).toBe('13px');
    expect(document.documentElement.lang).toBe('de');
    expect(document.documentElement.dir).toBe('ltr');
  });

  it('keeps the screen under the settings page mounted, covered and out of reach, with its browser views parked, and shows it as it was on Back', async () => {
    gridOf(['terminal', 'kanban'], { 0: 'pty-a', 1: 'kanban-1-1' });
    // Laid out boxes, which the settings page's cover measures.
    const boxes = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ x: 0, y: 40, left: 0, top: 40, right: 800, bottom: 600, width: 800, height: 560, toJSON: () => ({}) } as DOMRect);
    onTestFinished(() => boxes.mockRestore());
    render(<App />);
    const slot = document.querySelector('[data-cell-slot="0"]');
    expect(slot).not.toBeNull();
    const layer = () => slot!.closest('[data-screen]') as HTMLElement;
    expect(Object.keys(useWebviewCoversStore.getState().covers)).toEqual([]);

    act(() => useAppStore.getState().openSettings());
    expect(document.querySelector('[data-settings-layer]')).not.toBeNull();
    expect(slot!.isConnected).toBe(true);
    expect(getComputedStyle(document.querySelector('[data-settings-layer]')!).zIndex).toBe('2');
    expect(layer().style.zIndex).toBe('1');
    expect(layer().hasAttribute('inert')).toBe(true);
    await waitFor(() => expect(Object.keys(useWebviewCoversStore.getState().covers)).toHaveLength(1));
    // Ctrl+arrow, which moves between cells, leaves the grid alone while the page is shown.
    fireEvent.keyDown(window, { key: 'ArrowRight', ctrlKey: true });
    expect(useAppStore.getState().focusCellIndex).toBeNull();

    act(() => useAppStore.getState().closeSettings());
    expect(document.querySelector('[data-settings-layer]')).toBeNull();
    expect(document.querySelector('[data-cell-slot="0"]')).toBe(slot);
    expect(layer().hasAttribute('inert')).toBe(false);
    expect(Object.keys(useWebviewCoversStore.getState().covers)).toEqual([]);
  });

  it('keeps the grid of a workspace switched away from mounted beneath, out of reach, and gives its focus back when it is shown again', async () => {
    gridOf(['kanban', 'kanban'], { 0: 'kanban-1-0', 1: 'kanban-1-1' });
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    onTestFinished(() => {
      vi.useRealTimers();
    });
    render(<App />);
    const first = useAppStore.getState().activeWorkspaceId;
    const close = document.querySelector<HTMLElement>('[data-cell-slot="1"] [data-cell-close]')!;
    const layer = close.closest('[data-screen]') as HTMLElement;
    act(() => close.focus());

    act(() => useAppStore.getState().addWorkspace());
    act(() => useAppStore.getState().setCellsFromInventory({ kanban: 1 }));
    act(() => useAppStore.setState({ view: 'grid', sessions: { 0: 'kanban-2-0' } }));
    const second = useAppStore.getState().activeWorkspaceId;
    expect(close.isConnected).toBe(true);
    expect(layer.hasAttribute('inert')).toBe(true);
    expect(layer.style.zIndex).toBe('0');
    expect(document.activeElement).not.toBe(close);
    const other = document.querySelector('[data-screen]:not([inert]) [data-cell-close]') as HTMLElement;
    expect(other.closest('[data-screen]')!.getAttribute('style')).toContain('z-index: 1');
    act(() => other.focus());

    act(() => useAppStore.getState().switchWorkspace(first));
    expect(document.querySelector('[data-cell-slot="1"] [data-cell-close]')).toBe(close);
    expect(layer.hasAttribute('inert')).toBe(false);
    expect(document.activeElement).toBe(close);
    // The switch's later focus request leaves it there.
    act(() => vi.runAllTimers());
    expect(useAppStore.getState().focusCellIndex).toBeNull();

    act(() => useAppStore.getState().switchWorkspace(second));
    expect(document.activeElement).toBe(other);
    // Closing a workspace lets its grid go.
    await act(() => useAppStore.getState().closeWorkspace(first));
    expect(close.isConnected).toBe(false);
  });

  it('opens the onboarding in the main window while it is not completed, once the first screen is drawn', async () => {
    useSettingsStore.setState({ onboardingCompleted: false });
    render(<App />);
    expect(useAppStore.getState().showOnboarding).toBe(false);
    await waitFor(() => expect(useAppStore.getState().showOnboarding).toBe(true));
  });

  it.each([
    // [last seen, recorded afterwards, versions offered]
    [null, '2.7.0', null],
    ['2.7.0', '2.7.0', null],
    ['2.8.0', '2.7.0', null],
    ['2.4.0', '2.7.0', ['2.7.0', '2.5.1']],
  ])('release notes at start after %s: records the running version first, offers what is new', async (seen, recorded, offered) => {
    useSettingsStore.setState({ lastSeenVersion: seen });
    useAppStore.setState({ changelogEntries: null, changelogFrom: null });
    render(<App />);
    await waitFor(() => expect(useSettingsStore.getState().lastSeenVersion).toBe(recorded));
    await act(async () => {});
    const s = useAppStore.getState();
    expect(s.changelogEntries?.map((e) => (e as { version: string }).version) ?? null).toEqual(offered);
    expect(s.changelogFrom).toBe(offered ? seen : null);
  });

  it('a pending release-notes overlay waits while the onboarding is open', async () => {
    useSettingsStore.setState({ lastSeenVersion: '2.5.1', onboardingCompleted: false });
    render(<App />);
    await waitFor(() => expect(useAppStore.getState().changelogEntries).not.toBeNull());
    expect(await screen.findByRole('dialog', { name: 'Set up Quorvale' }, { timeout: 10000 })).toBeInTheDocument();
    expect(document.querySelector('[data-changelog]')).toBeNull();
    act(() => useAppStore.getState().closeOnboarding());
    expect(await screen.findByText('Got it', {}, { timeout: 10000 })).toBeInTheDocument();
  }, 30000);
});

describe('closing the window', () => {
  it('with no sessions tears down and lets the window close without asking', async () => {
    gridOf(['kanban'], { 0: 'kanban-1-0' });
    render(<App />);
    await emit('window:close-requested');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(cmds('plugin:window|destroy')).toHaveLength(1);
    expect(cmds('close_pty')).toEqual([]);
  });

  it.each([
    ['main', 'Close Quorvale', 'Close Quorvale and stop 2 active agents?', '1 unpinned workspace will be lost'],
    // A workspace's own window ends only what it holds.
    ['quorvale-1', 'Close Window', 'Close this window and stop its 2 active agents?', "This window's 1 unpinned workspace will be lost"],
  ])('in window %s asks first, naming the running agents and the unpinned workspaces; Cancel keeps everything', async (label, title, agents, unpinned) => {
    vi.mocked(currentWindowLabel).mockReturnValue(label);
    gridOf(['terminal', 'browser', 'kanban'], { 0: 'pty-a', 1: 'browser-1-1', 2: 'kanban-1-2' }, {
      studioNodes: [{ id: 'n', sessionId: 'pty-studio' }],
    });
    useAppStore.getState().pinWorkspace('ws-1');
    useAppStore.getState().addWorkspace();
    render(<App />);
    await emit('window:close-requested');
    expect(screen.getByRole('dialog', { name: title })).toBeTruthy();
    expect(screen.getByRole('dialog')).toHaveTextContent(agents);
    expect(screen.getByRole('dialog')).toHaveTextContent(unpinned);
    fireEvent.click(screen.getByText('Cancel'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(cmds('close_pty')).toEqual([]);
    expect(cmds('plugin:window|destroy')).toEqual([]);
  });

  it('Close saves every scrollback before anything closes, then closes sessions and browser views, then destroys', async () => {
    gridOf(['terminal', 'browser'], { 0: 'pty-a', 1: 'browser-1-1' });
    useAppStore.getState().addWorkspace();
    useAppStore.setState({ view: 'grid', cells: cellsOf('terminal'), gridSize: 1, sessions: { 0: 'pty-b' } });
    appendToSessionBuffer('pty-a', 'one');
    appendToSessionBuffer('pty-b', 'two');
    render(<App />);
    await emit('window:close-requested');
    expect(screen.getByRole('dialog')).toHaveTextContent('stop 2 active agents?');
    await act(async () => {
      fireEvent.click(screen.getByText('Close'));
    });
    await waitFor(() => expect(cmds('plugin:window|destroy')).toHaveLength(1));
    // The load's own calls (buffer clean-up, the update check) are not part of the close.
    const order = calls.map((c) => c.cmd).filter((c) => c !== 'cleanup_session_buffers' && c !== 'check_for_update');
    expect(order.slice(0, 2)).toEqual(['save_session_buffer', 'save_session_buffer']);
    expect(cmds('save_session_buffer')).toEqual([
      { sessionId: 'pty-a', data: 'one' },
      { sessionId: 'pty-b', data: 'two' },
    ]);
    expect(cmds('close_pty').map((a) => a.sessionId).sort()).toEqual(['pty-a', 'pty-b']);
    expect(cmds('close_browser_webview')).toEqual([{ id: 'browser-1-1' }]);
    expect(order.at(-1)).toBe('plugin:window|destroy');
  });

  it('without the confirmation setting closes at once', async () => {
    useSettingsStore.setState({ confirmBeforeClosingWorkspace: false });
    gridOf(['terminal'], { 0: 'pty-a' });
    render(<App />);
    await emit('window:close-requested');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(cmds('close_pty')).toEqual([{ sessionId: 'pty-a' }]);
    expect(cmds('plugin:window|destroy')).toHaveLength(1);
  });
});

describe('window keys', () => {
  const key = (init: KeyboardEventInit) => {
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ctrlKey: true, ...init });
    act(() => {
      document.body.dispatchEvent(e);
    });
    return e;
  };

  it.each([
    ['=', 32, 32],
    ['+', 20, 21],
    ['-', 8, 8],
    ['_', 12, 11],
    ['0', 20, 14],
  ])('Ctrl+%s at %i gives %i', (k, from, to) => {
    useSettingsStore.setState({ fontSize: from });
    render(<App />);
    expect(key({ key: k }).defaultPrevented).toBe(true);
    expect(useSettingsStore.getState().fontSize).toBe(to);
  });

  it('leaves the font keys to the studio canvas and ignores Ctrl+Alt', () => {
    useAppStore.setState({ view: 'studio' });
    render(<App />);
    expect(key({ key: '=' }).defaultPrevented).toBe(false);
    act(() => useAppStore.setState({ view: 'grid' }));
    expect(key({ key: '=', altKey: true }).defaultPrevented).toBe(false);
    expect(useSettingsStore.getState().fontSize).toBe(14);
  });

  it('copies a page selection with Ctrl+C, but leaves terminals and fields alone', () => {
    render(<App />);
    const text = document.createElement('p');
    text.textContent = 'some notes';
    document.body.appendChild(text);
    const range = document.createRange();
    range.selectNodeContents(text);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    expect(key({ key: 'c', code: 'KeyC' }).defaultPrevented).toBe(true);
    expect(cmds('plugin:clipboard-manager|write_text')).toEqual([{ text: 'some notes' }]);

    const input = document.createElement('input');
    document.body.appendChild(input);
    const inField = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ctrlKey: true, key: 'c', code: 'KeyC' });
    input.dispatchEvent(inField);
    expect(inField.defaultPrevented).toBe(false);
    text.remove();
    input.remove();
  });
});

describe('vault banner', () => {
  it('names the affected agent when its session is known, and only the message otherwise', async () => {
    gridOf(['codex'], { 0: 'sess-1' });
    render(<App />);
    // The session-to-preset lookup follows the store 16 ms after a change.
    await act(() => new Promise((r) => setTimeout(r, 20)));
    await emit('vault-error', { sessionId: 'sess-1', message: 'keyring locked' });
    expect(screen.getByRole('alert')).toHaveTextContent('First affected agent: Codex. keyring locked');
    await emit('vault-error', { sessionId: 'unknown', message: 'again' });
    expect(screen.getByRole('alert')).not.toHaveTextContent('First affected agent');
    fireEvent.click(screen.getByText('Dismiss'));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('failures stay where they happen', () => {
  afterEach(() => resetShellServices());

  it('a cell that throws shows the failure in its own frame; the other cells and the title bar stay usable', async () => {
    const Broken = () => {
      throw new Error('broken board');
    };
    provideShellServices({ cells: { kanban: Broken }, screens: { settings: Broken } });
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<App />);
    act(() => gridOf(['terminal', 'kanban'], { 0: 'pty-a', 1: 'kanban-1-1' }));
    const frame = document.querySelector('[data-cell-slot="1"] [data-cell-frame]')!;
    expect(frame.querySelector('[data-error-boundary="cell"]')).toHaveTextContent('This cell ran into a problem.');
    expect(document.querySelector('[data-cell-slot="0"] [data-error-boundary]')).toBeNull();

    // A screen that throws keeps the frame: the title bar still leads back.
    fireEvent.click(document.querySelector('[data-action="settings"]')!);
    expect(document.querySelector('main [data-error-boundary="screen"]')).toHaveTextContent('This screen ran into a problem.');
    fireEvent.click(document.querySelector('[data-action="back"]')!);
    expect(useAppStore.getState().view).toBe('grid');
    expect(document.querySelector('main [data-error-boundary="screen"]')).toBeNull();
    // The broken cell still closes from its frame (the grid stayed mounted under the settings page).
    const refit = new Promise((r) => window.addEventListener('quorvale-refit', r, { once: true }));
    fireEvent.click(frame.querySelector('[data-cell-close]')!);
    await act(() => refit);
    expect(useAppStore.getState().cells.map((c) => c.preset.id)).toEqual(['terminal']);
    quiet.mockRestore();
  });
});
