// Chooses the conversation a relaunched cell resumes: its own, the registry's, or the newest one
// the agent's session logs hold for the folder, never one that another cell of the same launch has.

import { invoke, isDesktopHost } from '../bridge/core';
import type { ConversationCheck } from '../app/services';
import { isSafeConversationId } from './commands';
import { conversationRegistry, type ConversationRegistry } from './conversationRegistry';

export const RESUMABLE_AGENTS: ReadonlySet<string> = new Set(['claude', 'codex', 'gemini', 'grok']);

export interface ScannedConversation {
  conversation_id: string;
  project_path: string | null;
  last_modified: number;
}

/** The agent's earlier conversations in `workingDirectory`, newest first; none outside the desktop host. */
export async function scanAgentConversations(agentId: string, workingDirectory: string): Promise<ScannedConversation[]> {
  if (!isDesktopHost()) return [];
  return invoke<ScannedConversation[]>('scan_agent_conversations', { agentId, workingDirectory });
}

export interface ResumeChoice extends ConversationCheck {
  conversationId: string | null;
  source: 'cached' | 'registry' | 'filesystem' | 'none';
  reason?: 'no-resume-support';
}

export async function validateConversation(
  presetId: string,
  conversationId: string | null,
  workspaceId: string,
  cellIndex: number,
  workingDirectory: string,
  claimedIds: Set<string> = new Set(),
  registry: ConversationRegistry = conversationRegistry,
): Promise<ResumeChoice> {
  if (!RESUMABLE_AGENTS.has(presetId)) return { valid: false, conversationId: null, source: 'none', reason: 'no-resume-support' };

  // Without a folder, or when the scan fails, every id counts as present on disk.
  let scanned: string[] | null = null;
  if (workingDirectory !== '') {
    try {
      scanned = (await scanAgentConversations(presetId, workingDirectory)).map((e) => e.conversation_id);
    } catch {
      scanned = null;
    }
  }
  const onDisk = scanned ? new Set(scanned) : null;
  // Ids are typed into a shell, so only plain identifiers are ever chosen, wherever they came from.
  const usable = (id: unknown): id is string =>
    isSafeConversationId(id) && (onDisk === null || onDisk.has(id)) && !claimedIds.has(id);

  if (conversationId && usable(conversationId)) return { valid: true, conversationId, source: 'cached' };
  const own = registry.lookup(workspaceId, cellIndex, presetId);
  if (own && usable(own.conversationId)) return { valid: true, conversationId: own.conversationId, source: 'registry' };
  for (const e of registry.lookupByWorkspaceAndAgent(workspaceId, presetId)) {
    if (usable(e.conversationId)) return { valid: true, conversationId: e.conversationId, source: 'registry' };
  }
  if (scanned) {
    const found = scanned.find((id) => isSafeConversationId(id) && !claimedIds.has(id));
    if (found) {
      registry.register({
        conversationId: found,
        presetId,
        workspaceId,
        cellIndex,
        workingDirectory,
        detectedAt: Date.now(),
        source: 'filesystem',
      });
      return { valid: true, conversationId: found, source: 'filesystem' };
    }
  }
  return { valid: false, conversationId: null, source: 'none' };
}
