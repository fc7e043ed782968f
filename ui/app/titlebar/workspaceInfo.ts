// What a tab shows of its workspace beyond the record: its folder and how many agents run in it.
import { useAppStore, type AppState } from '../appStore';
import { workspaceAgentSessions } from '../agentSessions';

/** The workspace's working directory: the live one when active, else its snapshot's, else "". */
export function workingDirectoryOf(s: AppState, id: string): string {
  if (id === s.activeWorkspaceId) return s.workingDirectory;
  return s.workspaceSnapshots[id]?.workingDirectory ?? '';
}

/** The agents running in the workspace (its terminal sessions, grid and studio). */
export function sessionCountOf(s: AppState, id: string): number {
  return workspaceAgentSessions(s, id).length;
}

export function useWorkspaceInfo(id: string): { workingDirectory: string; sessionCount: number } {
  const workingDirectory = useAppStore((s) => workingDirectoryOf(s, id));
  const sessionCount = useAppStore((s) => sessionCountOf(s, id));
  return { workingDirectory, sessionCount };
}
