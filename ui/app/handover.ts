// Moving a workspace into a window of its own: the detaching window writes the workspace's tab,
// grid and studio canvas under one local-storage key and opens the new window, whose store takes
// the document once when it loads and removes it.
import { createWebviewWindow, isDesktopHost } from '../bridge/core';
import { cleanStudioFields } from '../studio/studioRecords';
import type { GridCell, View, WorkspaceSnapshot, WorkspaceTab } from './appTypes';

export const HANDOVER_STORAGE_KEY = 'quorvale-workspace-transfer';

/**
 * Where a workspace's explorer stood: its folder, open directories and open files. The record a
 * pinned workspace is restored from and the one a workspace takes into a window of its own.
 */
export interface RestoreSnapshot {
  root: string;
  expanded: string[];
  openRels: string[];
  activeRel: string | null;
  sidebarOpen: boolean;
  showHidden: boolean;
}

/** A browser's tabs (their addresses and titles) and which one is shown. */
export interface HandedOverTabs {
  tabs: { id: string; url: string; title: string }[];
  activeTabId: string;
}

export interface Handover {
  tab: WorkspaceTab;
  snapshot: WorkspaceSnapshot;
  /** The open files; their unsaved texts go through the back end, which holds them in memory. */
  explorer?: RestoreSnapshot;
  /** Each grid browser's tabs by view-label prefix. */
  browsers?: Record<string, HandedOverTabs>;
}

const VIEWS: readonly View[] = ['welcome', 'launch', 'grid', 'studio', 'settings', 'forge'];

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function isView(v: unknown): v is View {
  return typeof v === 'string' && (VIEWS as readonly string[]).includes(v);
}

function isCell(v: unknown): v is GridCell {
  return isObject(v) && typeof v.cellIndex === 'number' && isObject(v.preset) && typeof v.preset.id === 'string';
}

function numberList(v: unknown): number[] | undefined {
  return Array.isArray(v) && v.every((n) => typeof n === 'number' && Number.isFinite(n) && n > 0) ? (v as number[]) : undefined;
}

/** The explorer record in a stored value (entries of the wrong kind left out), or null. */
export function readRestoreSnapshot(v: unknown): RestoreSnapshot | null {
  if (!isObject(v) || typeof v.root !== 'string') return null;
  const texts = (x: unknown) => (Array.isArray(x) ? x.filter((s): s is string => typeof s === 'string') : []);
  return {
    root: v.root,
    expanded: texts(v.expanded),
    openRels: texts(v.openRels),
    activeRel: typeof v.activeRel === 'string' ? v.activeRel : null,
    sidebarOpen: typeof v.sidebarOpen === 'boolean' ? v.sidebarOpen : true,
    showHidden: v.showHidden === true,
  };
}

function parseBrowsers(v: unknown): Record<string, HandedOverTabs> | undefined {
  if (!isObject(v)) return undefined;
  const out: Record<string, HandedOverTabs> = {};
  for (const [prefix, b] of Object.entries(v)) {
    if (!isObject(b) || typeof b.activeTabId !== 'string' || !Array.isArray(b.tabs) || b.tabs.length === 0) continue;
    const tabs = b.tabs.filter((t): t is HandedOverTabs['tabs'][number] => isObject(t) && typeof t.id === 'string' && typeof t.url === 'string' && typeof t.title === 'string');
    if (tabs.length !== b.tabs.length) continue;
    out[prefix] = { tabs: tabs.map(({ id, url, title }) => ({ id, url, title })), activeTabId: tabs.some((t) => t.id === b.activeTabId) ? b.activeTabId : tabs[0].id };
  }
  return out;
}

/** The hand-over in a stored text, or null when it is not one. */
export function parseHandover(text: string): Handover | null {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(doc) || !isObject(doc.tab) || !isObject(doc.snapshot)) return null;
  const { tab, snapshot: s } = doc;
  if (typeof tab.id !== 'string' || tab.id === '' || typeof tab.name !== 'string' || typeof tab.color !== 'string') return null;
  if (!isView(s.view) || !isView(s.previousView)) return null;
  if (!Array.isArray(s.cells) || s.cells.length === 0 || s.cells.length > 16 || !s.cells.every(isCell)) return null;
  if (typeof s.workingDirectory !== 'string' || !isObject(s.sessions)) return null;
  const sessions: Record<number, string> = {};
  for (const [k, v] of Object.entries(s.sessions)) {
    const index = Number(k);
    if (!Number.isInteger(index) || typeof v !== 'string') return null;
    sessions[index] = v;
  }
  const cells = (s.cells as GridCell[]).map((c, i) => ({ ...c, cellIndex: i }));
  return {
    tab: { id: tab.id, name: tab.name, color: tab.color, ...(tab.pinned === true ? { pinned: true } : {}) },
    snapshot: {
      view: s.view,
      previousView: s.previousView,
      gridSize: cells.length,
      cells,
      workingDirectory: s.workingDirectory,
      sessions,
      lastFocusedCellIndex: typeof s.lastFocusedCellIndex === 'number' ? s.lastFocusedCellIndex : null,
      freeformColumns: numberList(s.freeformColumns),
      freeformRows: numberList(s.freeformRows),
      // A studio's canvas travels with it, its agents' sessions still running.
      ...(s.view === 'studio' ? cleanStudioFields(s) : {}),
    },
    explorer: readRestoreSnapshot(doc.explorer) ?? undefined,
    browsers: parseBrowsers(doc.browsers),
  };
}

// The hand-over this window took, for the explorer and the browsers, which load after the store.
let taken: Handover | null = null;

/** The explorer record handed over with this window's workspace, by workspace id. */
export function handedOverExplorer(): Record<string, RestoreSnapshot> {
  return taken?.explorer ? { [taken.tab.id]: taken.explorer } : {};
}

/** The tabs of the browsers handed over with this window's workspace. */
export function handedOverBrowsers(): Record<string, HandedOverTabs> {
  return taken?.browsers ?? {};
}

/** Takes the hand-over waiting for this window: the key is removed whether or not it holds one. */
export function readHandover(): Handover | null {
  let text: string | null;
  try {
    text = window.localStorage.getItem(HANDOVER_STORAGE_KEY);
    if (text === null) return null;
    window.localStorage.removeItem(HANDOVER_STORAGE_KEY);
  } catch {
    return null;
  }
  taken = parseHandover(text);
  return taken;
}

/** Writes the hand-over document; answers the text written. */
export function writeHandover(handover: Handover): string {
  const text = JSON.stringify(handover);
  try {
    window.localStorage.setItem(HANDOVER_STORAGE_KEY, text);
  } catch {
    // Without storage the new window starts empty; the caller takes the workspace back.
  }
  return text;
}

/** Removes the hand-over document when it is still the one this window wrote. */
export function withdrawHandover(text: string): void {
  try {
    if (window.localStorage.getItem(HANDOVER_STORAGE_KEY) === text) window.localStorage.removeItem(HANDOVER_STORAGE_KEY);
  } catch {
    // Nothing to undo.
  }
}

/** The title the window manager shows for a workspace's own window, as for the main window. */
export const WINDOW_TITLE = 'Quorvale';

/** Opens the window that takes the hand-over; answers whether the host created it. */
export async function openHandoverWindow(label: string): Promise<boolean> {
  if (!isDesktopHost()) return false;
  try {
    await createWebviewWindow(label, { url: '/', title: WINDOW_TITLE, decorations: false, width: 1400, height: 900, center: true });
    return true;
  } catch (err) {
    console.error('[detach] window could not be created', err);
    return false;
  }
}
