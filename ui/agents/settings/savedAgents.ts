// Saved agents as the settings form makes them: colours, cleaning and the readable text colour.
import { randomId } from '../../terminal/ptyBridge';
import type { SavedAgent } from '../presets';

export const SAVED_AGENT_COLORS: readonly string[] = [
  '#d97757', '#7eb8f7', '#10a37f', '#ff79c6', '#8957e5', '#2dd4bf',
  '#f97316', '#facc15', '#e8a020', '#ef4444', '#6366f1', '#adb5bd',
];

/** Dark or white text for a fill, by the fill's perceived brightness. */
export function readableOn(colour: string): string {
  if (!/^#[0-9a-fA-F]{6}$/.test(colour)) return '#fff';
  const n = parseInt(colour.slice(1), 16);
  const r = n >> 16;
  const g = (n >> 8) & 255;
  const b = n & 255;
  return (299 * r + 587 * g + 114 * b) / 1000 >= 145 ? '#0b0b0b' : '#fff';
}

export interface AgentFormState {
  name: string;
  command: string;
  postCommands: string[];
  color: string;
}

export function emptyAgentForm(): AgentFormState {
  return { name: '', command: '', postCommands: [''], color: SAVED_AGENT_COLORS[0] };
}

export function isFormComplete(form: AgentFormState): boolean {
  return form.name.trim() !== '' && form.command.trim() !== '';
}

/** The record a complete form makes, keeping `id`; follow-ups trimmed, blanks dropped, absent when none. */
export function savedAgentFromForm(form: AgentFormState, id: string = randomId()): SavedAgent {
  const name = form.name.trim();
  const postCommands = form.postCommands.map((c) => c.trim()).filter((c) => c !== '');
  return {
    id,
    name,
    command: form.command.trim(),
    ...(postCommands.length > 0 ? { postCommands } : {}),
    color: form.color,
    icon: Array.from(name).slice(0, 2).join('').toUpperCase(),
  };
}
