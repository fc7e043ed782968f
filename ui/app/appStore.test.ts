import { invoke, isDesktopHost } from '../bridge/core';
import { agentPresets, FILES_PRESET, presetMap, type AgentPreset } from '../agents/presets';
import { appendToSessionBuffer, getSessionBuffer, resetPtyBridgeForTests } from '../terminal/ptyBridge';
import {
  buildInitialFromPinned,
  cellsFromCounts,
  computeInitialState,
  createAppStore,
  folderName,
  nextAvailableColor,
  nextWorkspaceName,
  type GridCell,
} from './appStore';
import { HANDOVER_STORAGE_KEY, handedOverBrowsers, handedOverExplorer } from './handover';
import { PINNED_WORKSPACES_KEY, usePinnedWorkspacesStore, type PinnedWorkspace } from './pinnedWorkspaces';
import { PINNED_DIRS_KEY, usePinnedDirsStore } from './launch/pinnedDirs';
import { provideShellServices, resetShellServices } from './services';
import { SETTINGS_STORAGE_KEY, useSettingsStore } from './settingsStore';

vi.mock('../bridge/core', async () => (await import('./testBridge')).bridgeMock());

const invokeMock = vi.mocked(invoke);

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}
let calls: Call[];
let counter: number;
// Commands answered by the fake back end; anything else answers null.
let handlers: Record<string, (args: Record<string, unknown>) => unknown>;

const cmds = (name: string) => calls.filter((c) => c.cmd === name).map((c) => c.args);

beforeEach(() => {
  // Delayed focus and refit steps run only when a test advances the clock.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  localStorage.clear();
  resetPtyBridgeForTests();
  resetShellServices();
  usePinnedWorkspacesStore.setState({ pinned: [] });
  useSettingsStore.setState({ defaultCounts: { claude: 4 }, defaultCustomCommands: [], savedAgents: [] });
  vi.mocked(isDesktopHost).mockReturnValue(true);
  calls = [];
  counter = 0;
  handlers = {
    create_pty: () => `pty-${++counter}`,
    launch_agent: () => `agent-${++counter}`,
  };
  invokeMock.mockReset();
  invokeMock.mockImplementation((async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    const h = handlers[cmd];
    return h ? h(args) : null;
  }) as never);
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

const preset = (id: string): AgentPreset => presetMap[id] ?? (id === 'files' ? FILES_PRESET : agentPresets[0]);
const cellsOf = (...ids: string[]): GridCell[] => ids.map((id, cellIndex) => ({ cellIndex, preset: preset(id) }));

function storeWith(ids: string[], extra: Record<string, unknown> = {}) {
  const store = createAppStore();
  store.setState({ cells: cellsOf(...ids), gridSize: ids.length, ...extra });
  return store;
}

async function launched(ids: string[], extra: Record<string, unknown> = {}) {
  const store = storeWith(ids, { view: 'launch', ...extra });
  await store.getState().launch();
  return store;
}

describe('plain functions', () => {
  it.each([
    { used: [], expected: '#9d7dd4' },
    { used: ['#9d7dd4', '#6ac4e0'], expected: '#42c462' },
    { used: ['#123456', '#9d7dd4'], expected: '#6ac4e0' },
    // All eight used: the least used, the earlier on a tie.
    { used: ['#9d7dd4', '#6ac4e0', '#42c462', '#d465aa', '#c8c858', '#d4924e', '#c84444', '#5a6894', '#9d7dd4'], expected: '#6ac4e0' },
    { used: ['#9d7dd4', '#6ac4e0', '#42c462', '#d465aa', '#c8c858', '#d4924e', '#c84444', '#5a6894', '#9d7dd4', '#6ac4e0', '#42c462', '#ffffff'], expected: '#d465aa' },
  ])('nextAvailableColor with $used.length workspaces', ({ used, expected }) => {
    expect(nextAvailableColor(used.map((color) => ({ color })))).toBe(expected);
  });

  it.each([
    { names: ['Workspace 2', 'Workspace 7', 'Notes'], expected: 'Workspace 8' },
    { names: ['Notes', 'Workspace', 'Workspace 3b', 'workspace 4'], expected: 'Workspace 1' },
    { names: [], expected: 'Workspace 1' },
  ])('nextWorkspaceName of $names', ({ names, expected }) => {
    expect(nextWorkspaceName(names.map((name, i) => ({ id: `w${i}`, name, color: '#000000' })))).toBe(expected);
  });

  it('builds cells from counts in preset order, capped at 16, custom commands in turn, saved agents last', () => {
    const saved = [{ id: 'mine', name: 'mine tool', command: 'mine', color: '#112233', icon: '' }];
    const { gridSize, cells } = cellsFromCounts({ mine: 1, custom: 2, codex: 1, claude: 2 }, ['make', 'htop', 'unused'], saved);
    expect(gridSize).toBe(6);
    expect(cells.map((c) => [c.cellIndex, c.preset.id, c.preset.command])).toEqual([
      [0, 'claude', 'claude'],
      [1, 'claude', 'claude'],
      [2, 'codex', 'codex'],
      [3, 'custom', 'make'],
      [4, 'custom', 'htop'],
      [5, 'mine', 'mine'],
    ]);
    const big = cellsFromCounts({ claude: 10, codex: 10 }, [], []);
    expect(big.gridSize).toBe(16);
    expect(big.cells.filter((c) => c.preset.id === 'codex')).toHaveLength(6);
    expect(cellsFromCounts({ claude: 0 }, [], [])).toEqual({ gridSize: 1, cells: [{ cellIndex: 0, preset: agentPresets[0] }] });
  });

  it.each([
    ['C:\\work\\api\\', 'api'],
    ['/home/me/projects/site', 'site'],
    ['/', ''],
  ])('folderName(%s) is %s', (path, name) => {
    expect(folderName(path)).toBe(name);
  });
});

describe('initial state', () => {
  it('shows the welcome workspace unless the stored settings turn it off or pins exist', () => {
    expect(computeInitialState(null)).toMatchObject({ view: 'welcome', workspaces: [{ id: 'ws-1', name: 'Welcome', color: '#c8a414' }] });
    localStorage.setItem(SETTINGS_STORAGE_KEY, '{not json');
    expect(computeInitialState(null).view).toBe('welcome');
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ state: { showWelcomeOnStartup: false }, version: 0 }));
    const s = computeInitialState(null);
    expect(s).toMatchObject({ view: 'launch', gridSize: 4, workspaces: [{ id: 'ws-1', name: 'Workspace 1', color: '#9d7dd4' }] });
    expect(s.freeformColumns).toEqual([1, 1]);
  });

  it('opens the default folder at a start that restores no workspace, and only then', () => {
    localStorage.setItem(PINNED_DIRS_KEY, JSON.stringify({ state: { pins: [{ path: '/srv/site', label: 'site' }], defaultPath: '/srv/site' }, version: 0 }));
    usePinnedDirsStore.persist.rehydrate();
    expect(computeInitialState(null)).toMatchObject({ view: 'welcome', workingDirectory: '/srv/site' });
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ state: { showWelcomeOnStartup: false }, version: 0 }));
    expect(computeInitialState(null)).toMatchObject({ view: 'launch', workingDirectory: '/srv/site' });
    const pin = { id: 'p', name: 'p', color: '#6ac4e0', gridSize: 1, cells: [{ cellIndex: 0, preset: preset('terminal') }], workingDirectory: '/src/p', pinnedAt: 1, kind: 'grid' };
    localStorage.setItem(PINNED_WORKSPACES_KEY, JSON.stringify({ state: { pinned: [pin] }, version: 0 }));
    usePinnedWorkspacesStore.persist.rehydrate();
    expect(computeInitialState(null).workingDirectory).toBe('/src/p');
    usePinnedDirsStore.setState({ pins: [], defaultPath: '' });
  });

  it('restores pins in pinnedAt order with the first one active, dropping stored records it cannot restore', () => {
    const pin = (id: string, pinnedAt: number, kind = 'grid'): Record<string, unknown> => ({
      id,
      name: id,
      color: '#6ac4e0',
      gridSize: 2,
      cells: [
        { cellIndex: 0, preset: preset('terminal'), displayLabel: 'old' },
        { cellIndex: 1, preset: preset('codex') },
      ],
      workingDirectory: `/src/${id}`,
      pinnedAt,
      kind,
    });
    localStorage.setItem(
      PINNED_WORKSPACES_KEY,
      JSON.stringify({ state: { pinned: [pin('b', 5), pin('bp', 1, 'blueprint'), pin('a', 2), pin('st', 9, 'studio')] }, version: 0 }),
    );
    usePinnedWorkspacesStore.persist.rehydrate();
    const s = computeInitialState(null);
    expect(s.workspaces.map((w) => w.id)).toEqual(['a', 'b', 'st']);
    expect(s.workspaces.every((w) => w.pinned)).toBe(true);
    expect(s).toMatchObject({ activeWorkspaceId: 'a', view: 'launch', workingDirectory: '/src/a', gridSize: 2, sessions: {} });
    expect(s.cells[0]).not.toHaveProperty('displayLabel');
    expect(s.workspaceSnapshots.b).toMatchObject({ view: 'launch', gridSize: 2, workingDirectory: '/src/b' });
    expect(s.workspaceSnapshots.st).toMatchObject({ view: 'studio', gridSize: 4, studioNodes: [], studioNextZIndex: 1 });
    expect(buildInitialFromPinned([])).toBeUndefined();
  });

  it('takes a handed-over workspace once: the key is removed and its sessions are the running ones', () => {
    const tab = { id: 'ws-77', name: 'api', color: '#42c462', pinned: true };
    const snapshot = {
      view: 'grid',
      previousView: 'launch',
      gridSize: 2,
      cells: [{ cellIndex: 0, preset: preset('terminal'), displayLabel: 'x' }, { cellIndex: 1, preset: preset('claude') }],
      workingDirectory: '/src/api',
      sessions: { 0: 's-a', 1: 's-b' },
      lastFocusedCellIndex: 1,
      freeformColumns: [1.5, 0.5],
      freeformRows: [1],
    };
    localStorage.setItem(HANDOVER_STORAGE_KEY, JSON.stringify({ tab, snapshot }));
    usePinnedWorkspacesStore.setState({ pinned: [{ id: 'other', name: 'o', color: '#000000', gridSize: 1, cells: [], workingDirectory: '', pinnedAt: 0, kind: 'grid' }] });
    const s = createAppStore().getState();
    expect(localStorage.getItem(HANDOVER_STORAGE_KEY)).toBeNull();
    expect(s.workspaces).toEqual([tab]);
    expect(s).toMatchObject({ activeWorkspaceId: 'ws-77', view: 'grid', sessions: { 0: 's-a', 1: 's-b' }, workspaceSnapshots: {} });
    expect(s.freeformColumns).toEqual([1.5, 0.5]);
    expect(s.cells[0]).not.toHaveProperty('displayLabel');

    // A damaged document gives no hand-over, and is removed all the same.
    localStorage.setItem(HANDOVER_STORAGE_KEY, JSON.stringify({ tab, snapshot: { ...snapshot, cells: 'no' } }));
    const plain = createAppStore().getState();
    expect(localStorage.getItem(HANDOVER_STORAGE_KEY)).toBeNull();
    expect(plain.workspaces.map((w) => w.id)).toEqual(['other']);
  });
});

describe('workspaces', () => {
  it('adds numbered workspaces in the next free colour and parks the one it leaves', () => {
    const store = storeWith(['terminal'], { view: 'grid', sessions: { 0: 'pty-9' }, workingDirectory: '/w' });
    store.getState().addWorkspace();
    const s = store.getState();
    expect(s.workspaces.map((w) => [w.name, w.color])).toEqual([
      ['Welcome', '#c8a414'],
      ['Workspace 1', '#9d7dd4'],
    ]);
    expect(s.activeWorkspaceId).toMatch(/^ws-\d+$/);
    expect(s).toMatchObject({ view: 'launch', sessions: {}, workingDirectory: '', gridSize: 4 });
    expect(s.workspaceSnapshots['ws-1']).toMatchObject({ view: 'grid', sessions: { 0: 'pty-9' }, workingDirectory: '/w' });
    store.getState().addWorkspace();
    expect(store.getState().workspaces[2].name).toBe('Workspace 2');
  });

  it('opens a workspace whose unsaved files outlived its page anew, as a grid of its Files cell alone, shown; once', () => {
    const store = storeWith(['terminal'], { view: 'grid', sessions: { 0: 'pty-9' }, workingDirectory: '/w' });
    store.getState().reopenForUnsavedFiles('ws-7', '/proj');
    const s = store.getState();
    expect(s.workspaces.map((w) => [w.id, w.name])).toEqual([
      ['ws-1', 'Welcome'],
      ['ws-7', 'Workspace 1'],
    ]);
    expect(s).toMatchObject({ activeWorkspaceId: 'ws-7', view: 'grid', gridSize: 1, workingDirectory: '/proj' });
    expect(s.cells).toEqual([{ cellIndex: 0, preset: FILES_PRESET }]);
    expect(s.sessions[0]).toMatch(/^files-/);
    expect(s.workspaceSnapshots['ws-1']).toMatchObject({ view: 'grid', sessions: { 0: 'pty-9' } });
    // No session was started for it.
    expect(calls).toEqual([]);
    store.getState().reopenForUnsavedFiles('ws-7', '/other');
    expect(store.getState().workspaces).toHaveLength(2);
    expect(store.getState().workingDirectory).toBe('/proj');
    // A workspace running under that id is left alone.
    store.getState().reopenForUnsavedFiles('ws-1', '/other');
    expect(store.getState().workspaces).toHaveLength(2);
    expect(store.getState()).toMatchObject({ activeWorkspaceId: 'ws-7', workingDirectory: '/proj' });
  });

  it('takes over the first workspace of a start, which has the fixed id of the first one before it', () => {
    const store = createAppStore();
    expect(store.getState()).toMatchObject({ activeWorkspaceId: 'ws-1', view: 'welcome' });
    store.getState().reopenForUnsavedFiles('ws-1', '/proj');
    const s = store.getState();
    expect(s.workspaces.map((w) => [w.id, w.name])).toEqual([['ws-1', 'Workspace 1']]);
    expect(s).toMatchObject({ activeWorkspaceId: 'ws-1', view: 'grid', workingDirectory: '/proj', workspaceSnapshots: {} });
  });

  it('switches through snapshots: active id first, then the rest; settings parks the view under it', () => {
    const store = storeWith(['terminal', 'terminal'], { view: 'grid', sessions: { 0: 'a', 1: 'b' }, lastFocusedCellIndex: 1 });
    store.getState().openSettings();
    store.getState().addWorkspace();
    const second = store.getState().activeWorkspaceId;
    expect(store.getState().workspaceSnapshots['ws-1'].view).toBe('grid');
    store.getState().setWorkspaceAttention('ws-1', true);

    const seen: [string, number][] = [];
    const off = store.subscribe((s) => seen.push([s.activeWorkspaceId, s.cells.length]));
    store.getState().switchWorkspace('ws-1');
    off();
    expect(seen).toEqual([
      ['ws-1', 4],
      ['ws-1', 2],
    ]);
    const s = store.getState();
    expect(s).toMatchObject({ view: 'grid', previousView: 'grid', sessions: { 0: 'a', 1: 'b' }, focusCellIndex: null });
    expect(s.workspaceSnapshots['ws-1']).toBeUndefined();
    expect(s.workspaceSnapshots[second]).toBeDefined();
    expect(s.attentionWorkspaces.has('ws-1')).toBe(false);
    const refit = vi.fn();
    window.addEventListener('quorvale-refit', refit);
    vi.advanceTimersByTime(100);
    window.removeEventListener('quorvale-refit', refit);
    expect(store.getState().focusCellIndex).toBe(1);
    expect(refit).toHaveBeenCalledTimes(1);

    const before = store.getState();
    store.getState().switchWorkspace('ws-1');
    expect(store.getState()).toBe(before);
  });

  it('closes a workspace: browser views, task boards and sessions each end their own way; the neighbour takes over', async () => {
    const store = storeWith(['terminal', 'browser', 'kanban'], {
      view: 'grid',
      sessions: { 0: 'pty-a', 1: 'browser-1-1', 2: 'kanban-1-2' },
      studioNodes: [{ id: 'n1', sessionId: 'pty-studio' }],
    });
    store.getState().addWorkspace();
    store.getState().addWorkspace();
    const [a, b, c] = store.getState().workspaces.map((w) => w.id);
    store.getState().switchWorkspace(a);
    await store.getState().closeWorkspace(a);
    expect(cmds('close_pty').map((x) => x.sessionId).sort()).toEqual(['pty-a', 'pty-studio']);
    expect(cmds('close_browser_webview')).toEqual([{ id: 'browser-1-1' }]);
    expect(store.getState().workspaces.map((w) => w.id)).toEqual([b, c]);
    expect(store.getState().activeWorkspaceId).toBe(b);

    store.getState().switchWorkspace(c);
    await store.getState().closeWorkspace(c);
    expect(store.getState().activeWorkspaceId).toBe(b);
    await store.getState().closeWorkspace(b);
    expect(store.getState().workspaces.map((w) => w.id)).toEqual([b]);
  });

  it('a closed workspace leaves the list before its sessions have ended, which still end after it', async () => {
    const store = storeWith(['terminal', 'browser'], { view: 'grid', sessions: { 0: 'pty-a', 1: 'browser-1-1' } });
    store.getState().addWorkspace();
    const [a, b] = store.getState().workspaces.map((w) => w.id);
    store.getState().switchWorkspace(b);
    let endPty: () => void = () => {};
    handlers.close_pty = () => new Promise<null>((resolve) => (endPty = () => resolve(null)));
    const closing = store.getState().closeWorkspace(a);
    expect(store.getState().workspaces.map((w) => w.id)).toEqual([b]);
    expect(store.getState().workspaceSnapshots[a]).toBeUndefined();
    await vi.waitFor(() => expect(cmds('close_pty')).toEqual([{ sessionId: 'pty-a' }]));
    expect(cmds('close_browser_webview')).toEqual([{ id: 'browser-1-1' }]);
    let settled = false;
    void closing.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    endPty();
    await closing;
  });

  it("a kept grid's terminal measures its own workspace's cell, and a session of the shown one never starts at that size", async () => {
    const store = storeWith(['terminal', 'terminal', 'terminal', 'terminal'], { view: 'grid', terminalDims: { rows: 20, cols: 70 } });
    store.getState().addWorkspace();
    const [a, b] = store.getState().workspaces.map((w) => w.id);
    store.setState({ gridSize: 2 });
    expect(store.getState().activeWorkspaceId).toBe(b);
    store.getState().onCellMeasured(3, 11, 44, a);
    expect(store.getState().cellDims).toEqual({ [`${a}:4:3`]: { rows: 11, cols: 44 } });
    expect(store.getState().terminalDims).toEqual({ rows: 20, cols: 70 });
    store.getState().onCellMeasured(1, 30, 90, b);
    expect(store.getState().cellDims).toEqual({
      [`${a}:4:3`]: { rows: 11, cols: 44 },
      [`${b}:2:1`]: { rows: 30, cols: 90 },
      '2:1': { rows: 30, cols: 90 },
    });
    expect(store.getState().terminalDims).toEqual({ rows: 30, cols: 90 });
    // The shown workspace launches four cells: the fourth starts at the shown grid's size.
    store.setState({ view: 'launch', cells: cellsOf('terminal', 'terminal', 'terminal', 'terminal'), gridSize: 4 });
    await store.getState().launch();
    expect(cmds('create_pty').map((c) => [c.rows, c.cols])).toEqual([
      [30, 90],
      [30, 90],
      [30, 90],
      [30, 90],
    ]);
  });

  it('renames and reorders pinned workspaces through to their pins', () => {
    const store = storeWith(['terminal']);
    store.getState().addWorkspace();
    store.getState().addWorkspace();
    const ids = store.getState().workspaces.map((w) => w.id);
    store.getState().pinWorkspace(ids[0]);
    store.getState().pinWorkspace(ids[2]);
    store.getState().pinWorkspace(ids[2]);
    expect(usePinnedWorkspacesStore.getState().pinned.map((p) => p.id)).toEqual([ids[0], ids[2]]);
    store.getState().renameWorkspace(ids[2], 'docs');
    store.getState().reorderWorkspaces(2, 0);
    expect(store.getState().workspaces.map((w) => w.name)).toEqual(['docs', 'Welcome', 'Workspace 1']);
    const pins = Object.fromEntries(usePinnedWorkspacesStore.getState().pinned.map((p) => [p.id, p]));
    expect(pins[ids[2]]).toMatchObject({ name: 'docs', pinnedAt: 0 });
    expect(pins[ids[0]].pinnedAt).toBe(1);
    store.getState().unpinWorkspace(ids[0]);
    expect(usePinnedWorkspacesStore.getState().pinned.map((p) => p.id)).toEqual([ids[2]]);
    expect(store.getState().workspaces.find((w) => w.id === ids[0])?.pinned).toBe(false);
  });
});

describe('launch', () => {
  it('starts every cell at once in the folder, gives non-terminal cells their ids and names the workspace', async () => {
    const store = storeWith(['terminal', 'claude', 'browser', 'kanban', 'files'], {
      view: 'launch',
      workingDirectory: 'C:\\work\\api\\',
      cellDims: { '5:0': { rows: 30, cols: 100 } },
      terminalDims: { rows: 20, cols: 70 },
    });
    await store.getState().launch();
    expect(cmds('create_pty')).toEqual([{ shell: null, cwd: 'C:\\work\\api\\', rows: 30, cols: 100 }]);
    expect(cmds('launch_agent')).toEqual([
      { agentCommand: 'claude', cwd: 'C:\\work\\api\\', rows: 20, cols: 70, startupDelayMs: 4000 },
    ]);
    const s = store.getState();
    expect(s.view).toBe('grid');
    expect(s.sessions[0]).toBe('pty-1');
    expect(s.sessions[1]).toBe('agent-2');
    expect(s.sessions[2]).toMatch(/^browser-\d+-2$/);
    expect(s.sessions[3]).toMatch(/^kanban-\d+-3$/);
    expect(s.sessions[4]).toMatch(/^files-\d+-4$/);
    expect(s.cells[2].browserId).toMatch(/^[0-9a-f-]{36}$/);
    expect(s.workspaces[0].name).toBe('api');
    vi.advanceTimersByTime(100);
    expect(store.getState().focusCellIndex).toBe(0);

    // A relaunch ends the old sessions and keeps the browser cell's id.
    const browserId = s.cells[2].browserId;
    await store.getState().launch();
    expect(cmds('close_pty').map((x) => x.sessionId)).toEqual(expect.arrayContaining(['pty-1', 'agent-2']));
    expect(cmds('close_browser_webview')).toEqual([{ id: s.sessions[2] }]);
    expect(store.getState().cells[2].browserId).toBe(browserId);
  });

  it('without a folder starts in "." and leaves the name alone', async () => {
    const store = await launched(['terminal']);
    expect(cmds('create_pty')[0].cwd).toBe('.');
    expect(store.getState().workspaces[0].name).toBe('Welcome');
  });

  it('closes what it opened when one session fails, and forgets the sessions it ended', async () => {
    handlers.launch_agent = () => {
      throw 'no such program';
    };
    const store = storeWith(['terminal', 'terminal', 'codex'], { view: 'launch', sessions: { 0: 'old-1' } });
    const before = store.getState();
    await store.getState().launch();
    const s = store.getState();
    expect(cmds('close_pty').map((x) => x.sessionId).sort()).toEqual(['old-1', 'pty-1', 'pty-2']);
    expect(s.view).toBe('launch');
    expect(s.sessions).toEqual({});
    expect(s.cells).toBe(before.cells);
    expect(s.workspaces).toBe(before.workspaces);
  });

  it('resumes each conversation in one cell only, and marks fresh starts', async () => {
    const claimedSeen: string[][] = [];
    const expectResume = vi.fn();
    provideShellServices({
      conversations: {
        validateConversation: async (_p, id, _w, _i, _f, claimed) => {
          claimedSeen.push([...claimed]);
          if (id && !claimed.has(id)) return { valid: true, conversationId: id };
          return { valid: false, conversationId: null };
        },
        expectResume,
      },
    });
    const cells = cellsOf('claude', 'claude', 'aider');
    cells[0].conversationId = 'c-1';
    cells[1].conversationId = 'c-1';
    cells[2].conversationId = 'c-9';
    const store = storeWith([], { cells, gridSize: 3, view: 'launch' });
    await store.getState().launch(true);
    const lines = cmds('launch_agent').map((a) => a.agentCommand);
    expect(lines).toEqual(['claude --resume c-1', 'claude', 'aider']);
    expect(claimedSeen).toEqual([[], ['c-1']]);
    const s = store.getState();
    expect(s.restoreStatus).toEqual({ [s.sessions[0]]: 'resuming', [s.sessions[1]]: 'fresh' });
    expect(expectResume).toHaveBeenCalledWith(s.sessions[0], 'c-1');
  });

  it('falls back to the stored id when the check fails, still never twice', async () => {
    const cells = cellsOf('claude', 'claude');
    cells[0].conversationId = 'c-1';
    cells[1].conversationId = 'c-1';
    const store = storeWith([], { cells, gridSize: 2, view: 'launch' });
    await store.getState().launch(true);
    expect(cmds('launch_agent').map((a) => a.agentCommand)).toEqual(['claude --resume c-1', 'claude']);
  });
});

describe('cells', () => {
  it('adds a cell with its session up to 16, resetting the tracks', async () => {
    const store = await launched(['terminal']);
    store.getState().setFreeformColumns([1.2]);
    await store.getState().addAgentToGrid(preset('terminal'));
    let s = store.getState();
    expect(s.cells.map((c) => c.cellIndex)).toEqual([0, 1]);
    expect(s.sessions[1]).toBe('pty-2');
    expect(s.freeformColumns).toEqual([1, 1]);

    await store.getState().addAgentToGrid();
    expect(cmds('launch_agent').at(-1)?.agentCommand).toBe('claude');

    store.setState({ cells: cellsOf(...Array(16).fill('terminal')), gridSize: 16 });
    const n = calls.length;
    await store.getState().addAgentToGrid();
    expect(calls.length).toBe(n);
    expect(store.getState().cells).toHaveLength(16);
  });

  it('leaves the grid unchanged when the new session fails', async () => {
    const store = await launched(['terminal']);
    handlers.create_pty = () => {
      throw 'spawn failed';
    };
    const before = store.getState();
    await store.getState().addAgentToGrid(preset('terminal'));
    expect(store.getState().cells).toBe(before.cells);
    expect(store.getState().sessions).toBe(before.sessions);
  });

  it('closing the middle cell renumbers the rest, keeps their sessions and registers their conversations again', async () => {
    const register = vi.fn();
    provideShellServices({ conversations: { register } });
    const store = await launched(['terminal', 'terminal', 'claude']);
    store.setState((s) => ({ cells: s.cells.map((c) => (c.cellIndex === 2 ? { ...c, conversationId: 'conv' } : c)) }));
    const last = store.getState().sessions[2];
    await store.getState().closeAgent(1);
    const s = store.getState();
    expect(cmds('close_pty').map((x) => x.sessionId)).toEqual(['pty-2']);
    expect(s.cells.map((c) => [c.cellIndex, c.preset.id])).toEqual([
      [0, 'terminal'],
      [1, 'claude'],
    ]);
    expect(s.sessions).toEqual({ 0: 'pty-1', 1: last });
    expect(s.gridSize).toBe(2);
    expect(register).toHaveBeenCalledWith(expect.objectContaining({ conversationId: 'conv', cellIndex: 1, source: 'reindex' }));
  });

  it('closing the last cell returns to the launch screen with the same cells; a browser cell closes its view', async () => {
    const store = await launched(['browser']);
    const id = store.getState().sessions[0];
    const cells = store.getState().cells;
    await store.getState().closeAgent(0);
    expect(cmds('close_browser_webview')).toEqual([{ id }]);
    expect(cmds('close_pty')).toEqual([]);
    expect(store.getState()).toMatchObject({ view: 'launch', sessions: {}, gridSize: 1 });
    expect(store.getState().cells).toBe(cells);
  });

  it('swaps two cells with their sessions; a missing entry moves as missing', () => {
    const store = storeWith(['terminal', 'claude', 'codex'], { sessions: { 0: 'a', 2: 'c' } });
    store.getState().swapCells(0, 1);
    expect(store.getState().cells.map((c) => [c.cellIndex, c.preset.id])).toEqual([
      [0, 'claude'],
      [1, 'terminal'],
      [2, 'codex'],
    ]);
    expect(store.getState().sessions).toEqual({ 1: 'a', 2: 'c' });
    const before = store.getState();
    store.getState().swapCells(2, 2);
    expect(store.getState()).toBe(before);
  });

  // The remembered focus must always name a cell that exists: Ctrl+arrows and the focus
  // restore start from it.
  it.each([
    // [what, last focused, action, expected last focused, focus requested]
    ['closing the focused middle cell hands the focus to the next', 1, ['close', 1], 1, 1],
    ['closing the focused last cell hands it to the previous', 3, ['close', 3], 2, 2],
    ['closing a cell before the focused one follows it to its new number', 3, ['close', 0], 2, null],
    ['closing a cell after the focused one leaves it', 1, ['close', 2], 1, null],
    ['no remembered focus stays none', null, ['close', 0], null, null],
    ['swapping the focused cell away follows it', 0, ['swap', 0, 3], 3, null],
    ['swapping another cell onto the focused one follows the focused cell', 2, ['swap', 1, 2], 1, null],
    ['swapping two other cells leaves it', 1, ['swap', 0, 3], 1, null],
  ] as const)('%s', async (_what, last, action, expected, requested) => {
    const store = await launched(['terminal', 'terminal', 'terminal', 'terminal']);
    store.setState({ lastFocusedCellIndex: last, focusCellIndex: null });
    if (action[0] === 'close') await store.getState().closeAgent(action[1]);
    else store.getState().swapCells(action[1], action[2]);
    const s = store.getState();
    expect(s.lastFocusedCellIndex).toBe(expected);
    if (expected !== null) expect(s.cells.some((c) => c.cellIndex === expected)).toBe(true);
    expect(s.focusCellIndex).toBe(requested);
  });

  it('labels cells trimmed and writes grid changes through to a pin; closing the last cell leaves the pin', async () => {
    const store = await launched(['terminal', 'terminal']);
    const id = store.getState().activeWorkspaceId;
    store.getState().pinWorkspace(id);
    store.getState().setCellLabel(1, '  build  ');
    expect(store.getState().cells[1].customLabel).toBe('build');
    expect(usePinnedWorkspacesStore.getState().pinned[0].cells[1].customLabel).toBe('build');
    store.getState().setCellLabel(1, '   ');
    expect(store.getState().cells[1]).not.toHaveProperty('customLabel');
    await store.getState().closeAgent(1);
    await store.getState().closeAgent(0);
    expect(usePinnedWorkspacesStore.getState().pinned[0]).toMatchObject({ gridSize: 1, kind: 'grid' });
  });
});

describe('detaching', () => {
  it('hands the workspace over with its running sessions, saving their scrollback first', async () => {
    const order: string[] = [];
    handlers.save_session_buffer = (a) => order.push(`save ${a.sessionId} ${a.data}`);
    handlers['plugin:webview|create_webview_window'] = (a) => {
      order.push(`window ${a.label}`);
      return null;
    };
    const store = await launched(['terminal', 'terminal'], { workingDirectory: '/src/api' });
    store.getState().pinWorkspace(store.getState().activeWorkspaceId);
    appendToSessionBuffer('pty-1', 'hello');
    store.getState().addWorkspace();
    const [first] = store.getState().workspaces;

    await store.getState().detachWorkspace(first.id);
    expect(order[0]).toBe('save pty-1 hello');
    expect(order[1]).toMatch(/^window quorvale-\d+$/);
    expect(getSessionBuffer('pty-1')).toBe('');
    expect(cmds('close_pty')).toEqual([]);
    expect(cmds('plugin:webview|create_webview_window')[0]).toMatchObject({ url: '/', decorations: false, width: 1400, height: 900, center: true });
    expect(store.getState().workspaces.map((w) => w.id)).not.toContain(first.id);
    expect(usePinnedWorkspacesStore.getState().pinned.map((p) => p.id)).toEqual([first.id]);

    const doc = JSON.parse(localStorage.getItem(HANDOVER_STORAGE_KEY)!);
    expect(doc.tab).toEqual({ id: first.id, name: 'api', color: first.color, pinned: true });
    expect(doc.snapshot).toMatchObject({ view: 'grid', gridSize: 2, workingDirectory: '/src/api', sessions: { 0: 'pty-1', 1: 'pty-2' } });

    // The new window starts on it, and its start-up relaunch keeps the handed-over sessions.
    const other = createAppStore();
    expect(localStorage.getItem(HANDOVER_STORAGE_KEY)).toBeNull();
    await other.getState().autoLaunchPinnedWorkspaces();
    expect(other.getState().sessions).toEqual({ 0: 'pty-1', 1: 'pty-2' });
    expect(cmds('close_pty')).toEqual([]);
  });

  it('hands a studio over with its canvas and its agents running, in a window with the app title', async () => {
    handlers['plugin:webview|create_webview_window'] = () => null;
    const store = storeWith(['terminal']);
    store.getState().openStudio();
    const id = store.getState().activeWorkspaceId;
    const box = { x: 0, y: 0, width: 10, height: 10 };
    store.setState({
      studioWorkingDirectory: '/w',
      studioNodes: [{ id: 'n1', sessionId: 'pty-7', preset: preset('claude'), ...box, zIndex: 1 }],
      studioBrowsers: [{ id: 'b1', url: 'https://a.test/', ...box, zIndex: 2 }],
    });
    await store.getState().detachWorkspace(id);
    expect(cmds('plugin:webview|create_webview_window')[0]).toMatchObject({ title: 'Quorvale', decorations: false });

    const other = createAppStore().getState();
    expect(other).toMatchObject({ activeWorkspaceId: id, view: 'studio', studioWorkingDirectory: '/w' });
    expect(other.studioNodes.map((n) => [n.id, n.sessionId])).toEqual([['n1', 'pty-7']]);
    expect(other.studioBrowsers.map((b) => [b.id, b.url])).toEqual([['b1', 'https://a.test/']]);
    expect(cmds('close_pty')).toEqual([]);
  });

  it('carries the open files and the tabs of each browser shown, and takes the files back when no window opens', async () => {
    const files = { root: '/proj', expanded: [], openRels: ['notes.md'], activeRel: 'notes.md', sidebarOpen: true, showHidden: false };
    const page = { tabs: [{ id: 'tab-0', url: 'file:///proj/page.html', title: 'page.html' }], activeTabId: 'tab-0' };
    const handOver = vi.fn(async () => files);
    const takeBack = vi.fn(async () => {});
    const browserTabsOf = vi.fn(async (prefixes: readonly string[]) => Object.fromEntries(prefixes.map((p) => [p, page])));
    provideShellServices({ explorer: { handOver, takeBack }, browserTabsOf });
    handlers['plugin:webview|create_webview_window'] = () => null;
    const store = await launched(['browser', 'terminal', 'files'], { workingDirectory: '/proj' });
    const id = store.getState().activeWorkspaceId;
    const browser = store.getState().cells[0].browserId ?? store.getState().sessions[0];

    await store.getState().detachWorkspace(id);
    // The open files go to the very window the page asks the host for.
    expect(handOver).toHaveBeenCalledWith(id, cmds('plugin:webview|create_webview_window')[0].label);
    expect(browserTabsOf).toHaveBeenCalledWith([browser]);
    expect(takeBack).not.toHaveBeenCalled();
    const doc = JSON.parse(localStorage.getItem(HANDOVER_STORAGE_KEY)!);
    expect(doc.explorer).toEqual(files);
    expect(doc.browsers).toEqual({ [browser]: page });

    const other = createAppStore();
    expect(other.getState().activeWorkspaceId).toBe(id);
    expect(handedOverExplorer()).toEqual({ [id]: files });
    expect(handedOverBrowsers()).toEqual({ [browser]: page });

    handlers['plugin:webview|create_webview_window'] = () => {
      throw 'no display';
    };
    await other.getState().detachWorkspace(id);
    expect(takeBack).toHaveBeenCalledWith(id, files);
    expect(other.getState().workspaces.map((w) => w.id)).toEqual([id]);
  });

  it('takes back the pinned workspaces of a window that closed, as a start would, once each', async () => {
    const store = storeWith(['terminal']);
    const grid: PinnedWorkspace = { id: 'g', name: 'api', color: '#6ac4e0', gridSize: 1, cells: [{ cellIndex: 0, preset: preset('terminal') }], workingDirectory: '/src/api', pinnedAt: 1, kind: 'grid' };
    const studio: PinnedWorkspace = { id: 's', name: 'Studio', color: '#42c462', gridSize: 4, cells: [], workingDirectory: '', pinnedAt: 2, kind: 'studio' };
    // The other window wrote the pins to storage; this window's list has not seen them.
    localStorage.setItem(PINNED_WORKSPACES_KEY, JSON.stringify({ state: { pinned: [grid, studio] }, version: 0 }));
    await store.getState().restorePinnedWorkspaces(['g', 's', 'g', 'unknown']);
    const s = store.getState();
    expect(s.workspaces.map((w) => [w.id, w.pinned === true])).toEqual([['ws-1', false], ['g', true], ['s', true]]);
    expect(s.activeWorkspaceId).toBe('ws-1');
    expect(s.workspaceSnapshots.g).toMatchObject({ view: 'grid', workingDirectory: '/src/api' });
    expect(Object.keys(s.workspaceSnapshots.g.sessions)).toHaveLength(1);
    expect(s.workspaceSnapshots.s.view).toBe('studio');
    await store.getState().restorePinnedWorkspaces(['g']);
    expect(store.getState().workspaces).toHaveLength(3);
  });

  it('leaves a numbered workspace behind when it detaches the only one, and takes it back when no window opens', async () => {
    handlers['plugin:webview|create_webview_window'] = () => null;
    const store = storeWith(['terminal']);
    store.getState().renameWorkspace('ws-1', 'Notes');
    await store.getState().detachWorkspace('ws-1');
    expect(store.getState().workspaces.map((w) => [w.name, w.color])).toEqual([['Workspace 2', '#9d7dd4']]);

    handlers['plugin:webview|create_webview_window'] = () => {
      throw 'no display';
    };
    const back = await launched(['terminal']);
    const id = back.getState().activeWorkspaceId;
    await back.getState().detachWorkspace(id);
    expect(back.getState().workspaces.map((w) => w.id)).toEqual([id]);
    expect(back.getState()).toMatchObject({ activeWorkspaceId: id, view: 'grid', sessions: { 0: 'pty-1' } });
    expect(localStorage.getItem(HANDOVER_STORAGE_KEY)).toBeNull();
  });
});

describe('pinned relaunch', () => {
  function pinRecord(id: string, ids: string[], pinnedAt: number, extra: Partial<PinnedWorkspace> = {}): PinnedWorkspace {
    return { id, name: id, color: '#6ac4e0', gridSize: ids.length, cells: cellsOf(...ids), workingDirectory: `/src/${id}`, pinnedAt, kind: 'grid', ...extra };
  }

  it('relaunches the active pin on its grid and every background pin into its snapshot', async () => {
    usePinnedWorkspacesStore.setState({ pinned: [pinRecord('a', ['terminal', 'terminal'], 1), pinRecord('b', ['terminal', 'kanban'], 2), pinRecord('c', [], 3)] });
    const store = createAppStore();
    await store.getState().autoLaunchPinnedWorkspaces();
    const s = store.getState();
    expect(s).toMatchObject({ activeWorkspaceId: 'a', view: 'grid', workingDirectory: '/src/a' });
    expect(Object.keys(s.sessions)).toHaveLength(2);
    expect(s.workspaceSnapshots.b).toMatchObject({ view: 'grid', gridSize: 2 });
    expect(s.workspaceSnapshots.b.sessions[1]).toMatch(/^kanban-/);
    expect(s.workspaceSnapshots.c.view).toBe('launch');
    expect(cmds('create_pty').map((a) => a.cwd).sort()).toEqual(['/src/a', '/src/a', '/src/b']);
  });
});

describe('session ids of a workspace', () => {
  it('lists grid, studio node and studio group sessions once each', () => {
    const store = storeWith(['terminal', 'terminal'], {
      sessions: { 0: 'a', 1: 'b' },
      studioNodes: [{ id: 'n', sessionId: 'c' }, { id: 'm', sessionId: null }],
      studioGroups: [{ id: 'g', cells: [{ sessionId: 'a' }, { sessionId: 'd' }] }],
    });
    expect(store.getState().getWorkspaceSessionIds('ws-1')).toEqual(['a', 'b', 'c', 'd']);
    expect(store.getState().getWorkspaceSessionIds('nope')).toEqual([]);
  });
});


