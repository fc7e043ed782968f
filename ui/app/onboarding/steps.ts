// The onboarding's rules apart from its views: slide navigation, the folders step, and its texts.
import { normalizeFolderPath, pinFor, type PinnedDir } from '../launch/pinnedDirs';

export const SLIDE_COUNT = 7;
export const FONT_SIZES: readonly number[] = [12, 13, 14, 16];

export interface Pager {
  index: number;
  maxReached: number;
}

/** Going to slide n: clamped to the slides, raising the highest slide reached. */
export function goTo(p: Pager, n: number): Pager {
  const index = Math.min(SLIDE_COUNT - 1, Math.max(0, n));
  return { index, maxReached: Math.max(p.maxReached, index) };
}

/** "n of N shown", with the warning when nothing is picked. */
export function agentsLine(picked: number, total: number): string {
  return `${picked} of ${total} shown${picked === 0 ? ', the launcher will be empty until you pick at least one.' : ''}`;
}

export function foldersFootnote(count: number): string {
  if (count === 0) return 'Optional. You can also pick a folder every time you launch.';
  return `${count} ${count === 1 ? 'folder' : 'folders'} pinned. You can add or remove more any time from the launcher.`;
}

/**
 * Pins the chosen folders (normalised, empty ones skipped, an already pinned one left where it
 * is); answers the working directory afterwards: the first folder handled when none was set.
 */
export function pinChosenFolders(chosen: readonly string[], workingDirectory: string, addPin: (pin: PinnedDir) => void): string {
  let wd = workingDirectory;
  for (const raw of chosen) {
    if (normalizeFolderPath(raw) === '') continue;
    const pin = pinFor(raw);
    addPin(pin);
    if (wd === '') wd = pin.path;
  }
  return wd;
}

/** The working directory after unpinning `path`: unchanged unless it was that pin, then the first other pin, else none. */
export function defaultAfterUnpin(path: string, workingDirectory: string, pins: readonly PinnedDir[]): string {
  if (path !== workingDirectory) return workingDirectory;
  return pins.find((p) => p.path !== path)?.path ?? '';
}
