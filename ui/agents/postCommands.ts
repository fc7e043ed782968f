// Follow-up commands of saved agents, typed into the session on a fixed schedule after launch.
import { invoke, isDesktopHost } from '../bridge/core';

const WRITE_TIMEOUT_MS = 3000;

// A follow-up write that fails or hangs is dropped; the later ones still go at their times.
async function writeToSession(sessionId: string, data: string): Promise<void> {
  if (!isDesktopHost()) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    await Promise.race([
      invoke('write_pty', { sessionId, data }),
      new Promise((resolve) => {
        timer = setTimeout(resolve, WRITE_TIMEOUT_MS);
      }),
    ]);
  } catch {
    // The session may have closed meanwhile.
  } finally {
    clearTimeout(timer);
  }
}

/** Writes command i at startupDelayMs + 500 + i × 1000 ms, each followed by a carriage return. */
export function schedulePostCommands(sessionId: string, commands: readonly string[], startupDelayMs: number): void {
  commands.forEach((command, i) => {
    setTimeout(() => {
      void writeToSession(sessionId, `${command}\r`);
    }, startupDelayMs + 500 + i * 1000);
  });
}
