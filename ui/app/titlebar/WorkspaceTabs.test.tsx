import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { invoke } from '../../bridge/core';
import { useAppStore, type WorkspaceTab } from '../appStore';
import { useSettingsStore } from '../settingsStore';
import { WorkspaceTabs, type WorkspaceTabsProps } from './WorkspaceTabs';

vi.mock('../../bridge/core', () => ({
  invoke: vi.fn(async () => null),
  listen: vi.fn(async () => () => {}),
  isDesktopHost: vi.fn(() => true),
  currentWindowLabel: vi.fn(() => 'main'),
}));

const tabs: WorkspaceTab[] = [
  { id: 'ws-1', name: 'Alpha', color: '#9d7dd4' },
  { id: 'ws-2', name: 'Beta', color: '#6ac4e0' },
  { id: 'ws-3', name: 'Gamma', color: '#42c462', pinned: true },
  { id: 'ws-4', name: 'Delta', color: '#d465aa' },
];

type Handler = 'onSwitch' | 'onClose' | 'onAdd' | 'onRename' | 'onReorder' | 'onTogglePin' | 'onDetach';
let handlers: Record<Handler, ReturnType<typeof vi.fn>>;

function renderTabs(over: Partial<WorkspaceTabsProps> = {}) {
  const props = {
    workspaces: tabs,
    activeWorkspaceId: 'ws-1',
    attentionWorkspaces: new Set<string>(),
    ...handlers,
    ...over,
  } as WorkspaceTabsProps;
  return render(<WorkspaceTabs {...props} />);
}

const tab = (name: string) => screen.getByText(name).closest('[role="tab"]') as HTMLElement;

beforeEach(() => {
  handlers = {
    onSwitch: vi.fn(),
    onClose: vi.fn(),
    onAdd: vi.fn(),
    onRename: vi.fn(),
    onReorder: vi.fn(),
    onTogglePin: vi.fn(),
    onDetach: vi.fn(),
  };
  useSettingsStore.setState({ confirmBeforeClosingWorkspace: true, language: 'en' });
  // ws-1 is active with two sessions in /work/api; ws-2 is parked with one session; ws-4 has none.
  useAppStore.setState({
    activeWorkspaceId: 'ws-1',
    workingDirectory: '/work/api',
    sessions: { 0: 'pty-1', 1: 'pty-2' },
    workspaceSnapshots: {
      'ws-2': { view: 'grid', previousView: 'grid', gridSize: 1, cells: [], workingDirectory: '/work/web', sessions: { 0: 'pty-9' } },
    },
  });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('switching and renaming', () => {
  it('a click switches to another tab but not to the active one', () => {
    renderTabs();
    fireEvent.click(tab('Alpha'));
    fireEvent.click(tab('Beta'));
    expect(handlers.onSwitch).toHaveBeenCalledTimes(1);
    expect(handlers.onSwitch).toHaveBeenCalledWith('ws-2');
  });

  it.each([
    ['a new name, trimmed', '  API  ', 'Enter', 'API'],
    ['an empty name keeps the old one', '   ', 'Enter', 'Alpha'],
    ['leaving the field commits', 'Web', 'blur', 'Web'],
  ])('double click renames: %s', (_what, typed, how, expected) => {
    renderTabs();
    fireEvent.doubleClick(tab('Alpha'));
    const field = screen.getByRole('textbox');
    expect(field).toHaveValue('Alpha');
    expect((field as HTMLInputElement).selectionStart).toBe(0);
    expect((field as HTMLInputElement).selectionEnd).toBe(5);
    fireEvent.change(field, { target: { value: typed } });
    if (how === 'blur') fireEvent.blur(field);
    else fireEvent.keyDown(field, { key: how });
    expect(handlers.onRename).toHaveBeenCalledExactlyOnceWith('ws-1', expected);
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('Escape after typing restores the old name without renaming', () => {
    renderTabs();
    fireEvent.doubleClick(tab('Beta'));
    const field = screen.getByRole('textbox');
    fireEvent.change(field, { target: { value: 'Other' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(screen.getByText('Beta')).toBeInTheDocument();
    expect(handlers.onRename).not.toHaveBeenCalled();
  });
});

describe('pin and close', () => {
  const closeBtn = (name: string) => tab(name).querySelector('[data-tab-btn="close"]') as HTMLElement | null;
  const pinBtn = (name: string) => tab(name).querySelector('[data-tab-btn="pin"]') as HTMLElement;

  it('the pin toggles the pin without switching tabs, and names its action', () => {
    renderTabs();
    expect(pinBtn('Gamma')).toHaveAttribute('title', 'Unpin workspace');
    expect(pinBtn('Beta')).toHaveAttribute('title', 'Pin workspace (persists across restarts)');
    fireEvent.click(pinBtn('Beta'));
    expect(handlers.onTogglePin).toHaveBeenCalledWith('ws-2');
    expect(handlers.onSwitch).not.toHaveBeenCalled();
  });

  it('a pinned tab and the only tab have no close button', () => {
    renderTabs();
    expect(closeBtn('Gamma')).toBeNull();
    expect(closeBtn('Beta')).not.toBeNull();
    renderTabs({ workspaces: [tabs[0]] });
    expect(screen.getAllByText('Alpha')[1].closest('[role="tab"]')!.querySelector('[data-tab-btn="close"]')).toBeNull();
  });

  it('a workspace without sessions closes at once, even with the confirmation on', async () => {
    renderTabs();
    fireEvent.click(closeBtn('Delta')!);
    await waitFor(() => expect(handlers.onClose).toHaveBeenCalledWith('ws-4'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a workspace with sessions asks first: Cancel keeps it, Close closes it', async () => {
    renderTabs();
    fireEvent.click(closeBtn('Alpha')!);
    // The dialog's code arrives the first time it opens (slowly on a busy machine).
    let dialog = await screen.findByRole('dialog', {}, { timeout: 15000 });
    expect(dialog).toHaveTextContent('Close "Alpha" and stop 2 active agents?');
    fireEvent.click(within(dialog).getByText('Cancel'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(handlers.onClose).not.toHaveBeenCalled();

    fireEvent.click(closeBtn('Beta')!);
    dialog = await screen.findByRole('dialog', {}, { timeout: 15000 });
    expect(dialog).toHaveTextContent('Close "Beta" and stop 1 active agent?');
    // Presses on the dialog do not reach the tab beneath it.
    fireEvent.click(dialog);
    expect(handlers.onSwitch).not.toHaveBeenCalled();
    fireEvent.click(within(dialog).getByText('Close'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(handlers.onClose).toHaveBeenCalledExactlyOnceWith('ws-2');
  });

  it('with the confirmation off a workspace with sessions closes at once', async () => {
    useSettingsStore.setState({ confirmBeforeClosingWorkspace: false });
    renderTabs();
    fireEvent.click(closeBtn('Alpha')!);
    await waitFor(() => expect(handlers.onClose).toHaveBeenCalledWith('ws-1'));
  });
});

describe('context menu', () => {
  it('offers Broadcast to All only for a workspace with sessions', () => {
    renderTabs();
    fireEvent.contextMenu(tab('Delta'), { clientX: 40, clientY: 20 });
    expect(screen.getByText('Open in New Window')).toBeInTheDocument();
    expect(screen.queryByText('Broadcast to All')).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.contextMenu(tab('Beta'));
    expect(screen.getByText('Broadcast to All')).toBeInTheDocument();
  });

  it('choosing a row closes the menu first; a press outside closes it too', () => {
    renderTabs();
    fireEvent.contextMenu(tab('Beta'));
    fireEvent.click(screen.getByText('Open in New Window'));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(handlers.onDetach).toHaveBeenCalledWith('ws-2');

    fireEvent.contextMenu(tab('Beta'));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('Broadcast to All opens the broadcast dialog for that workspace', async () => {
    renderTabs();
    fireEvent.contextMenu(tab('Beta'));
    fireEvent.click(screen.getByText('Broadcast to All'));
    expect(screen.queryByRole('menu')).toBeNull();
    await waitFor(() => expect(document.querySelector('[data-broadcast-modal="ws-2"]')).not.toBeNull(), { timeout: 15000 });
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('path tooltip and attention', () => {
  it('shows the working directory 450 ms after the pointer entered, and hides it on leaving', () => {
    vi.useFakeTimers();
    renderTabs();
    fireEvent.mouseEnter(tab('Beta'));
    act(() => vi.advanceTimersByTime(449));
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('tooltip')).toHaveTextContent('/work/web');
    fireEvent.mouseLeave(tab('Beta'));
    expect(screen.queryByRole('tooltip')).toBeNull();

    // No folder, no tooltip; leaving early cancels the timer.
    fireEvent.mouseEnter(tab('Delta'));
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('tooltip')).toBeNull();
    fireEvent.mouseEnter(tab('Alpha'));
    act(() => vi.advanceTimersByTime(200));
    fireEvent.mouseLeave(tab('Alpha'));
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  const closeBtn = (name: string) => tab(name).querySelector('[data-tab-btn="close"]') as HTMLElement | null;

  it("gives way to the buttons' own tooltips, and is gone after the close confirmation is cancelled", async () => {
    renderTabs();
    fireEvent.mouseEnter(tab('Alpha'));
    await screen.findByRole('tooltip', {}, { timeout: 5000 });
    // On the close button only its own tooltip shows; back on the tab, the path returns.
    fireEvent.mouseOver(closeBtn('Alpha')!);
    expect(screen.queryByRole('tooltip')).toBeNull();
    fireEvent.mouseOver(screen.getByText('Alpha'));
    await screen.findByRole('tooltip', {}, { timeout: 5000 });

    fireEvent.click(closeBtn('Alpha')!);
    const dialog = await screen.findByRole('dialog', {}, { timeout: 15000 });
    expect(screen.queryByRole('tooltip')).toBeNull();
    // The pointer moves over the dialog, which stands in the tab's tree through its portal.
    vi.useFakeTimers();
    fireEvent.mouseOver(within(dialog).getByText('Cancel'));
    fireEvent.click(within(dialog).getByText('Cancel'));
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('pulses only on background tabs that ask for attention', () => {
    renderTabs({ attentionWorkspaces: new Set(['ws-1', 'ws-2']) });
    expect(tab('Alpha')).not.toHaveClass('tab-attention');
    expect(tab('Beta')).toHaveClass('tab-attention');
    expect(tab('Beta').style.border).toBe('1px solid rgba(245, 158, 11, 0.45)');
    expect(tab('Delta')).not.toHaveClass('tab-attention');
  });
});

describe('reordering by dragging', () => {
  // jsdom lays nothing out: every tab is 100 px wide, 2 px apart, and the strip starts at 0.
  beforeEach(() => {
    const index = (el: HTMLElement) => Array.prototype.indexOf.call(el.parentElement!.children, el);
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.getAttribute('role') === 'tab' ? 100 : 0;
    });
    vi.spyOn(HTMLElement.prototype, 'offsetLeft', 'get').mockImplementation(function (this: HTMLElement) {
      return this.getAttribute('role') === 'tab' ? index(this) * 102 : 0;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const strip = () => screen.getByRole('tablist');

  it('dragging the first of four tabs and releasing over the third moves it there', () => {
    renderTabs();
    fireEvent.mouseDown(tab('Alpha'));
    fireEvent.mouseMove(strip(), { clientX: 250 });
    expect(tab('Alpha').style.transform).toBe('translateX(204px)');
    expect(tab('Beta').style.transform).toBe('translateX(-102px)');
    expect(tab('Gamma').style.transform).toBe('translateX(-102px)');
    expect(tab('Delta').style.transform).toBe('');
    fireEvent.mouseUp(document);
    expect(handlers.onReorder).toHaveBeenCalledExactlyOnceWith(0, 2);
    expect(tab('Alpha').style.transform).toBe('');
  });

  it('releasing over the dragged tab itself leaves the order', () => {
    renderTabs();
    fireEvent.mouseDown(tab('Alpha'));
    fireEvent.mouseMove(strip(), { clientX: 250 });
    fireEvent.mouseMove(strip(), { clientX: 50 });
    fireEvent.mouseUp(document);
    expect(handlers.onReorder).not.toHaveBeenCalled();
  });

  it('leaving the strip keeps the last target; leaving the window ends the drag without effect', () => {
    renderTabs();
    fireEvent.mouseDown(tab('Delta'));
    fireEvent.mouseMove(strip(), { clientX: 120 });
    fireEvent.mouseMove(strip(), { clientX: 2000 });
    fireEvent.mouseUp(document.body);
    expect(handlers.onReorder).toHaveBeenCalledExactlyOnceWith(3, 1);

    fireEvent.mouseDown(tab('Delta'));
    fireEvent.mouseMove(strip(), { clientX: 10 });
    fireEvent(window, new Event('blur'));
    fireEvent.mouseUp(document);
    expect(handlers.onReorder).toHaveBeenCalledTimes(1);
  });
});

it('the "+" button adds a workspace', () => {
  renderTabs();
  fireEvent.click(screen.getByTitle('New Workspace'));
  expect(handlers.onAdd).toHaveBeenCalled();
});

it('an overflowing strip keeps the active tab in sight and scrolls sideways with the wheel', () => {
  const scrolled: string[] = [];
  HTMLElement.prototype.scrollIntoView = function (this: HTMLElement) {
    scrolled.push(this.textContent ?? '');
  };
  const { rerender } = renderTabs();
  rerender(<WorkspaceTabs {...({ ...handlers, workspaces: tabs, activeWorkspaceId: 'ws-4', attentionWorkspaces: new Set<string>() } as unknown as WorkspaceTabsProps)} />);
  expect(scrolled).toEqual(['Alpha', 'Delta']);
  const strip = screen.getByRole('tablist');
  fireEvent.wheel(strip, { deltaY: 120 });
  expect(strip.scrollLeft).toBe(120);
  delete (HTMLElement.prototype as Partial<HTMLElement>).scrollIntoView;
});

describe('tabs from the keyboard', () => {
  it('one tab takes the Tab key; arrows, Home and End move along the strip; Enter or Space switches', () => {
    renderTabs({ activeWorkspaceId: 'ws-2' });
    expect(tabs.map((t) => tab(t.name).tabIndex)).toEqual([-1, 0, -1, -1]);
    act(() => tab('Beta').focus());
    for (const [key, expected] of [
      ['ArrowRight', 'Gamma'],
      ['ArrowRight', 'Delta'],
      ['ArrowRight', 'Alpha'],
      ['ArrowLeft', 'Delta'],
      ['Home', 'Alpha'],
      ['End', 'Delta'],
    ] as const) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(document.activeElement).toBe(tab(expected));
    }
    expect(handlers.onSwitch).not.toHaveBeenCalled();
    fireEvent.keyDown(tab('Delta'), { key: 'Enter' });
    fireEvent.keyDown(tab('Alpha'), { key: ' ' });
    // The active tab stays put.
    fireEvent.keyDown(tab('Beta'), { key: 'Enter' });
    expect(handlers.onSwitch.mock.calls).toEqual([['ws-4'], ['ws-1']]);
  });

  it('shows the pin and close buttons while the focus is in the tab, and keys on them do not switch', async () => {
    renderTabs();
    const close = tab('Delta').querySelector<HTMLElement>('[data-tab-btn="close"]')!;
    const pin = tab('Delta').querySelector<HTMLElement>('[data-tab-btn="pin"]')!;
    expect([pin.style.visibility, close.style.visibility]).toEqual(['hidden', 'hidden']);
    fireEvent.focus(tab('Delta'));
    expect([pin.style.visibility, close.style.visibility]).toEqual(['visible', 'visible']);
    // Moving on to the tab's own buttons keeps them shown.
    fireEvent.blur(tab('Delta'), { relatedTarget: close });
    expect(close.style.visibility).toBe('visible');
    fireEvent.keyDown(close, { key: 'Enter' });
    expect(handlers.onSwitch).not.toHaveBeenCalled();
    fireEvent.click(close);
    await waitFor(() => expect(handlers.onClose).toHaveBeenCalledWith('ws-4'));
    fireEvent.blur(close, { relatedTarget: document.body });
    expect(pin.style.visibility).toBe('hidden');
  });

  it('with no tab marked active (the settings page), the first tab takes the Tab key', () => {
    renderTabs({ activeWorkspaceId: '' });
    expect(tabs.map((t) => tab(t.name).getAttribute('aria-selected'))).toEqual(['false', 'false', 'false', 'false']);
    expect(tab('Alpha').tabIndex).toBe(0);
  });
});
