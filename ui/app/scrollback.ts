// Scrollback files: each session's in-memory output written to the back end before its window
// lets go of it, and the start-up removal of old files.
import { invoke, isDesktopHost } from '../bridge/core';
import { bufferedSessionIds, getSessionBuffer } from '../terminal/ptyBridge';

/** Writes a session's buffered output to its file; nothing is sent for a session without output. */
export async function saveSessionBufferToDisk(sessionId: string): Promise<void> {
  if (!isDesktopHost()) return;
  const data = getSessionBuffer(sessionId);
  if (!data) return;
  await invoke('save_session_buffer', { sessionId, data });
}

/** Saves every buffered session at once and waits for all; failures are dropped. */
export async function saveAllSessionBuffersToDisk(): Promise<void> {
  if (!isDesktopHost()) return;
  await Promise.allSettled(bufferedSessionIds().map((id) => saveSessionBufferToDisk(id)));
}

/** Removes scrollback files older than `maxAgeDays`; answers how many went. */
export async function cleanupSessionBuffers(maxAgeDays = 7): Promise<number> {
  if (!isDesktopHost()) return 0;
  return invoke<number>('cleanup_session_buffers', { maxAgeDays });
}
