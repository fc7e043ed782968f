import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { invoke, isDesktopHost, openUrl } from '../bridge/core';
import { translate } from '../i18n';
import { useAppStore } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import { collectLiveSessionIds, countUnpinnedWorkspaces, gracefulTeardown } from '../app/lifecycle';
import { runStartupUpdateCheck } from './startupCheck';
import { UpdatePanel } from './UpdatePanel';
import { UpdateIndicator } from './UpdateIndicator';
import { AboutPanel, GUIDE_URL } from './AboutPanel';
import { answerOtherWindows, ANSWER_EVENT, ANSWER_WAIT_MS } from '../app/otherWindowsUnsaved';
import { provideShellServices, resetShellServices, type UnsavedFile } from '../app/services';

// Events between windows, all delivered in this page: each window's side tells the others apart
// by its label.
const bus = vi.hoisted(() => {
  const handlers = new Map<string, Set<(e: { payload: unknown }) => void>>();
  const emit = async (event: string, payload: unknown) => {
    for (const h of [...(handlers.get(event) ?? [])]) h({ payload: structuredClone(payload) });
    return null;
  };
  const listen = async (event: string, h: (e: { payload: unknown }) => void) => {
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event)!.add(h);
    return () => void handlers.get(event)!.delete(h);
  };
  return { handlers, emit, listen };
});
vi.mock('../bridge/core', () => ({
  invoke: vi.fn(),
  listen: vi.fn(bus.listen),
  emitToAll: bus.emit,
  emitTo: (_target: string, event: string, payload: unknown) => bus.emit(event, payload),
  currentWindowLabel: () => 'main',
  getCurrentWindow: () => ({ setFocus: () => Promise.resolve(null) }),
  isDesktopHost: vi.fn(() => true),
  openUrl: vi.fn(() => Promise.resolve(null)),
}));
vi.mock('../app/lifecycle', () => ({
  gracefulTeardown: vi.fn(() => Promise.resolve()),
  collectLiveSessionIds: vi.fn(() => []),
  countUnpinnedWorkspaces: vi.fn(() => 0),
}));

const t = (key: string, values?: Record<string, string | number>) => translate('en', key, values);
const call = vi.mocked(invoke);
const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector(sel) as T | null;
const info = (version: string, body: string | null = 'Notes') => ({ version, current_version: '2.7.0', body });

/** Answers commands from a table; an Error entry rejects with its message, a function is called. */
function backend(answers: Record<string, unknown>) {
  call.mockImplementation(((cmd: string) => {
    const a = answers[cmd];
    const v = typeof a === 'function' ? (a as () => unknown)() : a;
    return v instanceof Error ? Promise.reject(v.message) : Promise.resolve(v);
  }) as typeof invoke);
}

/** Opens the install card and waits until the windows have answered. */
async function openInstallCard() {
  fireEvent.click(q('[data-update-install]')!);
  await waitFor(() => expect(q('[data-confirm-install]')?.hasAttribute('disabled')).toBe(false));
}

beforeEach(() => {
  call.mockReset();
  vi.mocked(isDesktopHost).mockReturnValue(true);
  vi.mocked(gracefulTeardown).mockClear();
  useAppStore.setState({ pendingUpdate: null });
  useSettingsStore.setState({ dismissedUpdateVersion: null, language: 'en' });
});

/** Renders and lets the version lookup settle. */
async function show(ui: React.ReactElement) {
  await act(async () => {
    render(ui);
  });
}

const panelStatus = () => q('[data-updates-panel]')?.getAttribute('data-updates-panel');

describe('the once-per-load check', () => {
  it.each([
    ['a new release', info('2.8.0'), null, { version: '2.8.0', body: 'Notes' }],
    ['notes missing', info('2.8.0', null), null, { version: '2.8.0', body: '' }],
    ['the release put off', info('2.8.0'), '2.8.0', null],
    ['a later release than the one put off', info('2.8.1'), '2.8.0', { version: '2.8.1', body: 'Notes' }],
    ['no release', null, null, null],
    ['a failure', new Error('offline'), null, null],
  ])('%s', async (_name, answer, dismissed, pending) => {
    backend({ check_for_update: answer });
    useSettingsStore.setState({ dismissedUpdateVersion: dismissed });
    await runStartupUpdateCheck();
    expect(useAppStore.getState().pendingUpdate).toEqual(pending);
  });

  it('asks nothing outside the desktop host', async () => {
    vi.mocked(isDesktopHost).mockReturnValue(false);
    await runStartupUpdateCheck();
    expect(call).not.toHaveBeenCalled();
  });
});

describe('UpdatePanel', () => {
  it('starts from the announced release, and Later puts exactly that version off', async () => {
    useAppStore.setState({ pendingUpdate: { version: '2.8.0', body: 'Faster terminals.' } });
    await show(<UpdatePanel />);
    expect(panelStatus()).toBe('available');
    expect(q('[data-update-offer]')!.textContent).toContain(t('settings.updates.versionAvailable', { version: '2.8.0' }));
    expect(q('[data-update-notes]')!.textContent).toBe('Faster terminals.');
    fireEvent.click(q('[data-update-later]')!);
    expect(panelStatus()).toBe('idle');
    expect(useSettingsStore.getState().dismissedUpdateVersion).toBe('2.8.0');
    expect(useAppStore.getState().pendingUpdate).toBeNull();
  });

  it.each([
    ['a release', info('2.8.0'), 'available', null],
    ['none', null, 'up-to-date', t('settings.updates.latestRelease', { version: '2.7.0' })],
    ['a failure', new Error('The signature verification failed'), 'error', 'The signature verification failed'],
    ['a failure without text', new Error(''), 'error', t('settings.updates.serverUnreachable')],
  ])('a manual check finding %s', async (_name, answer, status, line) => {
    useSettingsStore.setState({ dismissedUpdateVersion: '2.8.0' });
    let settle: (v: unknown) => void = () => {};
    backend({ check_for_update: () => new Promise((resolve, reject) => (settle = (v) => (v instanceof Error ? reject(v.message) : resolve(v)))) });
    await show(<UpdatePanel />);
    fireEvent.click(q('[data-update-check]')!);
    expect(panelStatus()).toBe('checking');
    expect(q<HTMLButtonElement>('[data-update-check]')!.disabled).toBe(true);
    await act(async () => settle(answer));
    expect(panelStatus()).toBe(status);
    if (line !== null) expect(q('[data-update-line]')!.textContent).toBe(line);
    if (status === 'available') {
      // Found by hand: the earlier dismissal no longer holds and the status bar learns of it.
      expect(useSettingsStore.getState().dismissedUpdateVersion).toBeNull();
      expect(useAppStore.getState().pendingUpdate).toEqual({ version: '2.8.0', body: 'Notes' });
    } else {
      expect(useSettingsStore.getState().dismissedUpdateVersion).toBe('2.8.0');
    }
  });

  it('takes a release announced while it is idle', async () => {
    await show(<UpdatePanel />);
    expect(panelStatus()).toBe('idle');
    act(() => useAppStore.getState().setPendingUpdate({ version: '2.9.0', body: '' }));
    expect(panelStatus()).toBe('available');
    expect(q('[data-update-notes]')).toBeNull();
  });

  it.each([
    [0, 0, [], []],
    [1, 1, [t('app.close.message.one', { count: 1 })], [t('app.close.unpinnedLost.one', { count: 1 })]],
    [3, 2, [t('app.close.message.other', { count: 3 })], [t('app.close.unpinnedLost.other', { count: 2 })]],
  ])('the confirmation with %i agents and %i unpinned workspaces', async (agents, unpinned, agentLines, unpinnedLines) => {
    vi.mocked(collectLiveSessionIds).mockReturnValue(Array.from({ length: agents }, (_, i) => `s${i}`));
    vi.mocked(countUnpinnedWorkspaces).mockReturnValue(unpinned);
    useAppStore.setState({ pendingUpdate: { version: '2.8.0', body: '' } });
    await show(<UpdatePanel />);
    await openInstallCard();
    expect(screen.getByRole('dialog').textContent).toContain(t('settings.updates.confirmMessage', { version: '2.8.0' }));
    expect(Array.from(document.querySelectorAll('[data-confirm-agents]'), (e) => e.textContent)).toEqual(agentLines);
    expect(Array.from(document.querySelectorAll('[data-confirm-unpinned]'), (e) => e.textContent)).toEqual(unpinnedLines);
    fireEvent.click(q('[data-confirm-cancel]')!);
    expect(q('[data-update-confirm]')).toBeNull();
    expect(panelStatus()).toBe('available');
    expect(call.mock.calls.map(([cmd]) => cmd)).not.toContain('install_update');
  });

  it.each([
    ['finds nothing newer after all', null, 'restarting', t('settings.updates.restarting'), t('settings.updates.installedRestarting')],
    ['fails', new Error('Download request failed with status: 404 Not Found'), 'error', t('settings.updates.failed'), 'Download request failed with status: 404 Not Found'],
  ])('an install that %s tears the workspace down first', async (_name, answer, status, title, line) => {
    const order: string[] = [];
    vi.mocked(gracefulTeardown).mockImplementation(async () => void order.push('teardown'));
    backend({
      install_update: () => {
        order.push('install');
        return answer;
      },
    });
    useAppStore.setState({ pendingUpdate: { version: '2.8.0', body: '' } });
    await show(<UpdatePanel />);
    await openInstallCard();
    fireEvent.click(q('[data-confirm-install]')!);
    await waitFor(() => expect(panelStatus()).toBe(status));
    expect(order).toEqual(['teardown', 'install']);
    expect(q('[data-update-title]')!.textContent).toBe(title);
    expect(q('[data-update-line]')!.textContent).toBe(line);
    expect(q<HTMLButtonElement>('[data-update-check]')!.disabled).toBe(status === 'restarting');
  });

  // Windows 'quorvale-2' (two agents, one unpinned workspace, workspace "Other") and
  // 'quorvale-3' (idle) besides this one ('main': one agent, one unpinned workspace).
  it.each([
    {
      name: 'every window answers: its files are the back end\'s list, each shown in its own window',
      answering: ['quorvale-2', 'quorvale-3'],
      listed: [{ window: 'main', wsId: 'w1', rel: 'mine.ts' }, { window: 'quorvale-2', wsId: 'w2', rel: 'src/b.ts' }],
      files: ['mine.ts', 'src/b.ts'],
      agents: 3,
      silent: null,
    },
    {
      name: 'a window that does not answer is named after the wait, and what the back end holds of it is listed',
      answering: ['quorvale-3'],
      listed: [{ window: 'quorvale-2', wsId: 'w2', rel: 'src/b.ts' }],
      files: ['src/b.ts'],
      agents: 1,
      silent: 'quorvale-2',
    },
  ])('the install card waits for every window: $name', async ({ answering, listed, files, agents, silent }) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const shown: UnsavedFile[] = [];
    vi.mocked(collectLiveSessionIds).mockReturnValue(['s1']);
    vi.mocked(countUnpinnedWorkspaces).mockReturnValue(1);
    // A window answers once its own edits are kept: the list is read after that.
    let kept = false;
    const holdings = { 'quorvale-2': { agents: 2, unpinnedWorkspaces: 1, names: { w2: 'Other' } }, 'quorvale-3': { agents: 0, unpinnedWorkspaces: 0, names: {} } };
    const stops = await Promise.all(
      answering.map((w) => answerOtherWindows(async () => ((kept = true), holdings[w as keyof typeof holdings]), (f) => void (w === 'quorvale-2' && shown.push(f)), w)),
    );
    // This window answers no question of its own.
    stops.push(await answerOtherWindows(async () => ({ agents: 5, unpinnedWorkspaces: 5, names: {} }), () => {}, 'main'));
    backend({ 'plugin:window|get_all_windows': ['main', 'quorvale-2', 'quorvale-3'] });
    provideShellServices({ explorer: { unsavedEverywhere: async () => (kept || answering.length === 0 ? listed : []) } });
    try {
      useAppStore.setState({ pendingUpdate: { version: '2.8.0', body: '' } });
      await show(<UpdatePanel />);
      await act(async () => {
        fireEvent.click(q('[data-update-install]')!);
      });
      if (silent) {
        // Awaited: Install waits, and the card says so.
        expect(q('[data-confirm-awaiting]')!.textContent).toBe(t('settings.updates.awaitingWindows'));
        expect(q<HTMLButtonElement>('[data-confirm-install]')!.disabled).toBe(true);
        await act(async () => void vi.advanceTimersByTime(ANSWER_WAIT_MS));
      }
      await vi.waitFor(() => expect(q('[data-confirm-awaiting]')).toBeNull());
      expect(q<HTMLButtonElement>('[data-confirm-install]')!.disabled).toBe(false);
      expect(q('[data-confirm-silent]')?.textContent ?? null).toBe(silent && t('settings.updates.silentWindows', { windows: silent }));
      expect(Array.from(document.querySelectorAll('[data-unsaved-file]'), (e) => e.getAttribute('data-unsaved-file'))).toEqual(files);
      expect(q('[data-confirm-agents]')!.textContent).toBe(t(agents === 1 ? 'app.close.message.one' : 'app.close.message.other', { count: agents }));
      await act(async () => {
        fireEvent.click(q('[data-unsaved-file="src/b.ts"]')!);
      });
      expect(shown).toEqual(answering.includes('quorvale-2') ? [{ wsId: 'w2', rel: 'src/b.ts' }] : []);
      expect(q('[data-update-confirm]')).toBeNull();
      // The card asked once; its answers are no longer taken.
      expect(bus.handlers.get(ANSWER_EVENT)?.size ?? 0).toBe(0);
    } finally {
      for (const stop of stops) stop();
      resetShellServices();
      vi.useRealTimers();
    }
  });

  it('shows installing while the install runs', async () => {
    backend({ install_update: () => new Promise(() => {}) });
    useAppStore.setState({ pendingUpdate: { version: '2.8.0', body: '' } });
    await show(<UpdatePanel />);
    await openInstallCard();
    fireEvent.click(q('[data-confirm-install]')!);
    await waitFor(() => expect(panelStatus()).toBe('installing'));
    expect(q('[data-update-line]')!.textContent).toBe(t('settings.updates.downloading'));
    expect(q<HTMLButtonElement>('[data-update-check]')!.disabled).toBe(true);
  });
});

describe('UpdateIndicator', () => {
  it.each([['click'], ['Enter'], [' ']])('%j opens the updates section', (how) => {
    useAppStore.setState({ view: 'grid', settingsTab: null });
    render(<UpdateIndicator version="2.8.0" />);
    const el = q('[data-update-indicator]')!;
    expect(el.textContent).toBe(t('statusBar.updateAvailableVersion', { version: '2.8.0' }));
    expect(el.getAttribute('title')).toBe('Quorvale 2.8.0 is ready. Click to install from Settings');
    expect(el.tabIndex).toBe(0);
    if (how === 'click') fireEvent.click(el);
    else expect(fireEvent.keyDown(el, { key: how })).toBe(false);  // default prevented
    expect(useAppStore.getState().view).toBe('settings');
    expect(useAppStore.getState().settingsTab).toBe('updates');
  });
});

describe('AboutPanel', () => {
  it('opens the guide in the system browser and the changelog in the app', async () => {
    const openChangelog = vi.spyOn(useAppStore.getState(), 'openChangelog');
    await show(<AboutPanel />);
    expect(document.body.textContent).toContain(t('settings.about.tagline'));
    expect(q('[data-version-badge]')!.textContent).toMatch(/^v/);
    fireEvent.click(q('[data-about-guide]')!);
    expect(openUrl).toHaveBeenCalledWith(GUIDE_URL);
    fireEvent.click(q('[data-about-changelog]')!);
    expect(openChangelog).toHaveBeenCalledWith();
  });
});
