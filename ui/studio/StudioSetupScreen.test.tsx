import { act, fireEvent, render, screen } from '@testing-library/react';
import { openDialog } from '../bridge/core';
import { usePinnedDirsStore } from '../app/launch/pinnedDirs';
import { StudioSetupScreen } from './StudioSetupScreen';

vi.mock('../bridge/core', () => ({ openDialog: vi.fn(), invoke: vi.fn(), listen: vi.fn(), isDesktopHost: vi.fn(() => true) }));

const chooser = vi.mocked(openDialog);

function mount() {
  const setDir = vi.fn();
  const rename = vi.fn();
  render(<StudioSetupScreen setStudioWorkingDirectory={setDir} renameWorkspace={rename} workspaceId="ws-studio-1" />);
  return { setDir, rename };
}

const launchButton = () => document.querySelector('[data-studio-launch]') as HTMLButtonElement;

async function click(el: Element) {
  await act(async () => {
    fireEvent.click(el);
  });
}

beforeEach(() => {
  chooser.mockReset();
  usePinnedDirsStore.setState({ pins: [] });
});

describe('StudioSetupScreen', () => {
  it.each([
    ['C:\\Users\\me\\projects\\shop', 'C:/Users/me/projects/shop', '\u2026/projects/shop', 'shop'],
    ['C:/', 'C:/', 'C:/', 'C:'],
    ['/home/me/site/', '/home/me/site/', '\u2026/me/site', 'site'],
  ])('browsing to %s launches in %s, named after its last segment', async (picked, stored, shown, name) => {
    const { setDir, rename } = mount();
    expect(launchButton().textContent).toBe('Select a directory');
    chooser.mockResolvedValueOnce(picked);
    // Without a directory the launch button browses.
    await click(launchButton());
    expect(chooser).toHaveBeenCalledWith({ directory: true, multiple: false });
    expect(document.querySelector('[data-directory-text]')!.textContent).toBe(shown);
    expect(launchButton().textContent).toBe('Launch Studio');
    await click(launchButton());
    expect(setDir).toHaveBeenCalledWith(stored);
    expect(rename).toHaveBeenCalledWith('ws-studio-1', name);
  });

  it('a cancelled chooser changes nothing; pinning an already pinned folder only picks it', async () => {
    usePinnedDirsStore.setState({ pins: [{ path: '/p/app', label: 'app' }] });
    const { setDir } = mount();
    chooser.mockResolvedValueOnce(null);
    await click(document.querySelector('[data-directory-picker]')!);
    expect(launchButton().textContent).toBe('Select a directory');
    expect(screen.getByText('Pinned')).toBeTruthy();
    chooser.mockResolvedValueOnce('/p/app');
    await click(screen.getByText('Add directory'));
    expect(usePinnedDirsStore.getState().pins).toEqual([{ path: '/p/app', label: 'app' }]);
    expect(document.querySelector('[data-pin="/p/app"]')!.getAttribute('data-active')).toBe('true');
    expect(setDir).not.toHaveBeenCalled();
  });
});
