// Moving a workspace into a window of its own: the detaching window writes the workspace's tab,
// grid and studio canvas under one local-storage key and opens the new window, whose store takes
// the document once when it loads and removes it.
import { createWebviewWindow, isDesktopHost } from '../bridge/core';
import { cleanStudioFields } from '../studio/studioRecords';
import type { GridCell, View, WorkspaceSnapshot, WorkspaceTab } from './appTypes';

export const HANDOVER_STORAGE_KEY = 'quorvale-workspace-transfer';

export interface Handover {
  tab: WorkspaceTab;
  snapshot: WorkspaceSnapshot;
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
  };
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
  return parseHandover(text);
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
