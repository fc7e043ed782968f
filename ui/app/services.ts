// What the shell uses of the features around it: the agents' conversation registry and resume
// checks, the file explorer, the studio canvas and the cell kinds other than terminals. Each
// feature hands its implementation in with `provideShellServices` when its module loads; until
// then the shell runs on the neutral stand-ins below (no resume checks, no registry, no
// explorer state, no stored studios).

import { CHANGELOG } from './releaseNotes/changelog';
import type { ComponentType } from 'react';
import type { HandedOverTabs, RestoreSnapshot } from './handover';
import { invoke, isDesktopHost } from '../bridge/core';

export interface ConversationCheck {
  valid: boolean;
  conversationId: string | null;
  source?: string;
}

export interface ConversationEntry {
  conversationId: string;
  presetId: string;
  workspaceId: string;
  cellIndex: number;
  workingDirectory: string;
  detectedAt: number;
  source: string;
}

export interface ConversationServices {
  validateConversation(
    presetId: string,
    conversationId: string | null,
    workspaceId: string,
    cellIndex: number,
    folder: string,
    claimed: Set<string>,
  ): Promise<ConversationCheck>;
  expectResume(sessionId: string, conversationId: string): void;
  register(entry: ConversationEntry): void;
  removeEntriesForWorkspace(workspaceId: string): void;
  pruneStaleEntries(workspaceIds: Set<string>): void;
  load(): Promise<void>;
  saveNow(): Promise<void>;
}

/** An open file with unsaved changes: its workspace and its path inside the workspace's folder. */
export interface UnsavedFile {
  wsId: string;
  rel: string;
  /** Set for a file of another window: that window's label and the workspace's name there. */
  window?: string;
  workspace?: string;
}

export interface ExplorerServices {
  isSidebarOpen(workspaceId: string): boolean;
  setRoot(workspaceId: string, root: string): void;
  toggleSidebar(workspaceId: string): void;
  setSidebarOpen(workspaceId: string, open: boolean): void;
  disposeWorkspace(workspaceId: string): void;
  /** Whether a file is being dragged from the explorer, and the grid cell it is over. */
  isFileDragActive(): boolean;
  fileDragOverCell(): number | null;
  setOverCell(cellIndex: number | null): void;
  /** Subscribes to changes of the explorer's state; answers the unsubscribe function. */
  subscribe(listener: () => void): () => void;
  /** This window's unsaved files of these workspaces, once every pending edit is pushed and kept. */
  unsavedFiles(workspaceIds: readonly string[]): Promise<UnsavedFile[]>;
  /** Every window's unsaved files, once this window's pending edits are pushed and kept. */
  unsavedEverywhere(): Promise<{ window: string; wsId: string; rel: string }[]>;
  /** Makes the file the active tab of its workspace's Files cell. */
  showFile(workspaceId: string, rel: string): void;
  /** Hands the workspace's open files to the window `label` (their unsaved texts go along); answers the record the hand-over carries. */
  handOver(workspaceId: string, label: string): Promise<RestoreSnapshot | null>;
  /** Takes back what `handOver` gave, when no window took the workspace. */
  takeBack(workspaceId: string, explorer: RestoreSnapshot | null): Promise<void>;
  /**
   * The workspaces other than `present` whose unsaved texts outlived this window's previous page,
   * each with their folder; the Files cell of a grid on that folder opens them.
   */
  unsavedElsewhere(present: readonly string[]): Promise<{ wsId: string; root: string }[]>;
  /** What the grid draws beside its cells for a workspace (the sidebar, its handle and edge tab). */
  GridSide?: ComponentType<{ wsId: string }>;
  /** The label that follows a dragged explorer row; drawn once by the grid. */
  DragGhost?: ComponentType;
}

export interface StudioServices {
  savePinnedStudioSnapshot(workspaceId: string, snapshot: unknown): Promise<void>;
  loadPinnedStudioSnapshot(workspaceId: string): Promise<Record<string, unknown> | null>;
  deletePinnedStudioData(workspaceId: string): Promise<void>;
  consolidatePinnedStudioMedia<T>(workspaceId: string, snapshot: T): Promise<T>;
  /** Copies a local media file into a pinned studio's media folder; answers the copy's path. */
  copyStudioMedia(workspaceId: string, sourcePath: string): Promise<string>;
}

export interface CellComponentProps {
  cell: unknown;
  sessionId: string | undefined;
  wsId: string;
  cellIndex: number;
  isDragging: boolean;
  isDragOver: boolean;
  onTabMouseDown: (cellIndex: number) => void;
  onInitialFit?: (rows: number, cols: number) => void;
}

export interface ShellServices {
  conversations: ConversationServices;
  explorer: ExplorerServices;
  studio: StudioServices;
  /** Closes the child web view of a browser cell. */
  closeBrowserWebview(id: string): Promise<void>;
  /** Closes and forgets the views of the browsers with these label prefixes (their workspace moves out). */
  releaseBrowserViews(prefixes: readonly string[]): Promise<void>;
  /** The tabs of the grid browsers with these label prefixes, for those shown so far. */
  browserTabsOf(prefixes: readonly string[]): Promise<Record<string, HandedOverTabs>>;
  /** Cell views by preset type; "terminal" stands for every cell that runs a shell or agent. */
  cells: Partial<Record<'terminal' | 'browser' | 'kanban' | 'files', ComponentType<CellComponentProps>>>;
  /** Lazily loaded screens of the root view, by view name. */
  screens: Partial<Record<'welcome' | 'settings' | 'studio' | 'launch' | 'onboarding' | 'changelog', ComponentType>>;
  /** Toggles the forge panel (Ctrl+B in the forge view). */
  toggleForgePanel?: () => void;
  /** Every release-note entry, newest first. */
  releaseNotes: unknown[];
  /** Writes what features still hold unsaved (the task boards) before the window goes. */
  flushBeforeClose: () => Promise<void>;
}

const noConversations: ConversationServices = {
  validateConversation: () => Promise.reject(new Error('conversation checks are not available')),
  expectResume: () => {},
  register: () => {},
  removeEntriesForWorkspace: () => {},
  pruneStaleEntries: () => {},
  load: () => Promise.resolve(),
  saveNow: () => Promise.resolve(),
};

const noExplorer: ExplorerServices = {
  isSidebarOpen: () => false,
  setRoot: () => {},
  toggleSidebar: () => {},
  setSidebarOpen: () => {},
  disposeWorkspace: () => {},
  isFileDragActive: () => false,
  fileDragOverCell: () => null,
  setOverCell: () => {},
  subscribe: () => () => {},
  unsavedFiles: () => Promise.resolve([]),
  unsavedEverywhere: () => Promise.resolve([]),
  showFile: () => {},
  handOver: () => Promise.resolve(null),
  takeBack: () => Promise.resolve(),
  unsavedElsewhere: () => Promise.resolve([]),
};

const noStudio: StudioServices = {
  savePinnedStudioSnapshot: () => Promise.resolve(),
  loadPinnedStudioSnapshot: () => Promise.resolve(null),
  deletePinnedStudioData: () => Promise.resolve(),
  consolidatePinnedStudioMedia: (_id, snapshot) => Promise.resolve(snapshot),
  copyStudioMedia: (_id, sourcePath) => Promise.resolve(sourcePath),
};

async function closeBrowserWebview(id: string): Promise<void> {
  if (!isDesktopHost()) return;
  await invoke('close_browser_webview', { id });
}

function defaults(): ShellServices {
  return {
    conversations: noConversations,
    explorer: noExplorer,
    studio: noStudio,
    closeBrowserWebview,
    releaseBrowserViews: () => Promise.resolve(),
    browserTabsOf: () => Promise.resolve({}),
    cells: {},
    screens: {},
    releaseNotes: [...CHANGELOG],
    flushBeforeClose: () => Promise.resolve(),
  };
}

let current: ShellServices = defaults();
const listeners = new Set<() => void>();

/** The services in force. */
export function shellServices(): ShellServices {
  return current;
}

/** Hands in a feature's implementation; parts not given keep what they were. */
export function provideShellServices(part: {
  conversations?: Partial<ConversationServices>;
  explorer?: Partial<ExplorerServices>;
  studio?: Partial<StudioServices>;
  closeBrowserWebview?: (id: string) => Promise<void>;
  releaseBrowserViews?: (prefixes: readonly string[]) => Promise<void>;
  browserTabsOf?: (prefixes: readonly string[]) => Promise<Record<string, HandedOverTabs>>;
  cells?: ShellServices['cells'];
  screens?: ShellServices['screens'];
  toggleForgePanel?: () => void;
  releaseNotes?: unknown[];
  flushBeforeClose?: () => Promise<void>;
}): void {
  current = {
    conversations: { ...current.conversations, ...part.conversations },
    explorer: { ...current.explorer, ...part.explorer },
    studio: { ...current.studio, ...part.studio },
    closeBrowserWebview: part.closeBrowserWebview ?? current.closeBrowserWebview,
    releaseBrowserViews: part.releaseBrowserViews ?? current.releaseBrowserViews,
    browserTabsOf: part.browserTabsOf ?? current.browserTabsOf,
    cells: { ...current.cells, ...part.cells },
    screens: { ...current.screens, ...part.screens },
    toggleForgePanel: part.toggleForgePanel ?? current.toggleForgePanel,
    releaseNotes: part.releaseNotes ?? current.releaseNotes,
    flushBeforeClose: part.flushBeforeClose ?? current.flushBeforeClose,
  };
  for (const l of listeners) l();
}

/** Subscribes to changes of the services (a cell kind or screen handed in later). */
export function subscribeShellServices(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Back to the stand-ins; for tests. */
export function resetShellServices(): void {
  current = defaults();
  for (const l of listeners) l();
}
