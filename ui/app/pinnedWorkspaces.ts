// Pinned workspaces: the description of every workspace that comes back at the next start,
// kept in local storage and written through whenever the workspace changes.
import { create } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import type { AgentPreset } from '../agents/presets';

export const PINNED_WORKSPACES_KEY = 'quorvale-pinned-workspaces';
const VERSION = 0;

export type PinKind = 'grid' | 'studio' | 'forge';

/** A grid cell as a pin stores it. */
export interface PinnedCell {
  cellIndex: number;
  preset: AgentPreset;
  conversationId?: string;
  customLabel?: string;
  browserId?: string;
}

export interface PinnedWorkspace {
  id: string;
  name: string;
  color: string;
  gridSize: number;
  cells: PinnedCell[];
  workingDirectory: string;
  /** Pinning time in ms, replaced by the tab position when tabs are reordered; pins load in ascending order. */
  pinnedAt: number;
  kind: PinKind;
}

interface PinnedWorkspacesState {
  pinned: PinnedWorkspace[];
  pin: (record: PinnedWorkspace) => void;
  unpin: (id: string) => void;
  updatePin: (id: string, patch: Partial<Omit<PinnedWorkspace, 'id'>>) => void;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function isCell(v: unknown): v is PinnedCell {
  return isObject(v) && typeof v.cellIndex === 'number' && isObject(v.preset) && typeof v.preset.id === 'string';
}

// Keeps the records the application can restore; "blueprint" records of older data and damaged
// entries are dropped (they leave storage with the next write).
function readPins(list: unknown): PinnedWorkspace[] {
  if (!Array.isArray(list)) return [];
  const out: PinnedWorkspace[] = [];
  for (const p of list) {
    if (!isObject(p) || typeof p.id !== 'string' || p.id === '') continue;
    const kind = p.kind === undefined ? 'grid' : p.kind;
    if (kind !== 'grid' && kind !== 'studio' && kind !== 'forge') continue;
    out.push({
      id: p.id,
      name: typeof p.name === 'string' ? p.name : '',
      color: typeof p.color === 'string' ? p.color : '#9d7dd4',
      gridSize: typeof p.gridSize === 'number' ? p.gridSize : 4,
      cells: Array.isArray(p.cells) ? (p.cells.filter(isCell) as PinnedCell[]) : [],
      workingDirectory: typeof p.workingDirectory === 'string' ? p.workingDirectory : '',
      pinnedAt: typeof p.pinnedAt === 'number' ? p.pinnedAt : 0,
      kind,
    });
  }
  return out;
}

function readStored(name: string): PinnedWorkspace[] | null {
  let text: string | null;
  try {
    text = window.localStorage.getItem(name);
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    const doc = JSON.parse(text) as unknown;
    if (!isObject(doc) || doc.version !== VERSION || !isObject(doc.state)) return null;
    return readPins(doc.state.pinned);
  } catch {
    return null;
  }
}

/**
 * The stored list with this window's own changes since `base` laid over it, by id: what this
 * window pinned or changed replaces or joins the stored record, what it unpinned leaves, and
 * whatever another window pinned, changed or unpinned meanwhile stays as that window left it.
 */
export function mergePins(stored: PinnedWorkspace[], base: PinnedWorkspace[], mine: PinnedWorkspace[]): PinnedWorkspace[] {
  const before = new Map(base.map((p) => [p.id, p]));
  const now = new Map(mine.map((p) => [p.id, p]));
  const changed = (p: PinnedWorkspace) => {
    const b = before.get(p.id);
    return !b || JSON.stringify(b) !== JSON.stringify(p);
  };
  const out: PinnedWorkspace[] = [];
  const seen = new Set<string>();
  for (const p of stored) {
    seen.add(p.id);
    const own = now.get(p.id);
    if (own) out.push(changed(own) ? own : p);
    else if (!before.has(p.id)) out.push(p);
  }
  for (const p of mine) if (!seen.has(p.id) && changed(p)) out.push(p);
  return out;
}

// Each window keeps its own copy of the list. A write merges this window's changes into what is
// stored, so a pin or unpin made in another window is not undone by this window's stale list.
function pinStorage(): PersistStorage<{ pinned: PinnedWorkspace[] }> {
  let base: PinnedWorkspace[] = [];
  return {
    getItem(name) {
      const pinned = readStored(name);
      if (pinned === null) return null;
      base = pinned;
      return { state: { pinned }, version: VERSION };
    },
    setItem(name, value: StorageValue<{ pinned: PinnedWorkspace[] }>) {
      const mine = value.state.pinned;
      const pinned = mergePins(readStored(name) ?? [], base, mine);
      try {
        window.localStorage.setItem(name, JSON.stringify({ ...value, state: { ...value.state, pinned } }));
        base = mine;
      } catch {
        // Kept in memory only this time.
      }
    },
    removeItem(name) {
      try {
        window.localStorage.removeItem(name);
      } catch {
        // Nothing to do.
      }
    },
  };
}

/** A pinned-workspaces store over local storage; the window has one, tests may make more. */
export function createPinnedWorkspacesStore() {
  return create<PinnedWorkspacesState>()(
    persist(
      (set) => ({
        pinned: [],
        pin: (record) =>
          set((s) => {
            const i = s.pinned.findIndex((p) => p.id === record.id);
            if (i < 0) return { pinned: [...s.pinned, record] };
            const pinned = s.pinned.slice();
            pinned[i] = record;
            return { pinned };
          }),
        unpin: (id) => set((s) => ({ pinned: s.pinned.filter((p) => p.id !== id) })),
        updatePin: (id, patch) =>
          set((s) => {
            if (!s.pinned.some((p) => p.id === id)) return s;
            return { pinned: s.pinned.map((p) => (p.id === id ? { ...p, ...patch } : p)) };
          }),
      }),
      {
        name: PINNED_WORKSPACES_KEY,
        version: VERSION,
        storage: pinStorage(),
        partialize: (s) => ({ pinned: s.pinned }),
        merge: (persisted, current) => ({ ...current, pinned: readPins((persisted as { pinned?: unknown })?.pinned) }),
      },
    ),
  );
}

export const usePinnedWorkspacesStore = createPinnedWorkspacesStore();

export function findPin(id: string): PinnedWorkspace | undefined {
  return usePinnedWorkspacesStore.getState().pinned.find((p) => p.id === id);
}

/** Whether the pinned list holds this id as a studio. */
export function isPinnedStudio(id: string): boolean {
  return findPin(id)?.kind === 'studio';
}
