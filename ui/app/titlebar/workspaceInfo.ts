// What a tab shows of its workspace beyond the record: its folder and how many sessions it holds.
import { useAppStore, type AppState } from '../appStore';

/** The workspace's working directory: the live one when active, else its snapshot's, else "". */
export function workingDirectoryOf(s: AppState, id: string): string {
  if (id === s.activeWorkspaceId) return s.workingDirectory;
  return s.workspaceSnapshots[id]?.workingDirectory ?? '';
}

/** Entries of the workspace's session map; every cell kind counts. */
export function sessionCountOf(s: AppState, id: string): number {
  const sessions = id === s.activeWorkspaceId ? s.sessions : s.workspaceSnapshots[id]?.sessions;
  return sessions ? Object.keys(sessions).length : 0;
}

export function useWorkspaceInfo(id: string): { workingDirectory: string; sessionCount: number } {
  const workingDirectory = useAppStore((s) => workingDirectoryOf(s, id));
  const sessionCount = useAppStore((s) => sessionCountOf(s, id));
  return { workingDirectory, sessionCount };
}
