import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, isDesktopHost } from '../bridge/core';
import { presetMap } from '../agents/presets';
import { createAppStore } from '../app/appStore';
import { usePinnedWorkspacesStore } from '../app/pinnedWorkspaces';
import { provideShellServices, resetShellServices } from '../app/services';
import { resetPtyBridgeForTests } from '../terminal/ptyBridge';
import { defaultPlacement, groupSize, studioId } from './studioSlice';
import type { StudioGroup, StudioNode } from './types';

vi.mock('../bridge/core', async () => (await import('../app/testBridge')).bridgeMock());

interface Call {
  cmd: string;
  args: Record<string, unknown>;
  at: number;
  endedAt?: number;
}
let calls: Call[];
let counter: number;
let handlers: Record<string, (args: Record<string, unknown>) => unknown>;
// Milliseconds a session start takes in the fake back end.
let startDelay: number;

const cmds = (name: string) => calls.filter((c) => c.cmd === name);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  localStorage.clear();
  resetPtyBridgeForTests();
  resetShellServices();
  usePinnedWorkspacesStore.setState({ pinned: [] });
  vi.mocked(isDesktopHost).mockReturnValue(true);
  calls = [];
  counter = 0;
  startDelay = 0;
  handlers = {
    create_pty: () => `pty-${++counter}`,
    launch_agent: () => `agent-${++counter}`,
  };
  vi.mocked(invoke).mockReset();
  vi.mocked(invoke).mockImplementation((async (cmd: string, args: Record<string, unknown> = {}) => {
    const call: Call = { cmd, args, at: Date.now() };
    calls.push(call);
    if ((cmd === 'launch_agent' || cmd === 'create_pty') && startDelay > 0) await new Promise((r) => setTimeout(r, startDelay));
    call.endedAt = Date.now();
    const h = handlers[cmd];
    return h ? h(args) : null;
  }) as never);
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

function studioStore(extra: Record<string, unknown> = {}) {
  const store = createAppStore();
  store.setState({ view: 'studio', ...extra });
  return store;
}

const claude = presetMap.claude;
const node = (id: string, extra: Partial<StudioNode> = {}): StudioNode => ({
  id,
  sessionId: null,
  preset: claude,
  x: 0,
  y: 0,
  width: 480,
  height: 320,
  zIndex: 1,
  ...extra,
});
const group = (id: string, sessions: (string | null)[], extra: Partial<StudioGroup> = {}): StudioGroup => ({
  id,
  name: 'G',
  x: 0,
  y: 0,
  width: 400,
  height: 400,
  zIndex: 2,
  gridSize: sessions.length,
  cells: sessions.map((sessionId) => ({ sessionId, preset: claude })),
  ...extra,
});

describe('records', () => {
  it('makes ids of prefix, time and up to four base-36 characters', () => {
    expect(studioId('tasklist')).toMatch(/^tasklist-\d+-[0-9a-z]{0,4}$/);
  });

  it.each([
    [1, 480, 400],
    [2, 560, 400],
    [4, 720, 500],
    [8, 1040, 600],
    [16, 1200, 600],
  ])('a group of %i is %i × %i', (n, width, height) => {
    expect(groupSize(n)).toEqual({ width, height });
  });

  it('places new items centred in the canvas area as the viewport shows it', () => {
    window.innerWidth = 1000;
    window.innerHeight = 880;
    expect(defaultPlacement({ x: 10, y: -20, zoom: 2 }, 300, 200)).toEqual({ x: 250 / 1 - 10 - 300, y: 200 + 20 - 200 });
    const store = studioStore();
    store.getState().addStudioNote();
    store.getState().addStudioTaskList(5, 6);
    const [note] = store.getState().studioNotes;
    expect(note).toMatchObject({ x: 500 - 100, y: 400 - 75, width: 220, height: 160, color: '#f1fa8c', text: '', zIndex: 1 });
    const [list] = store.getState().studioTaskLists;
    expect(list).toMatchObject({ x: 5, y: 6, width: 240, title: 'Tasks', zIndex: 2 });
    expect(list.items).toEqual([{ id: expect.stringMatching(/^item-/), text: '', done: false }]);
    expect(store.getState().studioNextZIndex).toBe(3);
  });

  it('keeps records it does not touch identical and ignores unknown ids', () => {
    const store = studioStore();
    store.getState().addStudioNote(0, 0);
    store.getState().addStudioNote(10, 10);
    store.getState().addStudioTaskList(0, 0);
    const [a, b] = store.getState().studioNotes;
    store.getState().updateStudioNote(b.id, { text: 'hi' });
    const after = store.getState().studioNotes;
    expect(after[0]).toBe(a);
    expect(after[1]).toEqual({ ...b, text: 'hi' });
    const lists = store.getState().studioTaskLists;
    store.getState().updateTaskItem(lists[0].id, 'item-nope', { done: true });
    store.getState().updateStudioNote('note-nope', { text: 'x' });
    expect(store.getState().studioTaskLists).toBe(lists);
    expect(store.getState().studioNotes).toBe(after);
  });

  it('raises: the top node changes nothing, notes always take a new value', () => {
    const store = studioStore({ studioNodes: [node('canvas-a', { zIndex: 4 })], studioNextZIndex: 5 });
    store.getState().bringStudioNodeToFront('canvas-a');
    store.getState().bringStudioNodeToFront('canvas-missing');
    expect(store.getState().studioNextZIndex).toBe(5);
    store.getState().bringStudioNoteToFront('note-missing');
    expect(store.getState().studioNextZIndex).toBe(6);
    store.getState().bringStudioNodeToFront('canvas-a');
    expect(store.getState().studioNodes[0].zIndex).toBe(6);
    expect(store.getState().studioNextZIndex).toBe(7);
  });
});

describe('sessions of added items', () => {
  it.each([
    ['terminal', 'create_pty', { shell: null, cwd: '.', rows: 24, cols: 80 }],
    ['claude', 'launch_agent', { agentCommand: 'claude', cwd: '.', rows: 24, cols: 80, startupDelayMs: 4000 }],
  ])('a %s node without a folder starts in "." at 24 × 80', async (id, cmd, args) => {
    const store = studioStore();
    await store.getState().addStudioNode(presetMap[id], 1, 2);
    expect(cmds(cmd).map((c) => c.args)).toEqual([args]);
    expect(store.getState().studioNodes).toEqual([
      expect.objectContaining({ sessionId: `${cmd === 'create_pty' ? 'pty' : 'agent'}-1`, x: 1, y: 2, width: 480, height: 320, zIndex: 1 }),
    ]);
  });

  it('a node whose start fails is not added and gets no invented id', async () => {
    handlers.launch_agent = () => {
      throw 'no shell';
    };
    const store = studioStore({ studioWorkingDirectory: '/w' });
    await store.getState().addStudioNode(claude);
    expect(store.getState().studioNodes).toEqual([]);
    expect(store.getState().studioNextZIndex).toBe(1);
  });

  it('a group of eight starts eight agents and is named and sized for them', async () => {
    const store = studioStore({ studioWorkingDirectory: '/w' });
    await store.getState().addStudioGroup(8, presetMap.codex);
    const starts = cmds('launch_agent');
    expect(starts).toHaveLength(8);
    for (const c of starts) expect(c.args).toMatchObject({ agentCommand: 'codex', cwd: '/w', rows: 24, cols: 80 });
    const [g] = store.getState().studioGroups;
    expect(g).toMatchObject({ name: 'Group (8)', width: 1040, height: 600, gridSize: 8 });
    expect(g.cells.map((c) => c.sessionId)).toEqual(starts.map((_, i) => `agent-${i + 1}`));
  });

  it('a group whose fifth start fails adds nothing and closes the four others', async () => {
    let n = 0;
    handlers.launch_agent = () => {
      n++;
      if (n === 5) throw 'failed';
      return `agent-${n}`;
    };
    const store = studioStore();
    await store.getState().addStudioGroup(6);
    expect(store.getState().studioGroups).toEqual([]);
    expect(cmds('close_pty').map((c) => c.args.sessionId).sort()).toEqual(['agent-1', 'agent-2', 'agent-3', 'agent-4', 'agent-6']);
  });

  it('cells: 16 refuse another, the last one closed removes the group and its marker', async () => {
    const full = group('group-full', Array.from({ length: 16 }, (_, i) => `s${i}`));
    const single = group('group-one', ['s-last']);
    const store = studioStore({ studioGroups: [full, single], studioActiveNode: { type: 'group', id: 'group-one' } });
    await store.getState().addStudioGroupCell('group-full', claude);
    expect(cmds('launch_agent')).toHaveLength(0);
    expect(store.getState().studioGroups[0]).toBe(full);
    await store.getState().addStudioGroupCell('group-one', presetMap.terminal);
    expect(store.getState().studioGroups[1]).toMatchObject({ gridSize: 2 });
    await store.getState().removeStudioGroupCell('group-one', 0);
    expect(store.getState().studioGroups[1].cells.map((c) => c.sessionId)).toEqual(['pty-1']);
    await store.getState().removeStudioGroupCell('group-one', 0);
    expect(store.getState().studioGroups.map((g) => g.id)).toEqual(['group-full']);
    expect(store.getState().studioActiveNode).toBeNull();
    expect(cmds('close_pty').map((c) => c.args.sessionId)).toEqual(['s-last', 'pty-1']);
  });

  it('removing a node closes its session and clears the marker only when it named the node', async () => {
    const store = studioStore({
      studioNodes: [node('canvas-a', { sessionId: 'sa' }), node('canvas-b', { sessionId: 'sb' })],
      studioActiveNode: { type: 'node', id: 'canvas-a' },
    });
    await store.getState().removeStudioNode('canvas-b');
    expect(store.getState().studioActiveNode).toEqual({ type: 'node', id: 'canvas-a' });
    await store.getState().removeStudioNode('canvas-a');
    expect(store.getState().studioActiveNode).toBeNull();
    expect(store.getState().studioNodes).toEqual([]);
    expect(cmds('close_pty').map((c) => c.args.sessionId)).toEqual(['sb', 'sa']);
  });
});

describe('relaunches', () => {
  it('relaunches nodes then cells one at a time, 1500 ms apart, all pending at once', async () => {
    startDelay = 200;
    const store = studioStore({
      studioNodes: [node('canvas-1'), node('canvas-2', { sessionId: 'live' }), node('canvas-3'), node('canvas-4')],
      studioGroups: [group('group-a', [null, 'x', null])],
      terminalDims: { rows: 40, cols: 120 },
    });
    const launches: Record<string, string>[] = [];
    store.subscribe((s, prev) => {
      if (s.studioLaunch !== prev.studioLaunch) launches.push({ ...s.studioLaunch });
    });
    const done = store.getState().relaunchAllStudioAgents();
    expect(launches[0]).toEqual({ 'canvas-1': 'pending', 'canvas-3': 'pending', 'canvas-4': 'pending', 'group-a:0': 'pending', 'group-a:2': 'pending' });
    await vi.runAllTimersAsync();
    await done;
    const starts = cmds('launch_agent');
    expect(starts).toHaveLength(5);
    for (const c of starts) expect(c.args).toMatchObject({ rows: 40, cols: 120 });
    for (let i = 1; i < starts.length; i++) expect(starts[i].at - starts[i - 1].endedAt!).toBeGreaterThanOrEqual(1500);
    const s = store.getState();
    expect(s.studioNodes.map((n) => n.sessionId)).toEqual(['agent-1', 'live', 'agent-2', 'agent-3']);
    expect(s.studioGroups[0].cells.map((c) => c.sessionId)).toEqual(['agent-4', 'x', 'agent-5']);
    expect(s.studioLaunch).toEqual({});
  });

  it('changes nothing when every item has a session', async () => {
    const store = studioStore({ studioNodes: [node('canvas-1', { sessionId: 's' })] });
    const before = store.getState();
    await store.getState().relaunchAllStudioAgents();
    expect(store.getState()).toBe(before);
  });

  it('a failed relaunch leaves "failed" and no session', async () => {
    handlers.launch_agent = () => {
      throw 'gone';
    };
    const store = studioStore({ studioNodes: [node('canvas-1')], studioGroups: [group('group-a', [null])] });
    await store.getState().relaunchStudioNode('canvas-1');
    await store.getState().relaunchStudioGroupCell('group-a', 0);
    expect(store.getState().studioLaunch).toEqual({ 'canvas-1': 'failed', 'group-a:0': 'failed' });
    expect(store.getState().studioNodes[0].sessionId).toBeNull();
    expect(store.getState().studioGroups[0].cells[0].sessionId).toBeNull();
  });

  it('resumes through the conversation check with the claims of the other items', async () => {
    const validate = vi.fn(async (..._args: unknown[]) => ({ valid: true, conversationId: 'conv-new', source: 'cached' }));
    const expectResume = vi.fn();
    provideShellServices({ conversations: { validateConversation: validate as never, expectResume } });
    const store = studioStore({
      activeWorkspaceId: 'ws-s',
      studioWorkingDirectory: '/p',
      studioNodes: [node('canvas-1', { conversationId: 'conv-own' }), node('canvas-2', { sessionId: 's2', conversationId: 'conv-other' })],
      studioGroups: [
        {
          ...group('group-a', [null, 's4']),
          cells: [
            { sessionId: null, preset: claude, conversationId: 'conv-cell' },
            { sessionId: 's4', preset: presetMap.codex, conversationId: 'conv-codex' },
          ],
        },
      ],
    });
    await store.getState().relaunchStudioNode('canvas-1');
    expect(validate).toHaveBeenCalledWith('claude', 'conv-own', 'ws-s', -1, '/p', new Set(['conv-other', 'conv-cell', 'conv-codex']));
    expect(cmds('launch_agent')[0].args.agentCommand).toBe('claude --resume conv-new');
    expect(store.getState().studioNodes[0]).toMatchObject({ sessionId: 'agent-1', conversationId: 'conv-new' });
    expect(store.getState().restoreStatus['agent-1']).toBe('resuming');
    expect(expectResume).toHaveBeenCalledWith('agent-1', 'conv-new');

    validate.mockResolvedValueOnce({ valid: false, conversationId: null, source: '' } as never);
    await store.getState().relaunchStudioGroupCell('group-a', 0);
    expect(validate).toHaveBeenLastCalledWith('claude', 'conv-cell', 'ws-s', 0, '/p', new Set(['conv-new', 'conv-other', 'conv-codex']));
    expect(store.getState().studioGroups[0].cells[0]).toMatchObject({ sessionId: 'agent-2', conversationId: null });
    expect(store.getState().restoreStatus['agent-2']).toBe('fresh');
  });

  it('a relaunch already under way is not started twice', async () => {
    startDelay = 100;
    const store = studioStore({ studioNodes: [node('canvas-1')] });
    const a = store.getState().relaunchStudioNode('canvas-1');
    const b = store.getState().relaunchStudioNode('canvas-1');
    await vi.runAllTimersAsync();
    await Promise.all([a, b]);
    expect(cmds('launch_agent')).toHaveLength(1);
  });
});
