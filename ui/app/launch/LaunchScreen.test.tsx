import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { isDesktopHost, openDialog } from '../../bridge/core';
import { agentPresets, presetMap, type AgentPreset } from '../../agents/presets';
import { useSettingsStore } from '../settingsStore';
import { LaunchScreenView, type LaunchTarget } from './LaunchScreen';
import { usePinnedDirsStore } from './pinnedDirs';

vi.mock('../../bridge/core', () => ({ openDialog: vi.fn(), invoke: vi.fn(), listen: vi.fn(), isDesktopHost: vi.fn(() => true) }));

const chooser = vi.mocked(openDialog);
const cellsOf = (...ids: string[]) => ids.map((id) => ({ preset: presetMap[id] ?? { ...presetMap.custom, id } }));

interface Spies {
  setCellsFromInventory: ReturnType<typeof vi.fn>;
  setWorkingDirectory: ReturnType<typeof vi.fn>;
  launch: ReturnType<typeof vi.fn>;
}

// A stand-in for the application store: keeps the folder and rebuilds cells from counts.
function mount(initial: { cells?: { preset: AgentPreset }[]; workingDirectory?: string } = {}) {
  const spies: Spies = {
    setCellsFromInventory: vi.fn(),
    setWorkingDirectory: vi.fn(),
    launch: vi.fn(() => new Promise(() => {})),
  };
  function Host() {
    const [cells, setCells] = useState(initial.cells ?? []);
    const [dir, setDir] = useState(initial.workingDirectory ?? '');
    const target: LaunchTarget = {
      workspaceId: 'ws-1',
      cells,
      workingDirectory: dir,
      setWorkingDirectory: (p) => {
        spies.setWorkingDirectory(p);
        setDir(p);
      },
      setCellsFromInventory: (counts, custom) => {
        spies.setCellsFromInventory(counts, custom);
        const order = [...agentPresets.map((p) => p.id), ...Object.keys(counts)];
        const ids = [...new Set(order)].flatMap((id) => Array(counts[id] ?? 0).fill(id));
        setCells(cellsOf(...ids.slice(0, 16)));
      },
      launch: spies.launch,
    };
    return <LaunchScreenView {...target} />;
  }
  const view = render(<Host />);
  return { ...view, spies };
}

const row = (id: string) => document.querySelector(`[data-agent="${id}"]`) as HTMLElement;
const count = (id: string) => Number(row(id).querySelector('[data-count]')!.textContent);
const plus = (id: string) => within(row(id)).getByRole('button', { name: '+' });
const minus = (id: string) => within(row(id)).getByRole('button', { name: '-' });
const launchButton = () => document.querySelector('[data-launch-button]') as HTMLButtonElement;

beforeEach(() => {
  localStorage.clear();
  usePinnedDirsStore.setState({ pins: [] });
  useSettingsStore.setState({ savedAgents: [], hiddenAgents: [], defaultCounts: { claude: 4 }, defaultCustomCommands: [] });
  chooser.mockReset();
  vi.mocked(isDesktopHost).mockReturnValue(true);
});

describe('LaunchScreen counts', () => {
  it('shows a new workspace\u2019s cells as they are, without telling the store', () => {
    const { spies } = mount({ cells: cellsOf('claude', 'claude', 'claude', 'claude') });
    expect(count('claude')).toBe(4);
    expect(screen.getByText('Agents: 4 / 16')).toBeInTheDocument();
    expect(launchButton()).toBeDisabled();
    expect(launchButton()).toHaveTextContent('Select a directory');
    expect(spies.setCellsFromInventory).not.toHaveBeenCalled();
  });

  it('seeds a workspace without cells from the default counts and writes them at once', () => {
    useSettingsStore.setState({ defaultCounts: { codex: 2, gemini: 1 }, defaultCustomCommands: ['npm run dev'] });
    const { spies } = mount();
    expect([count('codex'), count('gemini'), count('claude')]).toEqual([2, 1, 0]);
    expect(spies.setCellsFromInventory).toHaveBeenCalledTimes(1);
    const [counts, custom] = spies.setCellsFromInventory.mock.calls[0];
    expect(counts).toMatchObject({ codex: 2, gemini: 1, claude: 0, custom: 0 });
    expect(custom).toEqual(['npm run dev']);
  });

  it('reads "Add an agent" with every count at 0, directory or not', () => {
    useSettingsStore.setState({ defaultCounts: {} });
    mount({ workingDirectory: '/srv/app' });
    expect(screen.getByText('Agents')).toBeInTheDocument();
    expect(launchButton()).toBeDisabled();
    expect(launchButton()).toHaveTextContent('Add an agent');
    expect(minus('claude')).toBeDisabled();
  });

  it('disables every plus at 16, shows the cap, and lets a cell move between rows', () => {
    const { spies } = mount({ cells: cellsOf(...Array(15).fill('claude'), 'codex') });
    expect(agentPresets.filter((p) => p.id !== 'custom').every((p) => plus(p.id).hasAttribute('disabled'))).toBe(true);
    expect(document.querySelector('[data-progress]')).toHaveAttribute('data-at-cap');
    expect(document.querySelector('[data-progress-text]')).toHaveTextContent('16 / 16');
    fireEvent.click(minus('claude'));
    expect(plus('gemini')).toBeEnabled();
    fireEvent.click(plus('codex'));
    expect([count('claude'), count('codex')]).toEqual([14, 2]);
    expect(plus('codex')).toBeDisabled();
    expect(spies.setCellsFromInventory).toHaveBeenLastCalledWith(expect.objectContaining({ claude: 14, codex: 2 }), []);
  });

  it('leaves hidden agents out of the rows but counts their cells', () => {
    useSettingsStore.setState({ hiddenAgents: ['codex'] });
    mount({ cells: cellsOf('claude', 'codex', 'codex') });
    expect(row('codex')).toBeNull();
    expect(screen.getByText('Agents: 3 / 16')).toBeInTheDocument();
  });

  it('lists saved agents after the presets with their letters', () => {
    useSettingsStore.setState({ savedAgents: [{ id: 'u-1', name: 'deploy bot', command: 'deploy', color: '#61afef', icon: '' }] });
    mount({ cells: cellsOf('u-1') });
    expect(row('u-1')).toHaveTextContent('DEdeploy bot');
    expect(count('u-1')).toBe(1);
    const rows = [...document.querySelectorAll('[data-agent]')].map((el) => el.getAttribute('data-agent'));
    expect(rows.at(-1)).toBe('u-1');
  });

  it('keeps the commands typed into custom cells when a count changes', () => {
    const custom = (command: string) => ({ preset: { ...presetMap.custom, command } });
    const { spies } = mount({ cells: [...cellsOf('claude'), custom('make watch'), custom('tail -f log')] });
    expect(row('custom')).toBeNull();
    expect(screen.getByText('Agents: 3 / 16')).toBeInTheDocument();
    fireEvent.click(plus('claude'));
    expect(spies.setCellsFromInventory).toHaveBeenCalledWith(expect.objectContaining({ claude: 2, custom: 2 }), ['make watch', 'tail -f log']);
  });
});

describe('LaunchScreen directory and launch', () => {
  it('takes the chosen folder with "/" separators and ignores a cancel', async () => {
    const { spies } = mount({ cells: cellsOf('claude'), workingDirectory: 'C:/Users/me/projects/app' });
    expect(document.querySelector('[data-directory-text]')).toHaveTextContent('\u2026/projects/app');
    expect(screen.getByText('Change')).toBeInTheDocument();
    chooser.mockResolvedValueOnce(null);
    fireEvent.click(document.querySelector('[data-directory-picker]')!);
    await waitFor(() => expect(chooser).toHaveBeenCalledTimes(1));
    expect(chooser).toHaveBeenCalledWith({ directory: true, multiple: false, defaultPath: 'C:/Users/me/projects/app' });
    await act(async () => {});
    expect(spies.setWorkingDirectory).not.toHaveBeenCalled();
    chooser.mockResolvedValueOnce('C:\\work\\site');
    fireEvent.click(document.querySelector('[data-directory-picker]')!);
    await waitFor(() => expect(spies.setWorkingDirectory).toHaveBeenCalledWith('C:/work/site'));
    expect(document.querySelector('[data-directory-text]')).toHaveTextContent('\u2026/work/site');
  });

  it('asks for the path in a text prompt outside the desktop host', async () => {
    vi.mocked(isDesktopHost).mockReturnValue(false);
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue('/home/me/code');
    const { spies } = mount({ cells: cellsOf('claude') });
    expect(screen.getByText('No directory selected. Click to browse')).toBeInTheDocument();
    expect(screen.getByText('Browse')).toBeInTheDocument();
    fireEvent.click(document.querySelector('[data-directory-picker]')!);
    await waitFor(() => expect(spies.setWorkingDirectory).toHaveBeenCalledWith('/home/me/code'));
    expect(prompt).toHaveBeenCalledWith('Enter working directory path:', '~');
    expect(chooser).not.toHaveBeenCalled();
    prompt.mockRestore();
  });

  it('launches once with a folder and agents, however often the button is pressed', async () => {
    const { spies } = mount({ cells: cellsOf('claude', 'terminal'), workingDirectory: '/srv/app' });
    expect(launchButton()).toBeEnabled();
    expect(launchButton()).toHaveTextContent('Launch Workspace');
    fireEvent.click(launchButton());
    fireEvent.click(launchButton());
    await act(async () => {});
    expect(spies.launch).toHaveBeenCalledTimes(1);
    expect(spies.launch).toHaveBeenCalledWith();
  });

  it('lets the launch be tried again after a failure', async () => {
    const { spies } = mount({ cells: cellsOf('claude'), workingDirectory: '/srv/app' });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    spies.launch.mockRejectedValueOnce(new Error('spawn failed'));
    fireEvent.click(launchButton());
    await act(async () => {});
    fireEvent.click(launchButton());
    expect(spies.launch).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});

describe('PinnedDirectories', () => {
  it('pins a chosen folder, selects it, and only selects one already pinned', async () => {
    const { spies } = mount({ cells: cellsOf('claude') });
    expect(screen.getByText('Pin a directory')).toBeInTheDocument();
    chooser.mockResolvedValueOnce('C:\\work\\site');
    fireEvent.click(screen.getByText('Pin a directory'));
    await waitFor(() => expect(spies.setWorkingDirectory).toHaveBeenCalledWith('C:/work/site'));
    expect(usePinnedDirsStore.getState().pins).toEqual([{ path: 'C:/work/site', label: 'site' }]);
    expect(screen.getByText('Pinned')).toBeInTheDocument();
    expect(document.querySelector('[data-pin="C:/work/site"]')).toHaveAttribute('data-active');

    chooser.mockResolvedValueOnce('/srv/other');
    fireEvent.click(screen.getByText('Add directory'));
    await waitFor(() => expect(spies.setWorkingDirectory).toHaveBeenLastCalledWith('/srv/other'));
    chooser.mockResolvedValueOnce('C:/work/site');
    fireEvent.click(screen.getByText('Add directory'));
    await waitFor(() => expect(spies.setWorkingDirectory).toHaveBeenLastCalledWith('C:/work/site'));
    expect(usePinnedDirsStore.getState().pins.map((p) => p.path)).toEqual(['C:/work/site', '/srv/other']);

    chooser.mockResolvedValueOnce(null);
    fireEvent.click(screen.getByText('Add directory'));
    await act(async () => {});
    expect(usePinnedDirsStore.getState().pins).toHaveLength(2);
  });

  it('selects a pin on click, and removing the active pin keeps the folder', () => {
    usePinnedDirsStore.setState({ pins: [{ path: '/a/one', label: 'one' }, { path: '/b/two', label: 'two' }] });
    const { spies } = mount({ cells: cellsOf('claude'), workingDirectory: '/a/one' });
    const two = document.querySelector('[data-pin="/b/two"]') as HTMLElement;
    fireEvent.click(two);
    expect(spies.setWorkingDirectory).toHaveBeenCalledWith('/b/two');
    expect(two).toHaveAttribute('data-active');
    fireEvent.mouseEnter(two);
    fireEvent.click(within(two).getByRole('button'));
    expect(usePinnedDirsStore.getState().pins.map((p) => p.path)).toEqual(['/a/one']);
    expect(spies.setWorkingDirectory).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[data-directory-text]')).toHaveTextContent('/b/two');
  });
});
