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
  addPin: (pin: PinnedDir) => void;
  removePin: (path: string) => void;
}

function isPin(v: unknown): v is PinnedDir {
  return typeof v === 'object' && v !== null && typeof (v as PinnedDir).path === 'string' && typeof (v as PinnedDir).label === 'string';
}

export const usePinnedDirsStore = create<PinnedDirsState>()(
  persist(
    (set) => ({
      pins: [],
      addPin: (pin) => set((s) => (s.pins.some((p) => p.path === pin.path) ? s : { pins: [...s.pins, pin] })),
      removePin: (path) => set((s) => ({ pins: s.pins.filter((p) => p.path !== path) })),
    }),
    {
      name: PINNED_DIRS_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ pins: s.pins }),
      // A damaged stored list must not break the screens that draw it: keep only well-formed pins.
      merge: (persisted, current) => {
        const pins = (persisted as { pins?: unknown } | undefined)?.pins;
        return { ...current, pins: Array.isArray(pins) ? pins.filter(isPin) : current.pins };
      },
    },
  ),
);
