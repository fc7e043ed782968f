// Command lines that start and resume agents.
import { useSettingsStore } from '../app/settingsStore';
import type { AgentPreset } from './presets';

// Conversation ids come from session logs and terminal output and are typed into a shell, so only
// plain identifiers ever reach a command line.
const CONVERSATION_ID = /^[A-Za-z0-9_-]{1,128}$/;

export function isSafeConversationId(id: unknown): id is string {
  return typeof id === 'string' && CONVERSATION_ID.test(id);
}

/**
 * The command line of a fresh start, with the agent's dangerous-mode flag when the settings ask for
 * it. The settings are read at every call, so a change applies from the next launch on.
 */
export function buildAgentCommand(preset: AgentPreset): string {
  const flag = preset.dangerousModeFlag;
  if (!flag) return preset.command;
  const { dangerousModeAll, dangerousModeAgents } = useSettingsStore.getState();
  const on = dangerousModeAll === true || (Array.isArray(dangerousModeAgents) && dangerousModeAgents.includes(preset.id));
  return on ? `${preset.command} ${flag}` : preset.command;
}

/**
 * The command line that resumes a conversation; the fresh-start line when there is no id, the id is
 * not a plain identifier, or the agent cannot resume.
 */
export function buildResumeCommand(preset: AgentPreset, conversationId?: string | null): string {
  const fresh = buildAgentCommand(preset);
  if (!conversationId || !isSafeConversationId(conversationId)) return fresh;
  switch (preset.id) {
    case 'claude':
    case 'gemini':
    case 'grok':
      return `${fresh} --resume ${conversationId}`;
    case 'codex':
      return `codex resume ${conversationId}`;
    default:
      return fresh;
  }
}
