// Which preset runs behind each session of this window, and which sessions belong to the active
// grid: the output interceptor asks for every piece of output, so both are kept ready instead of
// being searched for each time.

import type { AppState, ActiveFields } from './appStore';
import { useAppStore } from './appStore';

/** How long a burst of store changes is gathered before the cache is rebuilt. */
export const PRESET_CACHE_DELAY_MS = 16;

const sessionPresetCache = new Map<string, string>();
let activeSessionSet = new Set<string>();

const presetIdOf = (preset: unknown): string | null => {
  const id = (preset as { id?: unknown } | undefined)?.id;
  return typeof id === 'string' && id !== '' ? id : null;
};

function addHolder(holder: { sessionId: string | null; preset: unknown }): void {
  const id = presetIdOf(holder.preset);
  if (id && typeof holder.sessionId === 'string' && holder.sessionId) sessionPresetCache.set(holder.sessionId, id);
}

function addFields(f: Partial<ActiveFields>, part: 'cells' | 'nodes' | 'groups'): void {
  if (part === 'cells') {
    const sessions = f.sessions ?? {};
    for (const cell of f.cells ?? []) {
      const sid = sessions[cell.cellIndex];
      const id = presetIdOf(cell.preset);
      if (id && typeof sid === 'string') sessionPresetCache.set(sid, id);
    }
  } else if (part === 'nodes') {
    for (const n of f.studioNodes ?? []) addHolder(n);
  } else {
    for (const g of f.studioGroups ?? []) for (const c of g.cells ?? []) addHolder(c);
  }
}

/** Refills the cache: the active workspace first, then every snapshot; later entries win. */
export function rebuildSessionPresetCache(s: AppState = useAppStore.getState()): void {
  sessionPresetCache.clear();
  addFields(s, 'cells');
  addFields(s, 'nodes');
  addFields(s, 'groups');
  for (const snap of Object.values(s.workspaceSnapshots)) {
    addFields(snap, 'cells');
    addFields(snap, 'nodes');
    addFields(snap, 'groups');
  }
}

function rebuildActiveSessionSet(s: AppState): void {
  activeSessionSet = new Set(Object.values(s.sessions ?? {}).filter((v): v is string => typeof v === 'string'));
}

/** The preset id of the cell, studio node or group cell that holds the session, or null. */
export function resolveSessionPresetId(sessionId: string): string | null {
  return sessionPresetCache.get(sessionId) ?? null;
}

/** Whether the session belongs to the grid of the active workspace. */
export function isActiveGridSession(sessionId: string): boolean {
  return activeSessionSet.has(sessionId);
}

/**
 * Keeps the cache and the active set in step with the store. Answers the function that stops it.
 * Installed once when this module loads.
 */
export function trackSessionPresets(store: typeof useAppStore = useAppStore): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  rebuildSessionPresetCache(store.getState());
  rebuildActiveSessionSet(store.getState());
  const unsubscribe = store.subscribe((s, prev) => {
    if (s.sessions !== prev.sessions) rebuildActiveSessionSet(s);
    if (
      s.sessions === prev.sessions &&
      s.workspaceSnapshots === prev.workspaceSnapshots &&
      s.cells === prev.cells &&
      s.studioNodes === prev.studioNodes &&
      s.studioGroups === prev.studioGroups
    )
      return;
    if (timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      rebuildSessionPresetCache(store.getState());
    }, PRESET_CACHE_DELAY_MS);
  });
  return () => {
    unsubscribe();
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}

let stopTracking = trackSessionPresets();

/** Starts the tracking afresh over `store`; for tests. */
export function retrackSessionPresetsForTests(store: typeof useAppStore = useAppStore): void {
  stopTracking();
  stopTracking = trackSessionPresets(store);
}
