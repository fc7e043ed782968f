// Asks the user for a folder: the native folder chooser in the desktop host, a text prompt in a
// plain browser during development.
import { isDesktopHost, openDialog } from '../../bridge/core';
import { toSlashes } from './pinnedDirs';

/** The chosen folder with "/" separators, or null when the user cancelled. */
export async function chooseDirectory(promptText: string, current: string): Promise<string | null> {
  if (!isDesktopHost()) {
    const answer = window.prompt(promptText, current || '~');
    return answer ? toSlashes(answer) : null;
  }
  let picked: string | null;
  try {
    picked = await openDialog({ directory: true, multiple: false, ...(current ? { defaultPath: current } : {}) });
  } catch (err) {
    console.error('[launch] folder chooser', err);
    return null;
  }
  return typeof picked === 'string' && picked !== '' ? toSlashes(picked) : null;
}
