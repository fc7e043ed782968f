import { useSettingsStore } from '../app/settingsStore';
import { buildAgentCommand, buildResumeCommand, isSafeConversationId } from './commands';
import { agentPresets, allPresets, presetMap, savedAgentToPreset } from './presets';

function dangerous(all: boolean, agents: string[] = []) {
  useSettingsStore.getState().setDangerousModeAll(all);
  useSettingsStore.getState().setDangerousModeAgents(agents);
}

const FLAGS: Record<string, string> = {
  claude: '--dangerously-skip-permissions',
  codex: '--dangerously-bypass-approvals-and-sandbox',
  muse: '--yolo',
  grok: '--always-approve',
  aider: '--yes-always',
  hermes: '--yolo',
  kimi: '--yolo',
};

afterEach(() => dangerous(false));

describe('catalogue', () => {
  it('lists the twenty presets in order, with kanban and without flow', () => {
    expect(agentPresets.map((p) => p.id)).toEqual([
      'claude', 'antigravity', 'gemini', 'codex', 'muse', 'opencode', 'grok', 'copilot', 'cursor', 'droid',
      'goose', 'aider', 'minimax', 'hermes', 'kimi', 'kilocode', 'browser', 'kanban', 'terminal', 'custom',
    ]);
    expect(allPresets.some((p) => p.id === 'flow')).toBe(true);
    expect(presetMap.flow).toBeUndefined();
    expect(Object.keys(presetMap)).toHaveLength(20);
  });

  it('gives flags, resume support and cell kinds to the right rows', () => {
    expect(Object.fromEntries(agentPresets.filter((p) => p.dangerousModeFlag).map((p) => [p.id, p.dangerousModeFlag]))).toEqual(FLAGS);
    expect(agentPresets.filter((p) => p.supportsResume).map((p) => p.id)).toEqual(['claude', 'gemini', 'codex', 'grok']);
    expect(agentPresets.filter((p) => p.type).map((p) => [p.id, p.type])).toEqual([['browser', 'browser'], ['kanban', 'kanban']]);
    expect(presetMap.browser.defaultUrl).toMatch(/^https:\/\//);
    for (const p of agentPresets) expect(p.color).toMatch(/^#[0-9a-f]{6}$/);
    expect(presetMap.terminal.startupDelay).toBe(500);
    expect(presetMap.custom.startupDelay).toBe(3000);
    expect(presetMap.minimax.command).toBe('mmx text chat');
    expect(presetMap.cursor.command).toBe('agent');
  });
});

describe('buildAgentCommand', () => {
  it('adds the flag only for the agents named in the settings', () => {
    for (const p of agentPresets) {
      dangerous(false, [p.id]);
      expect(buildAgentCommand(p)).toBe(FLAGS[p.id] ? `${p.command} ${FLAGS[p.id]}` : p.command);
      dangerous(false, ['someone-else']);
      expect(buildAgentCommand(p)).toBe(p.command);
    }
  });

  it('adds every flag when dangerous mode is on for all', () => {
    dangerous(true);
    expect(buildAgentCommand(presetMap.opencode)).toBe('opencode');
    expect(buildAgentCommand(presetMap.aider)).toBe('aider --yes-always');
    expect(buildAgentCommand(presetMap.codex)).toBe('codex --dangerously-bypass-approvals-and-sandbox');
    expect(buildAgentCommand(presetMap.terminal)).toBe('');
  });

  it('reads the settings at every call', () => {
    expect(buildAgentCommand(presetMap.claude)).toBe('claude');
    dangerous(false, ['claude']);
    expect(buildAgentCommand(presetMap.claude)).toBe('claude --dangerously-skip-permissions');
  });

  it('gives saved agents their command as it stands', () => {
    dangerous(true);
    const p = savedAgentToPreset({ id: 'u1', name: 'mine', command: 'my-agent --fast', color: '#ffffff', icon: '' });
    expect(buildAgentCommand(p)).toBe('my-agent --fast');
  });
});

describe('buildResumeCommand', () => {
  const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';
  it.each([
    ['claude', false, `claude --resume ${ID}`],
    ['claude', true, `claude --dangerously-skip-permissions --resume ${ID}`],
    ['gemini', false, `gemini --resume ${ID}`],
    ['grok', true, `grok --always-approve --resume ${ID}`],
    ['codex', false, `codex resume ${ID}`],
    ['codex', true, `codex resume ${ID}`],
    ['kimi', false, 'kimi'],
    ['kimi', true, 'kimi --yolo'],
    ['opencode', true, 'opencode'],
    ['not-a-preset', false, 'x'],
  ])('%s (dangerous %s)', (id, on, expected) => {
    dangerous(on);
    const preset = presetMap[id] ?? { id, name: 'X', command: 'x', icon: 'X', color: '#000000' };
    expect(buildResumeCommand(preset, ID)).toBe(expected);
  });

  it('answers the fresh-start line without an id', () => {
    dangerous(true);
    for (const id of [undefined, null, '']) {
      expect(buildResumeCommand(presetMap.claude, id)).toBe(buildAgentCommand(presetMap.claude));
      expect(buildResumeCommand(presetMap.codex, id)).toBe('codex --dangerously-bypass-approvals-and-sandbox');
    }
  });

  it('never puts anything but a plain identifier into the command line', () => {
    const hostile = ['abc; rm -rf ~', '$(whoami)', '`id`', 'a b', 'x\ny', 'a'.repeat(129), '../x', "a'b"];
    for (const id of hostile) {
      expect(isSafeConversationId(id)).toBe(false);
      expect(buildResumeCommand(presetMap.claude, id)).toBe('claude');
      expect(buildResumeCommand(presetMap.codex, id)).toBe('codex');
    }
    for (const id of [ID, ID.toUpperCase(), 'rollout_2025-01-01', 'a'.repeat(128)]) expect(isSafeConversationId(id)).toBe(true);
  });
});
