import { getPostCommands, savedAgentToPreset, presetMap, type SavedAgent } from './presets';

const agent = (over: Record<string, unknown>): SavedAgent =>
  ({ id: '6f1c', name: 'Helper', command: 'helper', color: '#61afef', icon: 'Hp', ...over }) as SavedAgent;

describe('getPostCommands', () => {
  it.each([
    ['blank entries dropped, others unchanged', { postCommands: ['', 'npm test', '  ', ' git pull '] }, ['npm test', ' git pull ']],
    ['legacy single command', { postCommand: 'git status' }, ['git status']],
    ['legacy used only when the list is empty', { postCommands: [], postCommand: 'git status' }, ['git status']],
    ['list wins over legacy', { postCommands: ['ls'], postCommand: 'git status' }, ['ls']],
    ['blank legacy', { postCommand: '   ' }, []],
    ['nothing', {}, []],
    ['entries that are not text', { postCommands: [null, 3, 'ls'] }, ['ls']],
  ])('%s', (_name, fields, expected) => {
    expect(getPostCommands(agent(fields))).toEqual(expected);
  });

  it('is empty for built-in presets', () => {
    expect(getPostCommands(presetMap.claude)).toEqual([]);
  });
});

describe('savedAgentToPreset', () => {
  it('copies the agent and gives it the saved agents\u2019 delay and follow-ups', () => {
    expect(savedAgentToPreset(agent({ postCommands: ['', 'npm test'] }))).toEqual({
      id: '6f1c',
      name: 'Helper',
      command: 'helper',
      icon: 'Hp',
      color: '#61afef',
      startupDelay: 3000,
      postCommands: ['npm test'],
    });
  });

  it.each([
    ['x', 'X'],
    ['deploy bot', 'DE'],
    ['é', 'É'],
  ])('an agent named %s without an icon shows %s', (name, icon) => {
    expect(savedAgentToPreset(agent({ name, icon: '' })).icon).toBe(icon);
  });
});
