// How many agents run: the one count behind the status bar, a tab's close confirmation and the
// window's close confirmation. Agents are the terminal sessions (agents and shells) of the grid
// and the studio; browser, task-board and file cells are not.
import { sessionIdsOf, type AppState } from './appStore';
import { isTerminalSessionId } from './sessionControl';

type Workspaces = Pick<AppState, 'activeWorkspaceId' | 'workspaces' | 'workspaceSnapshots'> & Parameters<typeof sessionIdsOf>[0];

/** The agent sessions of one workspace: the live fields when it is active, else its snapshot's. */
export function workspaceAgentSessions(s: Workspaces, id: string): string[] {
  return sessionIdsOf(id === s.activeWorkspaceId ? s : s.workspaceSnapshots[id]).filter(isTerminalSessionId);
}

/** The agent sessions of every workspace of the window. */
export function windowAgentSessions(s: Workspaces): string[] {
  return Array.from(new Set(s.workspaces.flatMap((w) => workspaceAgentSessions(s, w.id))));
}
