import { fireEvent, render, screen, within } from '@testing-library/react';
import { useSettingsStore } from '../../app/settingsStore';
import { agentPresets } from '../presets';
import { DangerousModePanel } from './DangerousModePanel';
import { DefaultLaunchPanel } from './DefaultLaunchPanel';
import { readableOn } from './savedAgents';
import { VisibleAgentsPanel } from './VisibleAgentsPanel';

vi.mock('../../bridge/core', () => ({ invoke: vi.fn(), listen: vi.fn(), isDesktopHost: vi.fn(() => false) }));

const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector(sel) as T | null;
const plus = (id: string) => within(q(`[data-launch-card="${id}"]`)!).getByRole('button', { name: '+' });
const minus = (id: string) => within(q(`[data-launch-card="${id}"]`)!).getByRole('button', { name: '-' });
const type = (sel: string, value: string) => fireEvent.change(q(sel)!, { target: { value } });

beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState({ defaultCounts: { claude: 4 }, hiddenAgents: [], savedAgents: [], dangerousModeAll: false, dangerousModeAgents: [], language: 'en' });
});

describe('DefaultLaunchPanel', () => {
  it('disables every plus at 16 and lets a count of 3 at 15 rise to 4 only', () => {
    useSettingsStore.setState({ defaultCounts: { claude: 12, codex: 3 } });
    render(<DefaultLaunchPanel />);
    expect(screen.getByText('Default Launch: 15 / 16')).toBeInTheDocument();
    fireEvent.click(plus('codex'));
    expect(useSettingsStore.getState().defaultCounts).toEqual({ claude: 12, codex: 4 });
    expect(agentPresets.filter((p) => p.id !== 'custom').every((p) => plus(p.id).hasAttribute('disabled'))).toBe(true);
    expect(q('[data-launch-bar]')!.style.background).toBe('var(--warning)');
    fireEvent.click(minus('claude'));
    expect(plus('gemini')).toBeEnabled();
    expect(useSettingsStore.getState().defaultCounts.claude).toBe(11);
  });

  it('counts ids no longer listed, and a deleted saved agent frees its share of the cap', () => {
    useSettingsStore.setState({
      defaultCounts: { claude: 12, 'saved-1': 4 },
      savedAgents: [{ id: 'saved-1', name: 'Mine', command: 'sh', color: '#d97757', icon: 'MI' }],
      hiddenAgents: ['saved-1'],
    });
    render(
      <>
        <DefaultLaunchPanel />
        <VisibleAgentsPanel />
      </>,
    );
    expect(plus('claude')).toBeDisabled();
    fireEvent.click(q('[data-delete-agent="saved-1"]')!);
    const s = useSettingsStore.getState();
    expect(s.savedAgents).toEqual([]);
    expect(s.defaultCounts).toEqual({ claude: 12 });
    expect(s.hiddenAgents).toEqual([]);
    expect(plus('claude')).toBeEnabled();
  });
});

describe('VisibleAgentsPanel', () => {
  it('stores a new agent trimmed, with its icon letters and only the non-blank follow-ups', () => {
    render(<VisibleAgentsPanel />);
    expect(q('[data-visibility-card="terminal"]')).toBeNull();
    expect(q('[data-visibility-card="browser"]')).not.toBeNull();
    fireEvent.click(q('[data-custom-agent]')!);
    type('[data-agent-name]', '  My Agent ');
    fireEvent.keyDown(q('[data-agent-name]')!, { key: 'Enter' });
    expect(useSettingsStore.getState().savedAgents).toEqual([]);
    type('[data-agent-command]', ' aider ');
    fireEvent.click(q('[data-add-chain-row]')!);
    fireEvent.click(q('[data-add-chain-row]')!);
    type('[data-chain-row="1"]', 'npm test');
    type('[data-chain-row="2"]', '  ');
    fireEvent.click(q('[data-agent-color="#facc15"]')!);
    fireEvent.keyDown(q('[data-chain-row="2"]')!, { key: 'Enter' });
    const [agent] = useSettingsStore.getState().savedAgents;
    expect(agent).toEqual({ id: expect.stringMatching(/^[0-9a-f-]{36}$/), name: 'My Agent', command: 'aider', postCommands: ['npm test'], color: '#facc15', icon: 'MY' });
    expect(q('[data-agent-form]')).toBeNull();
  });

  it('an edit keeps the id, drops the legacy follow-up field and stores no empty list', () => {
    useSettingsStore.setState({ savedAgents: [{ id: 'a1', name: 'Old', command: 'old', postCommand: 'echo hi', color: '#d97757', icon: 'OL' }] });
    render(<VisibleAgentsPanel />);
    expect(q('[data-follow-up]')!.textContent).toContain('echo hi');
    fireEvent.click(q('[data-edit-agent="a1"]')!);
    expect(q<HTMLInputElement>('[data-chain-row="0"]')!.value).toBe('echo hi');
    type('[data-chain-row="0"]', '');
    type('[data-agent-name]', 'New');
    fireEvent.click(screen.getByRole('button', { name: 'Update Agent' }));
    expect(useSettingsStore.getState().savedAgents).toEqual([{ id: 'a1', name: 'New', command: 'old', color: '#d97757', icon: 'NE' }]);
  });

  it.each([
    ['#d97757', '#fff'],
    ['#facc15', '#0b0b0b'],
    ['#adb5bd', '#0b0b0b'],
    ['#abc', '#fff'],
    ['red', '#fff'],
  ])('readableOn(%s) is %s', (colour, text) => {
    expect(readableOn(colour)).toBe(text);
  });
});

describe('DangerousModePanel', () => {
  it('the global switch shows every flagged switch on and disabled, and off restores the choices', () => {
    useSettingsStore.setState({ dangerousModeAgents: ['codex'] });
    render(<DangerousModePanel />);
    const rows = [...document.querySelectorAll('[data-dangerous-agent]')].map((r) => r.getAttribute('data-dangerous-agent'));
    expect(rows).toEqual(['claude', 'codex', 'muse', 'grok', 'aider', 'hermes', 'kimi']);
    const sw = (id: string) => within(q(`[data-dangerous-agent="${id}"]`)!).getByRole('switch');
    fireEvent.click(screen.getByRole('switch', { name: 'Enable for ALL agents' }));
    expect(rows.every((id) => sw(id!).getAttribute('aria-checked') === 'true' && sw(id!).hasAttribute('disabled'))).toBe(true);
    fireEvent.click(screen.getByRole('switch', { name: 'Enable for ALL agents' }));
    expect(rows.map((id) => sw(id!).getAttribute('aria-checked'))).toEqual(['false', 'true', 'false', 'false', 'false', 'false', 'false']);
    expect(screen.getByText(/^Not supported: Antigravity CLI, Gemini CLI, OpenCode/)).toBeInTheDocument();
  });
});
