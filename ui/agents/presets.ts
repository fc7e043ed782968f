// The catalogue of cell presets: the agent command-line tools a cell can run and the cell
// kinds that run no agent. Every cell keeps its own copy of the record it was made from.

export type PresetType = 'browser' | 'kanban' | 'files';

export interface AgentPreset {
  id: string;
  name: string;
  /** Command line typed into the shell; empty for the cell kinds, terminal and custom. */
  command: string;
  /** One or two characters shown in the badge when no logo exists for the id. */
  icon: string;
  /** "#" and six hexadecimal digits. */
  color: string;
  /** Longest wait for the shell's prompt before the command is typed, in ms. */
  startupDelay?: number;
  dangerousModeFlag?: string;
  supportsResume?: boolean;
  type?: PresetType;
  defaultUrl?: string;
  /** Saved agents only: follow-up commands typed after the agent starts. */
  postCommands?: string[];
}

/** An agent the user defined in the settings. `postCommand` is the older single-command form. */
export interface SavedAgent {
  id: string;
  name: string;
  command: string;
  postCommands?: string[];
  postCommand?: string;
  color: string;
  icon: string;
}

/** Task-board cells are offered. */
export const FEATURE_KANBAN = true;
/** The flow cell kind is not offered by this build. */
export const FEATURE_FLOW = false;

export const DEFAULT_BROWSER_URL = 'https://www.google.com/';

/** Start-up delay of saved agents and of presets that declare none. */
export const DEFAULT_STARTUP_DELAY = 3000;

export const allPresets: readonly AgentPreset[] = [
  { id: 'claude', name: 'Claude Code', command: 'claude', icon: 'C', color: '#d97757', startupDelay: 4000, dangerousModeFlag: '--dangerously-skip-permissions', supportsResume: true },
  { id: 'antigravity', name: 'Antigravity CLI', command: 'agy', icon: 'Ag', color: '#4285f4', startupDelay: 5000 },
  { id: 'gemini', name: 'Gemini CLI', command: 'gemini', icon: 'G', color: '#7eb8f7', startupDelay: 5000, supportsResume: true },
  { id: 'codex', name: 'Codex', command: 'codex', icon: 'O', color: '#10a37f', startupDelay: 5000, dangerousModeFlag: '--dangerously-bypass-approvals-and-sandbox', supportsResume: true },
  { id: 'muse', name: 'Muse Code', command: 'muse', icon: 'Mu', color: '#0064e0', startupDelay: 5000, dangerousModeFlag: '--yolo' },
  { id: 'opencode', name: 'OpenCode', command: 'opencode', icon: 'oc', color: '#ff79c6', startupDelay: 4000 },
  { id: 'grok', name: 'Grok Build', command: 'grok', icon: 'Gk', color: '#c9cdd2', startupDelay: 5000, dangerousModeFlag: '--always-approve', supportsResume: true },
  { id: 'copilot', name: 'GitHub Copilot', command: 'copilot', icon: 'Co', color: '#8957e5', startupDelay: 3000 },
  { id: 'cursor', name: 'Cursor Agent', command: 'agent', icon: 'Cu', color: '#2468f2', startupDelay: 3000 },
  { id: 'droid', name: 'Droid CLI', command: 'droid', icon: 'Dr', color: '#f97316', startupDelay: 4000 },
  { id: 'goose', name: 'Goose', command: 'goose', icon: 'Go', color: '#e8a020', startupDelay: 5000 },
  { id: 'aider', name: 'Aider', command: 'aider', icon: 'ai', color: '#2dd4bf', startupDelay: 3000, dangerousModeFlag: '--yes-always' },
  { id: 'minimax', name: 'MiniMax', command: 'mmx text chat', icon: 'Mx', color: '#ff6b6b', startupDelay: 4000 },
  { id: 'hermes', name: 'Hermes Agent', command: 'hermes', icon: 'He', color: '#ffd700', startupDelay: 5000, dangerousModeFlag: '--yolo' },
  { id: 'kimi', name: 'Kimi CLI', command: 'kimi', icon: 'Km', color: '#1783ff', startupDelay: 5000, dangerousModeFlag: '--yolo' },
  { id: 'kilocode', name: 'Kilocode', command: 'kilo', icon: 'Ki', color: '#4ade80', startupDelay: 3000 },
  { id: 'browser', name: 'Browser', command: '', icon: 'Br', color: '#bd93f9', type: 'browser', defaultUrl: DEFAULT_BROWSER_URL },
  { id: 'kanban', name: 'Kanban', command: '', icon: 'Kb', color: '#a78bfa', type: 'kanban' },
  // A cell kind this build does not offer; kept out of every list by FEATURE_FLOW.
  { id: 'flow', name: 'Flow', command: '', icon: 'Fl', color: '#38bdf8' },
  { id: 'terminal', name: 'Terminal', command: '', icon: '>_', color: '#adb5bd', startupDelay: 500 },
  { id: 'custom', name: 'Custom', command: '', icon: '>', color: '#facc15', startupDelay: 3000 },
];

/** The file editor cell; never listed in a picker, added by the explorer. */
export const FILES_PRESET: AgentPreset = { id: 'files', name: 'Files', command: '', icon: 'Fi', color: '#f5c542', type: 'files' };

/** The presets every reader uses. */
export const agentPresets: readonly AgentPreset[] = allPresets.filter(
  (p) => (p.id !== 'kanban' || FEATURE_KANBAN) && (p.id !== 'flow' || FEATURE_FLOW),
);

export const presetMap: Readonly<Record<string, AgentPreset>> = Object.fromEntries(agentPresets.map((p) => [p.id, p]));

function isBlank(s: unknown): boolean {
  return typeof s !== 'string' || s.trim() === '';
}

/** The follow-up commands of a saved agent or preset, blanks dropped; the legacy single command when the list is empty. */
export function getPostCommands(agent: { postCommands?: unknown; postCommand?: unknown }): string[] {
  const list = agent.postCommands;
  if (Array.isArray(list) && list.length > 0) {
    return list.filter((c): c is string => !isBlank(c));
  }
  if (!isBlank(agent.postCommand)) return [agent.postCommand as string];
  return [];
}

/** The preset a saved agent launches with. */
export function savedAgentToPreset(agent: SavedAgent): AgentPreset {
  return {
    id: agent.id,
    name: agent.name,
    command: agent.command,
    icon: agent.icon ? agent.icon : Array.from(agent.name ?? '').slice(0, 2).join('').toUpperCase(),
    color: agent.color,
    startupDelay: DEFAULT_STARTUP_DELAY,
    postCommands: getPostCommands(agent),
  };
}
