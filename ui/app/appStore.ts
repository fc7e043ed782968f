// The one store of a window's shell: which screen it shows, its workspaces (the tabs), the
// active workspace's grid in top-level fields, every other workspace parked in a snapshot, and
// a few window-wide items (attention marks, resume outcomes, a waiting update).

import { create } from 'zustand';
import { agentPresets, FILES_PRESET, savedAgentToPreset, type AgentPreset, type SavedAgent } from '../agents/presets';
import { clearSessionBuffer, cleanupSession } from '../terminal/ptyBridge';
import { defaultTrackWeights } from './gridLayout';
import { focusAfterClose, focusAfterSwap } from './grid/cellFocus';
import { openHandoverWindow, readHandover, withdrawHandover, writeHandover, type Handover } from './handover';
import { findPin, isPinnedStudio, usePinnedWorkspacesStore, type PinKind, type PinnedWorkspace } from './pinnedWorkspaces';
import { usePinnedDirsStore } from './launch/pinnedDirs';
import { restoreSessionBuffersFromDisk, saveSessionBufferToDisk } from '../terminal/sessionBuffers';
import {
  cellKindOf,
  discardOpened,
  endSession,
  endSessions,
  frontEndCellId,
  openCellSession,
  randomId,
  startPostCommands,
  uniqueStamp,
  type StartedCell,
} from './sessionControl';
import { shownScreenHasFocus } from './screenFocus';
import { shellServices } from './services';
import { SETTINGS_STORAGE_KEY, useSettingsStore } from './settingsStore';
import { createStudioSlice, snapshotStudio } from '../studio/studioSlice';
import { emptyStudioFields, type StudioFields, type StudioNode } from '../studio/types';

export type {
  StudioActiveNode,
  StudioBrowser,
  StudioFields,
  StudioGroup,
  StudioGroupCell,
  StudioMediaItem,
  StudioNode,
  StudioNote,
  StudioTaskItem,
  StudioTaskList,
  StudioViewport,
} from '../studio/types';
export { emptyStudioFields };

import type {
  ActiveFields,
  AppActions,
  AppData,
  AppState,
  GridCell,
  GridFields,
  PendingUpdate,
  RestoreStatus,
  SessionMap,
  UsageReading,
  View,
  WorkspaceSnapshot,
  WorkspaceTab,
} from './appTypes';

export type {
  ActiveFields,
  AppActions,
  AppData,
  AppState,
  GridCell,
  GridFields,
  PendingUpdate,
  RestoreStatus,
  SessionMap,
  UsageReading,
  View,
  WorkspaceSnapshot,
  WorkspaceTab,
};

// ---- constants and plain functions ---------------------------------------------------------------

export const WORKSPACE_COLORS: readonly string[] = [
  '#9d7dd4',
  '#6ac4e0',
  '#42c462',
  '#d465aa',
  '#c8c858',
  '#d4924e',
  '#c84444',
  '#5a6894',
];

export const GRID_SIZES: readonly number[] = Array.from({ length: 16 }, (_, i) => i + 1);
export const MAX_CELLS = 16;
const REFIT_DELAY_MS = 100;
const STUDIO_RELAUNCH_DELAY_MS = 50;
const FIRST_WORKSPACE: WorkspaceTab = { id: 'ws-1', name: 'Workspace 1', color: '#9d7dd4' };
const WELCOME_WORKSPACE: WorkspaceTab = { id: 'ws-1', name: 'Welcome', color: '#c8a414' };
const DEFAULT_DIMS = { rows: 24, cols: 80 };

export function nextAvailableColor(workspaces: readonly { color: string }[]): string {
  const counts = new Map<string, number>(WORKSPACE_COLORS.map((c) => [c, 0]));
  for (const w of workspaces) if (counts.has(w.color)) counts.set(w.color, counts.get(w.color)! + 1);
  const unused = WORKSPACE_COLORS.find((c) => counts.get(c) === 0);
  if (unused) return unused;
  let best = WORKSPACE_COLORS[0];
  for (const c of WORKSPACE_COLORS) if (counts.get(c)! < counts.get(best)!) best = c;
  return best;
}

export function gridSizeForCount(n: number): number {
  for (const size of GRID_SIZES) if (size >= n) return size;
  return MAX_CELLS;
}

export function buildDefaultCells(n: number): GridCell[] {
  return Array.from({ length: n }, (_, i) => ({ cellIndex: i, preset: agentPresets[0] }));
}

/** Cells from counts per preset or saved-agent id, at most 16, one cell of the first preset when none. */
export function cellsFromCounts(
  counts: Readonly<Record<string, number>>,
  customCommands: readonly string[],
  savedAgents: readonly SavedAgent[],
): { gridSize: number; cells: GridCell[] } {
  const presets: AgentPreset[] = [];
  let nextCustom = 0;
  const countOf = (id: string) => {
    const n = counts[id];
    return typeof n === 'number' && Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
  };
  for (const preset of agentPresets) {
    for (let i = 0; i < countOf(preset.id); i++) {
      if (preset.id === 'custom') {
        const command = nextCustom < customCommands.length ? customCommands[nextCustom] : '';
        nextCustom++;
        presets.push({ ...preset, command });
      } else {
        presets.push(preset);
      }
    }
  }
  for (const agent of savedAgents) {
    const n = countOf(agent.id);
    if (n === 0) continue;
    const preset = savedAgentToPreset(agent);
    for (let i = 0; i < n; i++) presets.push(preset);
  }
  const kept = presets.slice(0, MAX_CELLS);
  if (kept.length === 0) return { gridSize: 1, cells: buildDefaultCells(1) };
  return { gridSize: gridSizeForCount(kept.length), cells: kept.map((preset, cellIndex) => ({ cellIndex, preset })) };
}

export function defaultLaunchState(): { gridSize: number; cells: GridCell[] } {
  const s = useSettingsStore.getState();
  return cellsFromCounts(s.defaultCounts ?? {}, s.defaultCustomCommands ?? [], (s.savedAgents ?? []) as SavedAgent[]);
}

const STUDIO_KEYS = Object.keys(emptyStudioFields()) as (keyof StudioFields)[];

/** The state of a new, empty workspace. */
export function freshDefaults(): ActiveFields {
  const { gridSize, cells } = defaultLaunchState();
  return {
    view: 'launch',
    previousView: 'launch',
    gridSize,
    cells,
    workingDirectory: '',
    sessions: {},
    lastFocusedCellIndex: null,
    ...defaultTrackWeights(gridSize),
    ...emptyStudioFields(),
  };
}

function stripLabel<T extends object>(item: T): Omit<T, 'displayLabel'> {
  const { displayLabel: _drop, ...rest } = item as T & { displayLabel?: unknown };
  return rest;
}

export function stripDetectedLabelsFromCells<T extends object>(cells: readonly T[]): Omit<T, 'displayLabel'>[] {
  return cells.map(stripLabel);
}

export function sanitizeSnapshot(snapshot: WorkspaceSnapshot): WorkspaceSnapshot {
  const out: WorkspaceSnapshot = { ...snapshot, cells: stripDetectedLabelsFromCells(snapshot.cells ?? []) as GridCell[] };
  if (snapshot.studioNodes) out.studioNodes = snapshot.studioNodes.map(stripLabel) as StudioNode[];
  if (snapshot.studioGroups) {
    out.studioGroups = snapshot.studioGroups.map((g) => ({ ...g, cells: (g.cells ?? []).map(stripLabel) }));
  }
  return out;
}

/** The active state as a snapshot; while the settings page is open its view is the one under it. */
function parkActive(s: AppData): WorkspaceSnapshot {
  const snap: WorkspaceSnapshot = {
    view: s.view === 'settings' ? s.previousView : s.view,
    previousView: s.previousView,
    gridSize: s.gridSize,
    cells: s.cells,
    workingDirectory: s.workingDirectory,
    sessions: s.sessions,
    lastFocusedCellIndex: s.lastFocusedCellIndex,
    freeformColumns: s.freeformColumns,
    freeformRows: s.freeformRows,
  };
  for (const k of STUDIO_KEYS) (snap as Record<string, unknown>)[k] = s[k];
  return snap;
}

/** The active fields a snapshot gives when it is loaded; what it lacks takes its fresh default. */
function activeFieldsFrom(snapshot: WorkspaceSnapshot | undefined): ActiveFields {
  if (!snapshot) return freshDefaults();
  const gridSize = snapshot.gridSize;
  const weights = defaultTrackWeights(gridSize);
  const out: ActiveFields = {
    ...emptyStudioFields(),
    view: snapshot.view,
    previousView: snapshot.previousView,
    gridSize,
    cells: snapshot.cells,
    workingDirectory: snapshot.workingDirectory,
    sessions: snapshot.sessions,
    lastFocusedCellIndex: snapshot.lastFocusedCellIndex ?? null,
    freeformColumns: snapshot.freeformColumns ?? weights.freeformColumns,
    freeformRows: snapshot.freeformRows ?? weights.freeformRows,
  };
  for (const k of STUDIO_KEYS) {
    const v = snapshot[k];
    if (v !== undefined) (out as unknown as Record<string, unknown>)[k] = v;
  }
  return out;
}

export function studioSnapshotFromActive(s: AppData): WorkspaceSnapshot {
  const snap = parkActive(s);
  return { ...snap, view: 'studio', previousView: 'launch', sessions: {} };
}

export { isPinnedStudio };

function sessionValues(sessions: SessionMap | undefined): string[] {
  return sessions ? Object.values(sessions).filter((v): v is string => typeof v === 'string') : [];
}

/** Session ids of the grid, the studio nodes and the studio group cells, first occurrence kept. */
export function sessionIdsOf(fields: Partial<ActiveFields> | undefined): string[] {
  if (!fields) return [];
  const ids = [...sessionValues(fields.sessions)];
  for (const n of fields.studioNodes ?? []) if (typeof n.sessionId === 'string' && n.sessionId) ids.push(n.sessionId);
  for (const g of fields.studioGroups ?? [])
    for (const c of g.cells ?? []) if (typeof c.sessionId === 'string' && c.sessionId) ids.push(c.sessionId);
  return Array.from(new Set(ids));
}

/** The label prefixes of a workspace's browsers: its browser cells and its canvas's browser nodes. */
function browserPrefixesOf(fields: Partial<ActiveFields>): string[] {
  const prefixes = (fields.studioBrowsers ?? []).map((b) => b.id);
  for (const c of fields.cells ?? []) {
    if (c.preset.type !== 'browser') continue;
    const prefix = c.browserId || fields.sessions?.[c.cellIndex];
    if (prefix) prefixes.push(prefix);
  }
  return prefixes;
}

/** The last non-empty segment of a folder path, backslashes counted as slashes. */
export function folderName(path: string): string {
  const parts = path.replace(/\\/g, '/').split('/').filter((p) => p !== '');
  return parts.length > 0 ? parts[parts.length - 1] : '';
}

const NUMBERED = /^Workspace (\d+)$/;

function highestWorkspaceNumber(workspaces: readonly WorkspaceTab[]): number {
  let max = 0;
  for (const w of workspaces) {
    const m = NUMBERED.exec(w.name);
    if (m) {
      const n = parseInt(m[1], 10);
      if (n > max) max = n;
    }
  }
  return max;
}

/** "Workspace " and one more than the highest positive number among names of exactly that form. */
export function nextWorkspaceName(workspaces: readonly WorkspaceTab[]): string {
  return `Workspace ${highestWorkspaceNumber(workspaces) + 1}`;
}

function renumber(cells: readonly GridCell[]): GridCell[] {
  return cells.map((c, i) => (c.cellIndex === i ? c : { ...c, cellIndex: i }));
}

function refitLater(): void {
  setTimeout(() => window.dispatchEvent(new Event('quorvale-refit')), REFIT_DELAY_MS);
}

// ---- initial state ---------------------------------------------------------------------------------

/** The welcome flag straight from the stored settings document; true when anything is missing. */
export function readSettingsFlag(): boolean {
  try {
    const text = window.localStorage.getItem(SETTINGS_STORAGE_KEY);
    if (text === null) return true;
    const doc = JSON.parse(text) as { state?: { showWelcomeOnStartup?: unknown } } | null;
    const v = doc?.state?.showWelcomeOnStartup;
    return typeof v === 'boolean' ? v : true;
  } catch {
    return true;
  }
}

function pinSnapshot(pin: PinnedWorkspace): WorkspaceSnapshot {
  if (pin.kind === 'grid') {
    return {
      view: 'launch',
      previousView: 'launch',
      gridSize: pin.gridSize,
      cells: stripDetectedLabelsFromCells(pin.cells) as GridCell[],
      workingDirectory: pin.workingDirectory,
      sessions: {},
    };
  }
  const base = { view: pin.kind, previousView: 'launch' as View, gridSize: 4, cells: buildDefaultCells(4), workingDirectory: '', sessions: {} };
  return pin.kind === 'studio' ? { ...base, ...emptyStudioFields() } : base;
}

/** Tabs, snapshots and active fields of a window that starts from its pins; undefined without pins. */
export function buildInitialFromPinned(
  pins: readonly PinnedWorkspace[],
): { workspaces: WorkspaceTab[]; activeWorkspaceId: string; workspaceSnapshots: Record<string, WorkspaceSnapshot>; active: WorkspaceSnapshot } | undefined {
  if (pins.length === 0) return undefined;
  const sorted = pins
    .map((p, i) => ({ p, i }))
    .sort((a, b) => a.p.pinnedAt - b.p.pinnedAt || a.i - b.i)
    .map((x) => x.p);
  const workspaces = sorted.map((p) => ({ id: p.id, name: p.name, color: p.color, pinned: true }));
  const workspaceSnapshots: Record<string, WorkspaceSnapshot> = {};
  for (const p of sorted.slice(1)) workspaceSnapshots[p.id] = pinSnapshot(p);
  return { workspaces, activeWorkspaceId: sorted[0].id, workspaceSnapshots, active: pinSnapshot(sorted[0]) };
}

function shellDefaults(): Omit<AppData, keyof ActiveFields | 'workspaces' | 'activeWorkspaceId' | 'workspaceSnapshots'> {
  return {
    focusCellIndex: null,
    terminalDims: { ...DEFAULT_DIMS },
    cellDims: {},
    attentionWorkspaces: new Set(),
    restoreStatus: {},
    pendingUpdate: null,
    movingWorkspaceId: null,
    settingsTab: null,
    showOnboarding: false,
    changelogEntries: null,
    changelogFrom: null,
    studioActiveNode: null,
    studioLaunch: {},
    usageData: {},
  };
}

function fromSnapshot(tab: WorkspaceTab, snapshot: WorkspaceSnapshot, snapshots: Record<string, WorkspaceSnapshot>, workspaces: WorkspaceTab[]): AppData {
  const active = activeFieldsFrom(snapshot);
  return { ...shellDefaults(), ...active, workspaces, activeWorkspaceId: tab.id, workspaceSnapshots: snapshots };
}

/**
 * The ids of the terminal sessions among a snapshot's cells (other cells hold front-end ids) and
 * its canvas's agents.
 */
function terminalSessionIds(snapshot: WorkspaceSnapshot): string[] {
  const grid = snapshot.cells.filter((c) => !c.preset.type && snapshot.sessions[c.cellIndex]).map((c) => snapshot.sessions[c.cellIndex]);
  return [...grid, ...sessionIdsOf({ studioNodes: snapshot.studioNodes, studioGroups: snapshot.studioGroups })];
}

// The workspace this window took over from another one: it came with its running sessions and
// its canvas, so the start-up neither starts nor loads it again.
let handedOverId: string | null = null;

/** The state a window starts with: a handed-over workspace, else its pins, else the first workspace. */
export function computeInitialState(handover: Handover | null = readHandover()): AppData {
  if (handover) {
    const snap = sanitizeSnapshot(handover.snapshot);
    const lengthsFit = (list: unknown, n: number) => Array.isArray(list) && list.length === n;
    const weights = defaultTrackWeights(snap.gridSize);
    const active: WorkspaceSnapshot = {
      view: snap.view,
      previousView: snap.previousView,
      gridSize: snap.gridSize,
      cells: snap.cells,
      workingDirectory: snap.workingDirectory,
      sessions: snap.sessions,
      lastFocusedCellIndex: snap.lastFocusedCellIndex ?? null,
      freeformColumns: lengthsFit(snap.freeformColumns, weights.freeformColumns.length) ? snap.freeformColumns : weights.freeformColumns,
      freeformRows: lengthsFit(snap.freeformRows, weights.freeformRows.length) ? snap.freeformRows : weights.freeformRows,
    };
    for (const k of STUDIO_KEYS) if (snap[k] !== undefined) (active as Record<string, unknown>)[k] = snap[k];
    handedOverId = handover.tab.id;
    return fromSnapshot(handover.tab, active, {}, [handover.tab]);
  }
  const pinned = buildInitialFromPinned(usePinnedWorkspacesStore.getState().pinned);
  if (pinned) {
    const tab = pinned.workspaces[0];
    return fromSnapshot(tab, pinned.active, pinned.workspaceSnapshots, pinned.workspaces);
  }
  const welcome = readSettingsFlag();
  const tab = welcome ? { ...WELCOME_WORKSPACE } : { ...FIRST_WORKSPACE };
  // No workspace comes back: the default folder chosen at the first-run set-up opens.
  const state = fromSnapshot(tab, { ...freshDefaults(), workingDirectory: usePinnedDirsStore.getState().defaultPath }, {}, [tab]);
  if (welcome) {
    state.view = 'welcome';
    state.previousView = 'launch';
  }
  return state;
}

// ---- the store ---------------------------------------------------------------------------------------

type SetState = (partial: Partial<AppState> | ((s: AppState) => Partial<AppState>)) => void;
type GetState = () => AppState;

function updatePin(id: string, patch: Partial<Omit<PinnedWorkspace, 'id'>>): void {
  usePinnedWorkspacesStore.getState().updatePin(id, patch);
}

function isTabPinned(s: AppData, id: string): boolean {
  return s.workspaces.some((w) => w.id === id && w.pinned === true);
}

function pinGrid(s: AppData, id: string, fields: { gridSize: number; cells: GridCell[]; workingDirectory: string }): void {
  if (!isTabPinned(s, id)) return;
  updatePin(id, {
    gridSize: fields.gridSize,
    cells: stripDetectedLabelsFromCells(fields.cells),
    workingDirectory: fields.workingDirectory,
  });
}

/**
 * Applies a change to a workspace's grid wherever that workspace now lives: in the active
 * fields, or in its snapshot when the user switched away while the change was on its way.
 * Answers false when the workspace is gone.
 */
function applyToWorkspace(set: SetState, get: GetState, wsId: string, change: (fields: WorkspaceSnapshot) => Partial<ActiveFields>): boolean {
  const s = get();
  if (s.activeWorkspaceId === wsId) {
    set(change(parkActive(s)));
    return true;
  }
  const snap = s.workspaceSnapshots[wsId];
  if (snap) {
    set({ workspaceSnapshots: { ...s.workspaceSnapshots, [wsId]: { ...snap, ...change(snap) } as WorkspaceSnapshot } });
    return true;
  }
  return s.workspaces.some((w) => w.id === wsId);
}

/** Whether workspace `id` is one nothing was started in: not pinned, on the welcome or launch screen. */
export function isUnstarted(s: AppData, id: string): boolean {
  const tab = s.workspaces.find((w) => w.id === id);
  if (!tab || tab.pinned) return false;
  const view = s.activeWorkspaceId === id ? (s.view === 'settings' ? s.previousView : s.view) : s.workspaceSnapshots[id]?.view;
  return view === 'welcome' || view === 'launch';
}

function readFields(s: AppData, wsId: string): WorkspaceSnapshot | undefined {
  return s.activeWorkspaceId === wsId ? parkActive(s) : s.workspaceSnapshots[wsId];
}

interface GridStartPlan {
  workspaceId: string;
  cells: GridCell[];
  folder: string;
  resume: boolean;
  sizeFor: (cell: GridCell) => { rows: number; cols: number };
}

interface GridStartResult {
  sessions: SessionMap;
  cells: GridCell[];
  restore: Record<string, RestoreStatus>;
  /** The sessions that resume a conversation, and which. */
  resumes: [string, string][];
}

/**
 * Chooses the conversation each resumable cell resumes, one cell after another so that no two
 * cells claim the same one, then opens every cell's session at once. When any fails, the
 * sessions this start opened are closed and the promise rejects.
 */
async function startGrid(plan: GridStartPlan): Promise<GridStartResult> {
  const conversations = shellServices().conversations;
  const claimed = new Set<string>();
  const resumeIds = new Map<number, string>();
  const checkedWithoutId = new Set<number>();
  if (plan.resume) {
    for (const cell of plan.cells) {
      if (!cell.preset.supportsResume) {
        continue;
      }
      try {
        const answer = await conversations.validateConversation(
          cell.preset.id,
          cell.conversationId ?? null,
          plan.workspaceId,
          cell.cellIndex,
          plan.folder,
          claimed,
        );
        if (answer.valid && answer.conversationId && !claimed.has(answer.conversationId)) {
          resumeIds.set(cell.cellIndex, answer.conversationId);
          claimed.add(answer.conversationId);
        } else {
          checkedWithoutId.add(cell.cellIndex);
        }
      } catch {
        // The check failed: the cell's own id is used unchecked, but never twice in one launch.
        const own = cell.conversationId;
        if (own && !claimed.has(own)) {
          resumeIds.set(cell.cellIndex, own);
          claimed.add(own);
        }
      }
    }
  }

  const stamp = uniqueStamp();
  const results = await Promise.allSettled(
    plan.cells.map((cell) =>
      openCellSession(cell, plan.folder, plan.sizeFor(cell), stamp, resumeIds.get(cell.cellIndex) ?? null),
    ),
  );
  const opened = results.filter((r): r is PromiseFulfilledResult<StartedCell> => r.status === 'fulfilled').map((r) => r.value);
  if (opened.length !== results.length) {
    await discardOpened(opened);
    const failure = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    throw failure?.reason ?? new Error('a session could not be opened');
  }

  const sessions: SessionMap = {};
  const restore: Record<string, RestoreStatus> = {};
  const resumes: [string, string][] = [];
  const cells = plan.cells.map((cell, i) => {
    const started = (results[i] as PromiseFulfilledResult<StartedCell>).value;
    sessions[cell.cellIndex] = started.id;
    if (started.terminal) {
      startPostCommands(started.id, cell.preset);
      const resumeId = resumeIds.get(cell.cellIndex);
      if (resumeId) {
        restore[started.id] = 'resuming';
        resumes.push([started.id, resumeId]);
      }
      else if (checkedWithoutId.has(cell.cellIndex)) restore[started.id] = 'fresh';
    }
    return cellKindOf(cell.preset) === 'browser' && !cell.browserId ? { ...cell, browserId: randomId() } : cell;
  });
  return { sessions, cells, restore, resumes };
}

/**
 * Puts the started sessions' restore states in the store, then has their output judged: only
 * once the store knows which cell a session belongs to can a verdict reach that cell.
 */
function expectResumes(set: SetState, result: GridStartResult): void {
  set((cur) => ({ restoreStatus: { ...cur.restoreStatus, ...result.restore } }));
  for (const [sessionId, conversationId] of result.resumes) shellServices().conversations.expectResume(sessionId, conversationId);
}

/**
 * The size a cell's session starts with: what this workspace's grid measured for the cell, else
 * what the shown grid last measured for a cell of that place and grid size. A kept grid of
 * another workspace measures under its own track weights and records only under its own id.
 */
function cellSize(s: AppData, workspaceId: string, gridSize: number, cellIndex: number) {
  return s.cellDims[`${workspaceId}:${gridSize}:${cellIndex}`] ?? s.cellDims[`${gridSize}:${cellIndex}`] ?? s.terminalDims;
}

function sizeFromDims(s: AppData, workspaceId: string, gridSize: number) {
  return (cell: GridCell) => cellSize(s, workspaceId, gridSize, cell.cellIndex);
}

function makeStore(set: SetState, get: GetState): AppState {
  /** Loads a workspace's snapshot over the active fields (step two of a switch or a close). */
  const loadWorkspace = (id: string, snapshots: Record<string, WorkspaceSnapshot>) => {
    const snapshot = snapshots[id];
    const rest = { ...snapshots };
    delete rest[id];
    return { fields: activeFieldsFrom(snapshot), snapshots: rest };
  };

  /** Removes a workspace from the list; the neighbour takes its place when it was active. */
  const removeWorkspace = (id: string) => {
    const s = get();
    const index = s.workspaces.findIndex((w) => w.id === id);
    if (index < 0) return;
    const workspaces = s.workspaces.filter((w) => w.id !== id);
    const snapshots = { ...s.workspaceSnapshots };
    delete snapshots[id];
    const attention = new Set(s.attentionWorkspaces);
    attention.delete(id);
    if (s.activeWorkspaceId !== id) {
      set({ workspaces, workspaceSnapshots: snapshots, attentionWorkspaces: attention });
      return;
    }
    const next = workspaces[index] ?? workspaces[index - 1] ?? workspaces[0];
    const { fields, snapshots: rest } = loadWorkspace(next.id, snapshots);
    attention.delete(next.id);
    set({
      ...fields,
      workspaces,
      workspaceSnapshots: rest,
      attentionWorkspaces: attention,
      activeWorkspaceId: next.id,
      focusCellIndex: fields.view === 'grid' ? (fields.lastFocusedCellIndex ?? 0) : null,
    });
  };

  /**
   * Starts a parked pinned grid as a start does, resuming its conversations; null when there is
   * nothing to start (sessions running already, a studio or forge, no cells).
   */
  const startParkedPin = (id: string): Promise<unknown> | null => {
    const pin = findPin(id);
    const existing = get().workspaceSnapshots[id];
    if (existing && sessionValues(existing.sessions).length > 0) return null;
    let grid: WorkspaceSnapshot = existing ?? { view: 'launch', previousView: 'launch', gridSize: 4, cells: [], workingDirectory: '', sessions: {} };
    if (pin) {
      const cells = renumber(stripDetectedLabelsFromCells(pin.cells) as GridCell[]);
      grid = { ...grid, cells, gridSize: cells.length, workingDirectory: pin.workingDirectory };
    } else if (!existing) {
      return null;
    }
    if (pin?.kind === 'studio' || pin?.kind === 'forge' || grid.view === 'studio' || grid.view === 'forge' || grid.cells.length === 0) return null;
    const dims = get().terminalDims;
    const plan: GridStartPlan = {
      workspaceId: id,
      cells: grid.cells,
      folder: grid.workingDirectory || '.',
      resume: true,
      sizeFor: () => dims,
    };
    return startGrid(plan).then(
      (result) => {
        const gridSize = result.cells.length;
        const placed = applyToWorkspace(set, get, id, () => ({
          cells: result.cells,
          gridSize,
          workingDirectory: grid.workingDirectory,
          sessions: result.sessions,
          view: 'grid',
          ...defaultTrackWeights(gridSize),
        }));
        if (!placed) return endSessions(Object.values(result.sessions));
        expectResumes(set, result);
        return undefined;
      },
      () => {},
    );
  };

  /** Lays a pinned studio's stored canvas into its workspace; shown now, its agents start again. */
  const loadPinnedStudio = async (id: string): Promise<void> => {
    let loaded: Record<string, unknown> | null;
    try {
      loaded = await shellServices().studio.loadPinnedStudioSnapshot(id);
    } catch {
      return;
    }
    if (!loaded) return;
    const fields: Partial<StudioFields> = {};
    const empty = emptyStudioFields();
    for (const k of STUDIO_KEYS) (fields as Record<string, unknown>)[k] = loaded[k] ?? empty[k];
    const cur = get();
    if (cur.activeWorkspaceId === id) {
      set({ view: 'studio', ...fields });
      void get().relaunchAllStudioAgents();
    } else if (cur.workspaceSnapshots[id]) {
      set({
        workspaceSnapshots: {
          ...cur.workspaceSnapshots,
          [id]: { ...cur.workspaceSnapshots[id], ...fields, view: 'studio', sessions: {} },
        },
      });
    }
  };

  // A workspace moved in from another window: its sessions' scrollback, saved by that window,
  // is read back into this window's buffers at once, ahead of the output that follows.
  const handover = readHandover();
  if (handover) restoreSessionBuffersFromDisk(terminalSessionIds(handover.snapshot));

  return {
    ...computeInitialState(handover),
    ...createStudioSlice(set, get),

    openSettings: (section) => {
      const s = get();
      if (s.view === 'settings') {
        if (section) set({ settingsTab: section });
        return;
      }
      set({ previousView: s.view, view: 'settings', settingsTab: section ?? null });
    },
    closeSettings: () => set((s) => ({ view: s.previousView, settingsTab: null })),
    clearSettingsTab: () => set({ settingsTab: null }),
    dismissWelcome: () =>
      set((s) => ({
        view: 'launch',
        workspaces: s.workspaces.map((w) =>
          w.id === s.activeWorkspaceId && w.name === 'Welcome' ? { ...w, name: FIRST_WORKSPACE.name, color: FIRST_WORKSPACE.color } : w,
        ),
      })),
    openOnboarding: () => set({ showOnboarding: true }),
    closeOnboarding: () => set({ showOnboarding: false }),
    openChangelog: (entries, fromVersion) =>
      set({ changelogEntries: entries ?? shellServices().releaseNotes ?? [], changelogFrom: fromVersion ?? null }),
    closeChangelog: () => set({ changelogEntries: null, changelogFrom: null }),
    setPendingUpdate: (update) => set({ pendingUpdate: update }),

    addWorkspace: () => {
      const s = get();
      const tab: WorkspaceTab = { id: `ws-${uniqueStamp()}`, name: nextWorkspaceName(s.workspaces), color: nextAvailableColor(s.workspaces) };
      set({
        workspaceSnapshots: { ...s.workspaceSnapshots, [s.activeWorkspaceId]: parkActive(s) },
        workspaces: [...s.workspaces, tab],
        activeWorkspaceId: tab.id,
        focusCellIndex: null,
        ...freshDefaults(),
      });
    },

    reopenForUnsavedFiles: (id, folder) => {
      const s = get();
      const existing = s.workspaces.find((w) => w.id === id);
      // The first workspace of a start has a fixed id: nothing started in it yet, it is taken over.
      if (existing && !isUnstarted(s, id)) return;
      const others = s.workspaces.filter((w) => w.id !== id);
      const tab: WorkspaceTab = { id, name: nextWorkspaceName(others), color: existing?.color ?? nextAvailableColor(s.workspaces) };
      const snapshots = { ...s.workspaceSnapshots };
      if (s.activeWorkspaceId !== id) snapshots[s.activeWorkspaceId] = parkActive(s);
      delete snapshots[id];
      set({
        workspaceSnapshots: snapshots,
        workspaces: existing ? s.workspaces.map((w) => (w.id === id ? tab : w)) : [...s.workspaces, tab],
        activeWorkspaceId: id,
        focusCellIndex: null,
        ...freshDefaults(),
        view: 'grid',
        gridSize: 1,
        cells: [{ cellIndex: 0, preset: FILES_PRESET }],
        sessions: { 0: frontEndCellId('files', uniqueStamp(), 0) },
        workingDirectory: folder,
        ...defaultTrackWeights(1),
      });
    },

    switchWorkspace: (id) => {
      const s = get();
      if (id === s.activeWorkspaceId || !s.workspaces.some((w) => w.id === id)) return;
      const leaving = s.activeWorkspaceId;
      const parked = parkActive(s);
      const snapshots = { ...s.workspaceSnapshots, [leaving]: parked };
      const leavingTab = s.workspaces.find((w) => w.id === leaving);
      if (leavingTab?.pinned) {
        if (isPinnedStudio(leaving)) {
          shellServices().studio.savePinnedStudioSnapshot(leaving, studioSnapshotFromActive(s)).catch(() => {});
          updatePin(leaving, { name: leavingTab.name, color: leavingTab.color });
        } else {
          updatePin(leaving, {
            name: leavingTab.name,
            color: leavingTab.color,
            gridSize: parked.gridSize,
            cells: stripDetectedLabelsFromCells(parked.cells),
            workingDirectory: parked.workingDirectory,
          });
        }
      }
      const { fields, snapshots: rest } = loadWorkspace(id, snapshots);
      const attention = new Set(s.attentionWorkspaces);
      attention.delete(id);
      // Subscribers see the new active id before the new cells.
      set({ activeWorkspaceId: id, focusCellIndex: null, workingDirectory: fields.workingDirectory });
      set({ ...fields, workspaceSnapshots: rest, attentionWorkspaces: attention });
      if (fields.view === 'grid') {
        setTimeout(() => {
          if (get().activeWorkspaceId !== id) return;
          // A grid shown again has given the focus back to what had it; else its last terminal takes it.
          if (!shownScreenHasFocus()) set({ focusCellIndex: get().lastFocusedCellIndex ?? 0 });
          window.dispatchEvent(new Event('quorvale-refit'));
        }, REFIT_DELAY_MS);
      } else if (fields.view === 'studio') {
        setTimeout(() => {
          if (get().activeWorkspaceId === id) void get().relaunchAllStudioAgents();
        }, STUDIO_RELAUNCH_DELAY_MS);
      }
    },

    closeWorkspace: async (id) => {
      const s = get();
      if (s.workspaces.length <= 1) return;
      const tab = s.workspaces.find((w) => w.id === id);
      if (!tab) return;
      const services = shellServices();
      if (tab.pinned) {
        get().unpinWorkspace(id);
        services.conversations.removeEntriesForWorkspace(id);
      }
      // The workspace leaves the screen at once; its sessions and views end behind it, which
      // can take the back end a while (a process tree that ignores its hang-up).
      const ids = get().getWorkspaceSessionIds(id);
      removeWorkspace(id);
      try {
        services.explorer.disposeWorkspace(id);
      } catch {
        // Explorer state is advisory.
      }
      await endSessions(ids);
    },

    renameWorkspace: (id, name) => {
      set((s) => ({ workspaces: s.workspaces.map((w) => (w.id === id ? { ...w, name } : w)) }));
      if (isTabPinned(get(), id)) updatePin(id, { name });
    },

    reorderWorkspaces: (from, to) => {
      if (from === to) return;
      const s = get();
      if (from < 0 || from >= s.workspaces.length || to < 0 || to >= s.workspaces.length) return;
      const workspaces = s.workspaces.slice();
      const [moved] = workspaces.splice(from, 1);
      workspaces.splice(to, 0, moved);
      set({ workspaces });
      workspaces.forEach((w, i) => {
        if (w.pinned) updatePin(w.id, { pinnedAt: i });
      });
    },

    detachWorkspace: async (id) => {
      if (!get().workspaces.some((w) => w.id === id) || get().movingWorkspaceId !== null) return;
      // A key typed while the files are handed over would reach a tab already left behind.
      set({ movingWorkspaceId: id });
      try {
        // The new window reads what the sessions printed so far back from their files.
        await Promise.allSettled(get().getWorkspaceSessionIds(id).map((sid) => saveSessionBufferToDisk(sid)));
        const label = `quorvale-${uniqueStamp()}`;
        // The browsers' addresses and the open files go along; unsaved texts through the back end.
        const before = get();
        const fields = before.activeWorkspaceId === id ? before : before.workspaceSnapshots[id];
        const browsers = fields ? await shellServices().browserTabsOf(browserPrefixesOf(fields)).catch(() => ({})) : {};
        const explorer = await shellServices().explorer.handOver(id, label).catch((e) => {
          console.error('[detach] open files not handed over', e);
          return null;
        });

        const s = get();
        const index = s.workspaces.findIndex((w) => w.id === id);
        if (index < 0) {
          await shellServices().explorer.takeBack(id, explorer);
          return;
        }
        const tab = s.workspaces[index];
        const wasActive = s.activeWorkspaceId === id;
        const state: WorkspaceSnapshot = wasActive
          ? parkActive(s)
          : (s.workspaceSnapshots[id] ?? {
              view: 'launch',
              previousView: 'launch',
              gridSize: 4,
              cells: buildDefaultCells(4),
              workingDirectory: '',
              sessions: {},
            });
        for (const sid of sessionIdsOf(state)) {
          clearSessionBuffer(sid);
          cleanupSession(sid);
        }
        const weights = defaultTrackWeights(state.gridSize);
        const written = writeHandover({
          tab: { id: tab.id, name: tab.name, color: tab.color, ...(tab.pinned ? { pinned: true } : {}) },
          snapshot: sanitizeSnapshot({
            view: state.view,
            previousView: state.previousView,
            gridSize: state.gridSize,
            cells: state.cells,
            workingDirectory: state.workingDirectory,
            sessions: state.sessions,
            lastFocusedCellIndex: state.lastFocusedCellIndex ?? null,
            freeformColumns: state.freeformColumns ?? weights.freeformColumns,
            freeformRows: state.freeformRows ?? weights.freeformRows,
            ...(state.view === 'studio' ? snapshotStudio(state) : {}),
          }),
          ...(explorer ? { explorer } : {}),
          browsers,
        });

        let replacement: string | null = null;
        if (s.workspaces.length === 1) {
          const fresh: WorkspaceTab = {
            id: `ws-${uniqueStamp()}`,
            name: `Workspace ${Math.max(1, highestWorkspaceNumber(s.workspaces)) + 1}`,
            color: WORKSPACE_COLORS[0],
          };
          replacement = fresh.id;
          set({
            ...freshDefaults(),
            workspaces: [fresh],
            activeWorkspaceId: fresh.id,
            workspaceSnapshots: {},
            attentionWorkspaces: new Set(),
            focusCellIndex: null,
          });
        } else {
          removeWorkspace(id);
        }

        // The new window makes the views of the workspace's browsers anew, under the same labels.
        await shellServices().releaseBrowserViews(browserPrefixesOf(state));
        if (await openHandoverWindow(label)) return;
        // No window took the workspace: it comes back here instead of running on unseen.
        withdrawHandover(written);
        await shellServices().explorer.takeBack(id, explorer);
        const cur = get();
        const workspaces = cur.workspaces.slice();
        workspaces.splice(Math.min(index, workspaces.length), 0, tab);
        set({ workspaces, workspaceSnapshots: { ...cur.workspaceSnapshots, [id]: state } });
        if (wasActive) get().switchWorkspace(id);
        if (replacement !== null) {
          const r = get();
          const untouched = sessionIdsOf(r.workspaceSnapshots[replacement]).length === 0;
          if (untouched) removeWorkspace(replacement);
        }
      } finally {
        set({ movingWorkspaceId: null });
      }
    },

    pinWorkspace: (id) => {
      const s = get();
      const tab = s.workspaces.find((w) => w.id === id);
      if (!tab || tab.pinned) return;
      const isActive = s.activeWorkspaceId === id;
      const snap = isActive ? parkActive(s) : s.workspaceSnapshots[id];
      const view: View = snap ? snap.view : 'launch';
      const kind: PinKind = view === 'studio' ? 'studio' : view === 'forge' ? 'forge' : 'grid';
      set({ workspaces: s.workspaces.map((w) => (w.id === id ? { ...w, pinned: true } : w)) });
      if (kind === 'studio' && snap) {
        const studio = shellServices().studio;
        const studioSnap = isActive ? studioSnapshotFromActive(s) : snap;
        void (async () => {
          try {
            const gathered = await studio.consolidatePinnedStudioMedia(id, studioSnap);
            const media = gathered.studioMedia ?? [];
            const cur = get();
            if (cur.activeWorkspaceId === id) set({ studioMedia: media });
            else if (cur.workspaceSnapshots[id])
              set({ workspaceSnapshots: { ...cur.workspaceSnapshots, [id]: { ...cur.workspaceSnapshots[id], studioMedia: media } } });
            await studio.savePinnedStudioSnapshot(id, gathered);
          } catch {
            // The pin record stands regardless.
          }
        })();
      }
      const grid = kind === 'grid';
      usePinnedWorkspacesStore.getState().pin({
        id,
        name: tab.name,
        color: tab.color,
        gridSize: grid ? (snap?.gridSize ?? 4) : 4,
        cells: grid && snap ? stripDetectedLabelsFromCells(snap.cells) : [],
        workingDirectory: grid && snap ? snap.workingDirectory : '',
        pinnedAt: Date.now(),
        kind,
      });
    },

    unpinWorkspace: (id) => {
      const studio = isPinnedStudio(id);
      set((s) => ({ workspaces: s.workspaces.map((w) => (w.id === id ? { ...w, pinned: false } : w)) }));
      usePinnedWorkspacesStore.getState().unpin(id);
      if (studio) shellServices().studio.deletePinnedStudioData(id).catch(() => {});
    },

    setWorkspaceAttention: (id, flag) => {
      const s = get();
      if (s.attentionWorkspaces.has(id) === flag) return;
      const next = new Set(s.attentionWorkspaces);
      if (flag) next.add(id);
      else next.delete(id);
      set({ attentionWorkspaces: next });
    },

    setCellsFromInventory: (counts, customCommands = []) => {
      const saved = (useSettingsStore.getState().savedAgents ?? []) as SavedAgent[];
      const { gridSize, cells } = cellsFromCounts(counts, customCommands, saved);
      set({ gridSize, cells: stripDetectedLabelsFromCells(renumber(cells)) as GridCell[], ...defaultTrackWeights(gridSize) });
    },

    setWorkingDirectory: (dir) => set({ workingDirectory: dir }),

    launch: async (resume = false) => {
      const s = get();
      const wsId = s.activeWorkspaceId;
      const folder = s.workingDirectory || '.';
      // The grid's current sessions end now; their cells get new ones.
      void endSessions(sessionValues(s.sessions));
      let result: GridStartResult;
      try {
        result = await startGrid({ workspaceId: wsId, cells: s.cells, folder, resume, sizeFor: sizeFromDims(s, wsId, s.gridSize) });
      } catch {
        // Nothing is reported; the old sessions are gone, so the grid must not keep pointing at them.
        applyToWorkspace(set, get, wsId, () => ({ sessions: {} }));
        return;
      }
      const present = applyToWorkspace(set, get, wsId, () => ({ sessions: result.sessions, cells: result.cells, view: 'grid' }));
      if (!present) {
        // The workspace was closed meanwhile: nothing shows these sessions, so they end.
        await endSessions(Object.values(result.sessions));
        return;
      }
      expectResumes(set, result);
      setTimeout(() => {
        if (get().activeWorkspaceId !== wsId) return;
        set({ focusCellIndex: 0 });
        window.dispatchEvent(new Event('quorvale-refit'));
      }, REFIT_DELAY_MS);
      if (s.workingDirectory) {
        const name = folderName(s.workingDirectory);
        if (name) get().renameWorkspace(wsId, name);
      }
    },

    addAgentToGrid: async (preset) => {
      const s = get();
      if (s.cells.length >= MAX_CELLS) return;
      const wsId = s.activeWorkspaceId;
      const chosen = preset ?? agentPresets[0];
      const cellIndex = s.cells.length;
      const newSize = cellIndex + 1;
      const size = cellSize(s, wsId, newSize, cellIndex);
      let started: StartedCell;
      try {
        started = await openCellSession({ cellIndex, preset: chosen }, s.workingDirectory || '.', size, uniqueStamp(), null);
      } catch {
        return;
      }
      if (started.terminal) startPostCommands(started.id, chosen);
      const cell: GridCell = { cellIndex, preset: chosen };
      if (cellKindOf(chosen) === 'browser') cell.browserId = randomId();
      let placed = false;
      const present = applyToWorkspace(set, get, wsId, (f) => {
        if (f.cells.length >= MAX_CELLS) return {};
        placed = true;
        const cells = [...f.cells, { ...cell, cellIndex: f.cells.length }];
        const gridSize = cells.length;
        return { cells, gridSize, sessions: { ...f.sessions, [f.cells.length]: started.id }, ...defaultTrackWeights(gridSize) };
      });
      if (!present || !placed) {
        await endSession(started.id);
        return;
      }
      const f = readFields(get(), wsId);
      if (f) pinGrid(get(), wsId, f);
      if (get().activeWorkspaceId === wsId) refitLater();
    },

    closeAgent: async (cellIndex) => {
      const s = get();
      const wsId = s.activeWorkspaceId;
      const cell = s.cells.find((c) => c.cellIndex === cellIndex);
      if (!cell) return;
      const sessionId = s.sessions[cellIndex];
      if (sessionId) await endSession(sessionId);

      let emptied = false;
      let focusMoved = false;
      let reindexed: GridCell[] = [];
      let removed = false;
      applyToWorkspace(set, get, wsId, (f) => {
        // The cell may have moved or been relabelled meanwhile: find it by its session first.
        let pos = sessionId ? f.cells.findIndex((c) => f.sessions[c.cellIndex] === sessionId) : -1;
        if (pos < 0) pos = f.cells.indexOf(cell);
        if (pos < 0) return {};
        removed = true;
        const remaining = f.cells.filter((_, i) => i !== pos);
        if (remaining.length === 0) {
          emptied = true;
          return { view: 'launch', sessions: {} };
        }
        const sessions: SessionMap = {};
        const cells = remaining.map((c, i) => {
          const sid = f.sessions[c.cellIndex];
          if (sid !== undefined) sessions[i] = sid;
          return c.cellIndex === i ? c : { ...c, cellIndex: i };
        });
        reindexed = cells;
        // The remembered focus keeps naming a cell that exists: the closed cell's passes to the
        // next one, else the previous one.
        const lastPos = f.lastFocusedCellIndex == null ? null : f.cells.findIndex((c) => c.cellIndex === f.lastFocusedCellIndex);
        const focusPos = lastPos === null || lastPos < 0 ? null : focusAfterClose(lastPos, pos, cells.length);
        focusMoved = lastPos === pos;
        return {
          cells,
          sessions,
          gridSize: cells.length,
          ...defaultTrackWeights(cells.length),
          lastFocusedCellIndex: focusPos === null ? null : cells[focusPos].cellIndex,
        };
      });
      if (!removed || emptied) return;
      if (focusMoved && get().activeWorkspaceId === wsId && get().lastFocusedCellIndex !== null) {
        set({ focusCellIndex: get().lastFocusedCellIndex });
      }
      const cur = get();
      const f = readFields(cur, wsId);
      if (f) pinGrid(cur, wsId, f);
      const conversations = shellServices().conversations;
      for (const c of reindexed) {
        if (!c.conversationId || !c.preset.supportsResume) continue;
        conversations.register({
          conversationId: c.conversationId,
          presetId: c.preset.id,
          workspaceId: wsId,
          cellIndex: c.cellIndex,
          workingDirectory: f?.workingDirectory ?? '',
          detectedAt: Date.now(),
          source: 'reindex',
        });
      }
      if (cur.activeWorkspaceId === wsId) refitLater();
    },

    swapCells: (from, to) => {
      if (from === to) return;
      const s = get();
      const a = s.cells.find((c) => c.cellIndex === from);
      const b = s.cells.find((c) => c.cellIndex === to);
      if (!a || !b) return;
      const cells = s.cells
        .map((c) => (c === a ? { ...c, cellIndex: to } : c === b ? { ...c, cellIndex: from } : c))
        .sort((x, y) => x.cellIndex - y.cellIndex);
      const sessions: SessionMap = { ...s.sessions };
      delete sessions[from];
      delete sessions[to];
      if (s.sessions[from] !== undefined) sessions[to] = s.sessions[from];
      if (s.sessions[to] !== undefined) sessions[from] = s.sessions[to];
      set({ cells, sessions, lastFocusedCellIndex: focusAfterSwap(s.lastFocusedCellIndex, from, to) });
      pinGrid(get(), s.activeWorkspaceId, { gridSize: s.gridSize, cells, workingDirectory: s.workingDirectory });
    },

    setCellLabel: (cellIndex, text) => {
      const label = text.trim();
      const s = get();
      const cells = s.cells.map((c) => {
        if (c.cellIndex !== cellIndex) return c;
        if (label) return { ...c, customLabel: label };
        const { customLabel: _drop, ...rest } = c;
        return rest;
      });
      set({ cells });
      pinGrid(get(), s.activeWorkspaceId, { gridSize: s.gridSize, cells, workingDirectory: s.workingDirectory });
    },

    onCellMeasured: (cellIndex, rows, cols, workspaceId) =>
      set((s) => {
        // A kept grid of another workspace measures its own cells, under its own grid size.
        const own = workspaceId === undefined || workspaceId === s.activeWorkspaceId;
        const gridSize = own ? s.gridSize : s.workspaceSnapshots[workspaceId]?.gridSize;
        if (gridSize === undefined) return {};
        const dims = { rows, cols };
        const wsId = workspaceId ?? s.activeWorkspaceId;
        const cellDims = { ...s.cellDims, [`${wsId}:${gridSize}:${cellIndex}`]: dims };
        if (!own) return { cellDims };
        cellDims[`${gridSize}:${cellIndex}`] = dims;
        return { terminalDims: dims, cellDims };
      }),
    setFreeformColumns: (weights) => set({ freeformColumns: weights }),
    setFreeformRows: (weights) => set({ freeformRows: weights }),
    setLastFocusedCellIndex: (index) => set({ lastFocusedCellIndex: index }),
    setFocusCellIndex: (index) => set({ focusCellIndex: index }),
    clearFocusCellIndex: () => set({ focusCellIndex: null }),

    getWorkspaceSessionIds: (id) => {
      const s = get();
      return sessionIdsOf(s.activeWorkspaceId === id ? s : s.workspaceSnapshots[id]);
    },

    setRestoreStatus: (sessionId, status) => set((s) => ({ restoreStatus: { ...s.restoreStatus, [sessionId]: status } })),
    clearRestoreStatus: (sessionId) =>
      set((s) => {
        if (!(sessionId in s.restoreStatus)) return {};
        const next = { ...s.restoreStatus };
        delete next[sessionId];
        return { restoreStatus: next };
      }),

    syncPinnedWorkspacesOnClose: () => {
      const s = get();
      const studio = shellServices().studio;
      for (const tab of s.workspaces) {
        if (!tab.pinned) continue;
        const named = { name: tab.name, color: tab.color };
        if (tab.id === s.activeWorkspaceId) {
          if (isPinnedStudio(tab.id)) {
            studio.savePinnedStudioSnapshot(tab.id, studioSnapshotFromActive(s)).catch(() => {});
            updatePin(tab.id, named);
          } else if (s.view === 'grid') {
            updatePin(tab.id, { ...named, gridSize: s.gridSize, cells: stripDetectedLabelsFromCells(s.cells), workingDirectory: s.workingDirectory });
          } else {
            updatePin(tab.id, named);
          }
          continue;
        }
        const snap = s.workspaceSnapshots[tab.id];
        if (!snap) continue;
        if (isPinnedStudio(tab.id)) {
          studio.savePinnedStudioSnapshot(tab.id, snap).catch(() => {});
          updatePin(tab.id, named);
        } else if (snap.view === 'grid') {
          updatePin(tab.id, {
            ...named,
            gridSize: snap.gridSize,
            cells: stripDetectedLabelsFromCells(snap.cells ?? []),
            workingDirectory: snap.workingDirectory,
          });
        } else {
          updatePin(tab.id, named);
        }
      }
    },

    autoLaunchPinnedWorkspaces: async () => {
      const s = get();
      const pinnedTabs = s.workspaces.filter((w) => w.pinned);
      if (pinnedTabs.length === 0) return;
      const jobs: Promise<unknown>[] = [];

      const activeId = s.activeWorkspaceId;
      const activePin = findPin(activeId);
      // A workspace that already runs sessions (one handed over from another window) keeps them.
      const activeRuns = sessionValues(s.sessions).length > 0;
      if (pinnedTabs.some((w) => w.id === activeId) && activePin && activePin.cells.length > 0 && !activeRuns) {
        const cells = renumber(stripDetectedLabelsFromCells(activePin.cells) as GridCell[]);
        set({ cells, gridSize: cells.length, workingDirectory: activePin.workingDirectory, ...defaultTrackWeights(cells.length) });
        jobs.push(get().launch(true).catch(() => {}));
      }

      for (const tab of pinnedTabs) {
        if (tab.id === activeId) continue;
        const job = startParkedPin(tab.id);
        if (job) jobs.push(job);
      }
      await Promise.allSettled(jobs);
    },

    hydratePinnedStudios: async () => {
      const s = get();
      const studios = s.workspaces.filter((w) => w.pinned && isPinnedStudio(w.id) && w.id !== handedOverId);
      await Promise.allSettled(studios.map((tab) => loadPinnedStudio(tab.id)));
    },

    restorePinnedWorkspaces: async (ids) => {
      // Another window wrote the pins last: take the stored list in.
      await usePinnedWorkspacesStore.persist.rehydrate();
      const tabs: WorkspaceTab[] = [];
      const snapshots: Record<string, WorkspaceSnapshot> = {};
      for (const id of new Set(ids)) {
        const pin = findPin(id);
        if (!pin || get().workspaces.some((w) => w.id === id)) continue;
        tabs.push({ id, name: pin.name, color: pin.color, pinned: true });
        snapshots[id] = pinSnapshot(pin);
      }
      if (tabs.length === 0) return;
      set((cur) => ({ workspaces: [...cur.workspaces, ...tabs], workspaceSnapshots: { ...cur.workspaceSnapshots, ...snapshots } }));
      await Promise.allSettled(tabs.map((tab) => (isPinnedStudio(tab.id) ? loadPinnedStudio(tab.id) : startParkedPin(tab.id))));
    },

    openStudio: () => {
      const s = get();
      const tab: WorkspaceTab = { id: `ws-studio-${uniqueStamp()}`, name: 'Studio', color: '#42c462' };
      const fresh = freshDefaults();
      set({
        workspaceSnapshots: { ...s.workspaceSnapshots, [s.activeWorkspaceId]: parkActive(s) },
        workspaces: [...s.workspaces, tab],
        activeWorkspaceId: tab.id,
        focusCellIndex: null,
        ...fresh,
        view: 'studio',
        previousView: 'launch',
        workingDirectory: s.workingDirectory,
      });
    },

    setCellConversationId: (sessionId, conversationId) => {
      const s = get();
      const register = shellServices().conversations.register;
      const holderIn = (wsId: string, f: Partial<ActiveFields>): boolean => {
        const entry = Object.entries(f.sessions ?? {}).find(([, sid]) => sid === sessionId);
        if (entry) {
          const index = Number(entry[0]);
          const cells = (f.cells ?? []).map((c) => (c.cellIndex === index ? { ...c, conversationId } : c));
          const cell = cells.find((c) => c.cellIndex === index);
          if (!cell) return false;
          applyToWorkspace(set, get, wsId, () => ({ cells }));
          register({
            conversationId,
            presetId: cell.preset.id,
            workspaceId: wsId,
            cellIndex: index,
            workingDirectory: f.workingDirectory ?? '',
            detectedAt: Date.now(),
            source: 'regex',
          });
          if (isTabPinned(get(), wsId)) updatePin(wsId, { cells: stripDetectedLabelsFromCells(cells) });
          return true;
        }
        const studioFolder = f.studioWorkingDirectory || f.workingDirectory || '';
        const node = (f.studioNodes ?? []).find((n) => n.sessionId === sessionId);
        if (node) {
          const studioNodes = (f.studioNodes ?? []).map((n) => (n === node ? { ...n, conversationId } : n));
          applyToWorkspace(set, get, wsId, () => ({ studioNodes }));
          const presetId = (node.preset as { id?: string } | undefined)?.id ?? '';
          register({ conversationId, presetId, workspaceId: wsId, cellIndex: -1, workingDirectory: studioFolder, detectedAt: Date.now(), source: 'regex' });
          return true;
        }
        for (const g of f.studioGroups ?? []) {
          const ci = (g.cells ?? []).findIndex((c) => c.sessionId === sessionId);
          if (ci < 0) continue;
          const studioGroups = (f.studioGroups ?? []).map((gg) =>
            gg === g ? { ...gg, cells: gg.cells.map((c, i) => (i === ci ? { ...c, conversationId } : c)) } : gg,
          );
          applyToWorkspace(set, get, wsId, () => ({ studioGroups }));
          const presetId = (g.cells[ci].preset as { id?: string } | undefined)?.id ?? '';
          register({ conversationId, presetId, workspaceId: wsId, cellIndex: ci, workingDirectory: studioFolder, detectedAt: Date.now(), source: 'regex' });
          return true;
        }
        return false;
      };
      if (holderIn(s.activeWorkspaceId, s)) return;
      for (const [wsId, snap] of Object.entries(s.workspaceSnapshots)) if (holderIn(wsId, snap)) return;
    },

    clearCellConversationId: (sessionId) => {
      const s = get();
      const clearIn = (wsId: string, f: Partial<ActiveFields>): boolean => {
        const entry = Object.entries(f.sessions ?? {}).find(([, sid]) => sid === sessionId);
        if (!entry) return false;
        const index = Number(entry[0]);
        const cells = (f.cells ?? []).map((c) => {
          if (c.cellIndex !== index) return c;
          const { conversationId: _drop, ...rest } = c;
          return rest;
        });
        applyToWorkspace(set, get, wsId, () => ({ cells }));
        if (isTabPinned(get(), wsId)) updatePin(wsId, { cells: stripDetectedLabelsFromCells(cells) });
        return true;
      };
      if (clearIn(s.activeWorkspaceId, s)) return;
      for (const [wsId, snap] of Object.entries(s.workspaceSnapshots)) if (clearIn(wsId, snap)) return;
    },

    setUsageData: (providerId, percent, secondaryPercent = null) =>
      set((s) => ({
        usageData: { ...s.usageData, [providerId]: { percent, secondaryPercent, updatedAt: Date.now(), stale: false } },
      })),
    markUsageStale: (providerId) =>
      set((s) => {
        const cur = s.usageData[providerId];
        if (!cur || cur.stale) return {};
        return { usageData: { ...s.usageData, [providerId]: { ...cur, stale: true } } };
      }),
  };
}

export function createAppStore() {
  return create<AppState>()((set, get) => makeStore(set as SetState, get));
}

export const useAppStore = createAppStore();

const PIN_SYNC_DELAY_MS = 500;

/**
 * Keeps the pin of the active pinned grid current while the user works in it: a change of its
 * cells, size, folder or view (re)starts a 500 ms timer, so quick successions make one write.
 */
export function installPinnedGridSync(store: typeof useAppStore = useAppStore): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const eligible = (s: AppData) => s.view === 'grid' && isTabPinned(s, s.activeWorkspaceId) && !isPinnedStudio(s.activeWorkspaceId);
  const unsubscribe = store.subscribe((s, prev) => {
    if (s.cells === prev.cells && s.gridSize === prev.gridSize && s.workingDirectory === prev.workingDirectory && s.view === prev.view) return;
    if (!eligible(s)) return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      const cur = store.getState();
      if (eligible(cur)) pinGrid(cur, cur.activeWorkspaceId, cur);
    }, PIN_SYNC_DELAY_MS);
  });
  return () => {
    unsubscribe();
    if (timer !== null) clearTimeout(timer);
  };
}

installPinnedGridSync();
