// The shapes of the shell's store: workspace tabs, grid cells, parked workspaces, the state
// and the actions. Kept apart from the store so that the modules it is built from can name
// them without importing the store itself.
import type { AgentPreset } from '../agents/presets';
import type { StudioActions, StudioActiveNode, StudioFields, StudioLaunchState } from '../studio/types';

export type View = 'welcome' | 'launch' | 'grid' | 'studio' | 'settings' | 'forge';

export interface WorkspaceTab {
  id: string;
  name: string;
  color: string;
  pinned?: boolean;
}

export interface GridCell {
  cellIndex: number;
  preset: AgentPreset;
  conversationId?: string;
  customLabel?: string;
  browserId?: string;
  /** Older stored data may carry it; dropped wherever cells are pinned, restored or handed over. */
  displayLabel?: string;
}

/** Cell index to session id (or the front-end id of a non-terminal cell). */
export type SessionMap = Record<number, string>;

export interface GridFields {
  view: View;
  previousView: View;
  gridSize: number;
  cells: GridCell[];
  workingDirectory: string;
  sessions: SessionMap;
  lastFocusedCellIndex: number | null;
  freeformColumns: number[];
  freeformRows: number[];
}

export type ActiveFields = GridFields & StudioFields;

/** A parked workspace. Snapshots made from pins hold only the first six grid fields. */
export type WorkspaceSnapshot = Pick<GridFields, 'view' | 'previousView' | 'gridSize' | 'cells' | 'workingDirectory' | 'sessions'> &
  Partial<Omit<ActiveFields, 'view' | 'previousView' | 'gridSize' | 'cells' | 'workingDirectory' | 'sessions'>>;

export type RestoreStatus = 'resuming' | 'fresh' | 'restored' | 'failed';

export interface UsageReading {
  percent: number;
  secondaryPercent: number | null;
  updatedAt: number;
  stale: boolean;
}

export interface PendingUpdate {
  version: string;
  body: string;
}

export interface AppData extends ActiveFields {
  workspaces: WorkspaceTab[];
  activeWorkspaceId: string;
  workspaceSnapshots: Record<string, WorkspaceSnapshot>;
  focusCellIndex: number | null;
  terminalDims: { rows: number; cols: number };
  // Measured cell sizes: "<workspace>:<grid size>:<cell>" for each grid, "<grid size>:<cell>" for the shown one's last.
  cellDims: Record<string, { rows: number; cols: number }>;
  attentionWorkspaces: Set<string>;
  restoreStatus: Record<string, RestoreStatus>;
  pendingUpdate: PendingUpdate | null;
  /** The workspace moving into a window of its own: its grid takes no input meanwhile. */
  movingWorkspaceId: string | null;
  settingsTab: string | null;
  showOnboarding: boolean;
  changelogEntries: unknown[] | null;
  changelogFrom: string | null;
  studioActiveNode: StudioActiveNode | null;
  studioLaunch: Record<string, StudioLaunchState>;
  usageData: Record<string, UsageReading>;
}

export interface AppActions extends StudioActions {
  openSettings(section?: string): void;
  closeSettings(): void;
  clearSettingsTab(): void;
  dismissWelcome(): void;
  openOnboarding(): void;
  closeOnboarding(): void;
  openChangelog(entries?: unknown[], fromVersion?: string): void;
  closeChangelog(): void;
  setPendingUpdate(update: PendingUpdate | null): void;
  addWorkspace(): void;
  /**
   * Opens workspace `id` anew as a grid of one Files cell on `folder` and shows it: the unsaved
   * files of a workspace that did not come back after its page ended are named and saved there.
   */
  reopenForUnsavedFiles(id: string, folder: string): void;
  switchWorkspace(id: string): void;
  closeWorkspace(id: string): Promise<void>;
  renameWorkspace(id: string, name: string): void;
  reorderWorkspaces(from: number, to: number): void;
  detachWorkspace(id: string): Promise<void>;
  pinWorkspace(id: string): void;
  unpinWorkspace(id: string): void;
  setWorkspaceAttention(id: string, flag: boolean): void;
  setCellsFromInventory(counts: Record<string, number>, customCommands?: string[]): void;
  setWorkingDirectory(dir: string): void;
  launch(resume?: boolean): Promise<void>;
  addAgentToGrid(preset?: AgentPreset): Promise<void>;
  closeAgent(cellIndex: number): Promise<void>;
  swapCells(from: number, to: number): void;
  setCellLabel(cellIndex: number, text: string): void;
  /** A terminal cell's first fit, from the grid of `workspaceId` (the active one when not given). */
  onCellMeasured(cellIndex: number, rows: number, cols: number, workspaceId?: string): void;
  setFreeformColumns(weights: number[]): void;
  setFreeformRows(weights: number[]): void;
  setLastFocusedCellIndex(index: number | null): void;
  setFocusCellIndex(index: number): void;
  clearFocusCellIndex(): void;
  getWorkspaceSessionIds(id: string): string[];
  setRestoreStatus(sessionId: string, status: RestoreStatus): void;
  clearRestoreStatus(sessionId: string): void;
  syncPinnedWorkspacesOnClose(): void;
  autoLaunchPinnedWorkspaces(): Promise<void>;
  hydratePinnedStudios(): Promise<void>;
  /** Takes back pinned workspaces whose own window closed: as a start would, from their pins. */
  restorePinnedWorkspaces(ids: readonly string[]): Promise<void>;
  openStudio(): void;
  setCellConversationId(sessionId: string, conversationId: string): void;
  clearCellConversationId(sessionId: string): void;
  setUsageData(providerId: string, percent: number, secondaryPercent?: number | null): void;
  markUsageStale(providerId: string): void;
}

export type AppState = AppData & AppActions;
