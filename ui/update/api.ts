// The page's side of the update commands.
import { invoke, isDesktopHost } from '../bridge/core';

/** A newer release, as check_for_update answers it. */
export interface UpdateInfo {
  version: string;
  current_version: string;
  body: string | null;
}

/** The newer release, or null when there is none (or no desktop host). */
export function checkForUpdate(): Promise<UpdateInfo | null> {
  if (!isDesktopHost()) return Promise.resolve(null);
  return invoke<UpdateInfo | null>('check_for_update');
}

/**
 * Downloads, verifies and installs the newer release; when it succeeds the application
 * restarts and this never settles. Resolves when there was nothing newer to install.
 */
export async function installUpdate(): Promise<void> {
  if (!isDesktopHost()) return;
  await invoke('install_update');
}

/** The text of a failure: an error's message, or the value itself as text. */
export function failureText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err ?? '');
}
