// Follow-up commands of saved agents, typed into the session on a fixed schedule after launch.
import { writePty } from '../terminal/ptyBridge';

/**
 * Writes command i at startupDelayMs + 500 + i × 1000 ms, each followed by a carriage return.
 * A write that fails or hangs is dropped; the later ones still go at their times.
 */
export function schedulePostCommands(sessionId: string, commands: readonly string[], startupDelayMs: number): void {
  commands.forEach((command, i) => {
    setTimeout(() => {
      void writePty(sessionId, `${command}\r`);
    }, startupDelayMs + 500 + i * 1000);
  });
}
