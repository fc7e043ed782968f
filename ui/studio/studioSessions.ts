// Starting and ending the terminal sessions behind agent nodes and group cells.

import { buildResumeCommand } from '../agents/commands';
import type { AgentPreset } from '../agents/presets';
import { cellKindOf, startPostCommands } from '../app/sessionControl';
import { cleanupSession, closePty, createPty, launchAgent } from '../terminal/ptyBridge';

export interface SessionSize {
  rows: number;
  cols: number;
}

/**
 * Opens a session for a preset in `folder`: a plain shell for the terminal preset, else the
 * agent's command line (resuming `conversationId` when given), and schedules the preset's
 * follow-up commands. Rejects when the back end cannot start it; never invents an id.
 */
export async function startStudioSession(preset: AgentPreset, folder: string, size: SessionSize, conversationId: string | null): Promise<string> {
  if (cellKindOf(preset)) throw new Error(`${preset.name} does not run in a terminal`);
  const sessionId =
    preset.id === 'terminal'
      ? await createPty(null, folder, size.rows, size.cols)
      : await launchAgent(buildResumeCommand(preset, conversationId), folder, size.rows, size.cols, preset.startupDelay ?? null);
  startPostCommands(sessionId, preset);
  return sessionId;
}

/** Closes a session and drops its output-analysis state; failures are ignored. */
export async function closeStudioSession(sessionId: string): Promise<void> {
  try {
    await closePty(sessionId);
  } catch {
    // The item goes away regardless.
  }
  cleanupSession(sessionId);
}

/** Ends a session of an abandoned group: its analysis state first, then the session. */
export async function discardStudioSession(sessionId: string): Promise<void> {
  cleanupSession(sessionId);
  try {
    await closePty(sessionId);
  } catch {
    // Nothing more to do.
  }
}
