// Favourite folders, shared by every workspace of the window and kept across restarts.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export interface PinnedDir {
  path: string;
  label: string;
}

export const PINNED_DIRS_KEY = 'quorvale-pinned-dirs';

/** A folder path with "/" separators. */
export function toSlashes(path: string): string {
  return path.replace(/\\/g, '/');
}

/**
 * A folder path as it is pinned: "/" separators and no trailing "/" (except "/" itself), so that
 * one folder chosen twice, with or without the slash, is one pin.
 */
export function normalizeFolderPath(path: string): string {
  const slashed = toSlashes(path);
  const trimmed = slashed.replace(/\/+$/, '');
  return trimmed === '' && slashed.startsWith('/') ? '/' : trimmed;
}

/** The pin for a folder: its normalised path, labelled by its last non-empty segment. */
export function pinFor(path: string): PinnedDir {
  const normal = normalizeFolderPath(path);
  const segments = normal.split('/').filter((s) => s !== '');
  return { path: normal, label: segments.length > 0 ? segments[segments.length - 1] : normal };
}

interface PinnedDirsState {
  pins: PinnedDir[];
  /** The folder marked as default in the first-run set-up: it opens in a window that restores no workspace; "" for none. */
  defaultPath: string;
  addPin: (pin: PinnedDir) => void;
  /** Unpinning the default folder moves the default to the first other pin, or clears it. */
  removePin: (path: string) => void;
  setDefaultPath: (path: string) => void;
}

function isPin(v: unknown): v is PinnedDir {
  return typeof v === 'object' && v !== null && typeof (v as PinnedDir).path === 'string' && typeof (v as PinnedDir).label === 'string';
}

export const usePinnedDirsStore = create<PinnedDirsState>()(
  persist(
    (set) => ({
      pins: [],
      defaultPath: '',
      addPin: (pin) => set((s) => (s.pins.some((p) => p.path === pin.path) ? s : { pins: [...s.pins, pin] })),
      removePin: (path) =>
        set((s) => {
          const pins = s.pins.filter((p) => p.path !== path);
          return { pins, defaultPath: s.defaultPath === path ? (pins[0]?.path ?? '') : s.defaultPath };
        }),
      setDefaultPath: (path) => set({ defaultPath: path }),
    }),
    {
      name: PINNED_DIRS_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ pins: s.pins, defaultPath: s.defaultPath }),
      // A damaged stored list must not break the screens that draw it: keep only well-formed pins.
      merge: (persisted, current) => {
        const stored = persisted as { pins?: unknown; defaultPath?: unknown } | undefined;
        const pins = stored?.pins;
        const defaultPath = stored?.defaultPath;
        return { ...current, pins: Array.isArray(pins) ? pins.filter(isPin) : current.pins, defaultPath: typeof defaultPath === 'string' ? defaultPath : current.defaultPath };
      },
    },
  ),
);
