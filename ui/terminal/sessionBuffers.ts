// Scrollback of terminal sessions kept in files: saved when the application shuts down,
// read back by a terminal view that has nothing in memory for its session, and removed by
// the start-up clean-up once old.
import { invoke } from '../bridge/core';
import { bufferedSessionIds, getSessionBuffer, isDesktopApp } from './ptyBridge';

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
