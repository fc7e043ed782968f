// Scrollback of terminal sessions kept in files: saved when the application shuts down,
// read back by a terminal view that has nothing in memory for its session, and removed by
// the start-up clean-up once old.
import { invoke } from '../bridge/core';
import { bufferedSessionIds, getSessionBuffer, isDesktopApp, prependToSessionBuffer } from './ptyBridge';

/** Saves the session's in-memory text to its file; sends nothing when there is none. */
export async function saveSessionBufferToDisk(sessionId: string): Promise<void> {
  if (!isDesktopApp()) return;
  const data = getSessionBuffer(sessionId);
  if (!data) return;
  await invoke<null>('save_session_buffer', { sessionId, data });
}

/** The session's saved text, or null when there is no file. */
export async function loadSessionBufferFromDisk(sessionId: string): Promise<string | null> {
  if (!isDesktopApp()) return null;
  return invoke<string | null>('load_session_buffer', { sessionId });
}

/** Removes scrollback files older than the given number of days; answers how many went. */
export async function cleanupSessionBuffers(maxAgeDays = 7): Promise<number> {
  if (!isDesktopApp()) return 0;
  return invoke<number>('cleanup_session_buffers', { maxAgeDays });
}

/** Saves every buffered session at once and waits for all of them; failures are dropped. */
export async function saveAllSessionBuffersToDisk(): Promise<void> {
  if (!isDesktopApp()) return;
  await Promise.allSettled(bufferedSessionIds().map((id) => saveSessionBufferToDisk(id)));
}

// Sessions whose scrollback this window is reading back from their files; each settles with
// whether earlier output was found.
const restoring = new Map<string, Promise<boolean>>();

/**
 * Reads the saved scrollback of sessions back into their in-memory buffers, in front of any
 * output that arrives meanwhile, so that the buffer holds the session's whole history: terminal
 * views show all of it, and this window's own save at the end writes all of it again. Used for
 * the sessions of a workspace that moved in from another window, and by a terminal view that
 * finds nothing in memory. A session already being read is not read twice. Failures leave the
 * buffer as it is.
 */
export function restoreSessionBuffersFromDisk(sessionIds: readonly string[]): void {
  for (const id of sessionIds) {
    if (restoring.has(id)) continue;
    const done = loadSessionBufferFromDisk(id).then(
      (text) => {
        if (typeof text !== 'string' || text === '') return false;
        prependToSessionBuffer(id, text);
        return true;
      },
      () => false,
    );
    restoring.set(
      id,
      done.finally(() => restoring.delete(id)),
    );
  }
}

/** The pending read-back of the session's scrollback (true when it found some), or undefined. */
export function sessionBufferRestore(sessionId: string): Promise<boolean> | undefined {
  return restoring.get(sessionId);
}
