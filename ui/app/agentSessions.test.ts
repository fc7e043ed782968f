import { createAppStore } from './appStore';
import { windowAgentSessions, workspaceAgentSessions } from './agentSessions';
import { collectLiveSessionIds } from './lifecycle';
import { sessionCountOf } from './titlebar/workspaceInfo';
import { useAppStore } from './appStore';
import { presetMap } from '../agents/presets';

vi.mock('../bridge/core', async () => (await import('./testBridge')).bridgeMock());

const node = (sessionId: string | null) => ({ id: `n-${sessionId}`, sessionId, preset: presetMap.claude, x: 0, y: 0, width: 480, height: 320, zIndex: 1 });

describe('agents running', () => {
  it.each([
    ['three terminals, a browser, a board and a file cell', { 0: 'a', 1: 'b', 2: 'c', 3: 'browser-1-3', 4: 'kanban-1-4', 5: 'files-1-5' }, [], ['a', 'b', 'c']],
    ['browser and board only', { 0: 'browser-1-0', 1: 'kanban-1-1' }, [], []],
    ['studio agents, one without a session yet, one also in the grid', { 0: 'a' }, [node('s1'), node(null), node('a')], ['a', 's1']],
  ])('%s', (_name, sessions, studioNodes, agents) => {
    const store = createAppStore();
    store.setState({ sessions, studioNodes });
    const s = store.getState();
    expect(workspaceAgentSessions(s, s.activeWorkspaceId)).toEqual(agents);
    expect(sessionCountOf(s, s.activeWorkspaceId)).toBe(agents.length);
  });

  it('counts the same way for a tab, a parked workspace and the whole window', () => {
    useAppStore.setState({
      workspaces: [
        { id: 'ws-1', name: 'a', color: '#fff' },
        { id: 'ws-2', name: 'b', color: '#fff' },
      ],
      activeWorkspaceId: 'ws-1',
      sessions: { 0: 'a', 1: 'browser-1-1' },
      studioNodes: [],
      workspaceSnapshots: {
        'ws-2': { view: 'grid', previousView: 'grid', gridSize: 3, cells: [], workingDirectory: '', sessions: { 0: 'b', 1: 'kanban-2-1', 2: 'c' } },
      },
    });
    const s = useAppStore.getState();
    expect(sessionCountOf(s, 'ws-2')).toBe(2);
    expect(windowAgentSessions(s)).toEqual(['a', 'b', 'c']);
    expect(collectLiveSessionIds()).toEqual(['a', 'b', 'c']);
  });
});
