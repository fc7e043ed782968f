import { act, fireEvent, render, screen } from '@testing-library/react';
import { invoke } from '../../bridge/core';
import { agentPresets } from '../../agents/presets';
import { computeInitialState, useAppStore } from '../appStore';
import { pinFor, usePinnedDirsStore } from '../launch/pinnedDirs';
import { useSettingsStore } from '../settingsStore';
import { AgentsStep, OnboardingScreen, WorkspaceStep } from './OnboardingScreen';

vi.mock('../../bridge/core', async () => ({ ...(await import('../testBridge')).bridgeMock(), openDialog: vi.fn() }));

const { openDialog } = await import('../../bridge/core');

beforeEach(() => {
  localStorage.clear();
  usePinnedDirsStore.setState({ pins: [], defaultPath: '' });
  useSettingsStore.setState({ hiddenAgents: [], onboardingCompleted: false, language: 'en' });
  useAppStore.setState(computeInitialState(null), false);
  vi.mocked(invoke).mockImplementation(async () => null);
  vi.mocked(openDialog).mockReset();
});

const slide = () => Number(document.querySelector('[data-slide-strip]')!.getAttribute('data-slide-strip'));
const clickableDots = () =>
  [...document.querySelectorAll<HTMLButtonElement>('[data-slide-pager] button')].flatMap((b, i) => (b.disabled ? [] : [i]));
const press = (key: string) => fireEvent.keyDown(document.activeElement ?? document.body, { key });

describe('onboarding navigation', () => {
  it('arrows step through the slides and stop at both ends; dots up to the highest reached stay clickable; Escape does nothing', () => {
    render(<OnboardingScreen />);
    expect(screen.getByRole('dialog', { name: 'Set up Quorvale' })).toHaveFocus();
    expect(screen.getByText('Let’s get you set up'.replace('’', "'"))).toBeInTheDocument();
    expect(clickableDots()).toEqual([0]);
    press('ArrowLeft');
    expect(slide()).toBe(0);
    for (let i = 0; i < 5; i++) press('ArrowRight');
    expect(slide()).toBe(5);
    for (let i = 0; i < 3; i++) press('ArrowLeft');
    expect(slide()).toBe(2);
    expect(clickableDots()).toEqual([0, 1, 2, 3, 4, 5]);
    press('Escape');
    expect(slide()).toBe(2);
    expect(useSettingsStore.getState().onboardingCompleted).toBe(false);
    fireEvent.click(document.querySelectorAll('[data-slide-pager] button')[4]);
    expect(slide()).toBe(4);
    for (let i = 0; i < 4; i++) press('ArrowRight');
    expect(slide()).toBe(6);
    expect(screen.getByText('Start using Quorvale')).toBeInTheDocument();
    expect(document.querySelectorAll('[data-step-caption]')[0]).toHaveTextContent('Step 1 of 5');
    // The first render draws all seven slides: slow on a busy machine.
  }, 30000);

  it('finishing on the welcome view marks the set-up done and lands on the launcher in "Workspace 1"', () => {
    useAppStore.setState({ view: 'welcome', showOnboarding: true, workspaces: [{ id: 'ws-1', name: 'Welcome', color: '#c8a414' }], activeWorkspaceId: 'ws-1' });
    render(<OnboardingScreen />);
    for (let i = 0; i < 6; i++) press('ArrowRight');
    fireEvent.click(screen.getByText('Start using Quorvale'));
    expect(useSettingsStore.getState().onboardingCompleted).toBe(true);
    expect(useAppStore.getState()).toMatchObject({ view: 'launch', showOnboarding: false });
    expect(useAppStore.getState().workspaces[0]).toMatchObject({ name: 'Workspace 1', color: '#9d7dd4' });
  });
});

describe('onboarding steps', () => {
  it('agents: a click hides or shows a preset; with none picked the line warns', () => {
    const offered = agentPresets.filter((p) => p.id !== 'custom');
    render(<AgentsStep />);
    expect(document.querySelector('[data-agents-line]')).toHaveTextContent(`${offered.length} of ${offered.length} shown`);
    fireEvent.click(document.querySelector(`[data-agent-card="${offered[1].id}"]`)!);
    expect(useSettingsStore.getState().hiddenAgents).toEqual([offered[1].id]);
    act(() => useSettingsStore.setState({ hiddenAgents: offered.map((p) => p.id) }));
    expect(document.querySelector('[data-agents-line]')).toHaveTextContent(
      '0 of 19 shown, the launcher will be empty until you pick at least one.',
    );
  });

  it('folders: several chosen at once are pinned as the launcher pins them, the first becoming the default', async () => {
    vi.mocked(openDialog).mockResolvedValueOnce(['/home/u/a/', '/home/u/b', 'C:\\work\\c\\'] as never);
    render(<WorkspaceStep />);
    expect(document.querySelector('[data-folders-footnote]')).toHaveTextContent('Optional. You can also pick a folder every time you launch.');
    await act(async () => fireEvent.click(screen.getByText('Add folders')));
    expect(vi.mocked(openDialog)).toHaveBeenCalledWith({ directory: true, multiple: true });
    expect(usePinnedDirsStore.getState().pins).toEqual([pinFor('/home/u/a'), pinFor('/home/u/b'), { path: 'C:/work/c', label: 'c' }]);
    // The launch screen gives the same pin for the same folder, slash or not.
    expect(pinFor('/home/u/a/')).toEqual(usePinnedDirsStore.getState().pins[0]);
    expect(useAppStore.getState().workingDirectory).toBe('/home/u/a');
    // The default is kept for the next start that restores no workspace.
    expect(usePinnedDirsStore.getState().defaultPath).toBe('/home/u/a');
    expect(document.querySelector('[data-folders-footnote]')).toHaveTextContent('3 folders pinned. You can add or remove more any time from the launcher.');
    expect(screen.getByText('Add more folders')).toBeInTheDocument();

    // Unpinning the default moves it to the first other pin, then to none.
    fireEvent.click(screen.getByRole('button', { name: 'Remove a' }));
    expect(useAppStore.getState().workingDirectory).toBe('/home/u/b');
    fireEvent.click(screen.getAllByText('Set default')[0]);
    expect(useAppStore.getState().workingDirectory).toBe('C:/work/c');
    expect(usePinnedDirsStore.getState().defaultPath).toBe('C:/work/c');
    fireEvent.click(screen.getByRole('button', { name: 'Remove c' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove b' }));
    expect(useAppStore.getState().workingDirectory).toBe('');
    expect(usePinnedDirsStore.getState().defaultPath).toBe('');
  });

  it('folders: presses while the chooser is open are ignored, and a failed chooser ends "Choosing…"', async () => {
    let fail!: (e: unknown) => void;
    vi.mocked(openDialog).mockReturnValueOnce(new Promise((_, reject) => (fail = reject)) as never);
    render(<WorkspaceStep />);
    fireEvent.click(screen.getByText('Add folders'));
    expect(screen.getByText('Choosing…')).toBeInTheDocument();
    fireEvent.click(screen.getByText('Choosing…'));
    expect(vi.mocked(openDialog)).toHaveBeenCalledTimes(1);
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(async () => fail('dialog failed'));
    quiet.mockRestore();
    expect(screen.getByText('Add folders')).toBeInTheDocument();
    expect(usePinnedDirsStore.getState().pins).toEqual([]);
  });
});
