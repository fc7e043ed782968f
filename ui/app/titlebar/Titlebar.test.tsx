import { act, fireEvent, render, screen } from '@testing-library/react';
import { invoke } from '../../bridge/core';
import { agentPresets, presetMap } from '../../agents/presets';
import { useAppStore, type GridCell } from '../appStore';
import { appThemes } from '../../themes';
import { useSettingsStore } from '../settingsStore';
import { hexToRgb } from './AgentPicker';
import { Titlebar } from './Titlebar';
import { takesPressItself, WindowResizeHandles } from './WindowResizeHandles';

vi.mock('../../bridge/core', () => ({
  invoke: vi.fn(async () => null),
  listen: vi.fn(async () => () => {}),
  isDesktopHost: vi.fn(() => true),
  currentWindowLabel: vi.fn(() => 'main'),
}));

const invokeMock = vi.mocked(invoke);
const commands = () => invokeMock.mock.calls.map(([cmd, args]) => (args === undefined ? [cmd] : [cmd, args]));

const cells = (n: number): GridCell[] => Array.from({ length: n }, (_, cellIndex) => ({ cellIndex, preset: agentPresets[0] }));
let addAgentToGrid: ReturnType<typeof vi.fn>;

function setWidth(px: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: px });
  window.dispatchEvent(new Event('resize'));
}

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockResolvedValue(null as never);
  setWidth(1400);
  useSettingsStore.setState({ language: 'en', themeName: 'quorvale', hiddenAgents: [], savedAgents: [] });
  addAgentToGrid = vi.fn(async () => {});
  useAppStore.setState({
    view: 'grid',
    previousView: 'grid',
    gridSize: 4,
    cells: cells(4),
    workspaces: [{ id: 'ws-1', name: 'Workspace 1', color: '#9d7dd4' }],
    activeWorkspaceId: 'ws-1',
    sessions: {},
    addAgentToGrid,
  });
});

const bar = () => document.querySelector('[data-titlebar]') as HTMLElement;
const action = (name: string) => document.querySelector(`[data-action="${name}"]`);

describe('the caption', () => {
  it('a plain primary press on a bare part moves the window; the second press of a double click maximises', () => {
    render(<Titlebar />);
    const strip = screen.getByRole('tablist');
    fireEvent.mouseDown(strip, { button: 0, detail: 1 });
    fireEvent.mouseDown(strip, { button: 0, detail: 2 });
    fireEvent.mouseDown(document.querySelector('[data-logo]')!, { button: 0, detail: 1 });
    expect(commands()).toEqual([['plugin:window|start_dragging'], ['plugin:window|toggle_maximize'], ['plugin:window|start_dragging']]);
  });

  it('presses on tabs, buttons, the picker, with another button or with a modifier never move it', async () => {
    useAppStore.setState({ workspaces: [{ id: 'ws-1', name: 'Workspace 1', color: '#9d7dd4' }] });
    render(<Titlebar />);
    const strip = screen.getByRole('tablist');
    fireEvent.mouseDown(screen.getByText('Workspace 1'), { button: 0 });
    fireEvent.mouseDown(screen.getByTitle('New Workspace'), { button: 0 });
    fireEvent.mouseDown(screen.getByLabelText('Minimize'), { button: 0 });
    fireEvent.mouseDown(action('agent')!.parentElement!, { button: 0 });
    fireEvent.mouseDown(strip, { button: 2 });
    fireEvent.mouseDown(strip, { button: 0, ctrlKey: true });
    // The bar's own element is the framework's caption region: the framework moves it.
    const core = await vi.importActual<typeof import('../../bridge/core')>('../../bridge/core');
    expect(bar()).toHaveAttribute(core.DRAG_REGION_ATTRIBUTE);
    fireEvent.mouseDown(bar(), { button: 0 });
    expect(invokeMock).not.toHaveBeenCalled();
  });

  it('the window buttons minimise, toggle maximisation and ask to close', () => {
    render(<Titlebar />);
    fireEvent.click(screen.getByLabelText('Minimize'));
    fireEvent.click(screen.getByLabelText('Maximize'));
    fireEvent.click(screen.getByLabelText('Close'));
    expect(commands()).toEqual([['plugin:window|minimize'], ['plugin:window|toggle_maximize'], ['plugin:window|close']]);
  });

  it('the logo is darkened on light themes', () => {
    useSettingsStore.setState({ themeName: 'quorvale' });
    const { rerender } = render(<Titlebar />);
    expect(screen.getByAltText('Quorvale').style.filter).toBe('');
    const light = appThemes.find((th) => th.mode === 'light')!;
    act(() => useSettingsStore.setState({ themeName: light.id }));
    rerender(<Titlebar />);
    expect(screen.getByAltText('Quorvale').style.filter).toBe('invert(1) brightness(0.2)');
  });
});

describe('the buttons of the view', () => {
  const shown = () => ['back', 'agent', 'studio', 'settings'].filter((a) => action(a) !== null);

  it.each([
    ['grid', 4, ['agent', 'studio', 'settings']],
    ['grid', 15, ['agent', 'studio', 'settings']],
    ['grid', 16, ['studio', 'settings']],
    ['launch', 4, ['studio', 'settings']],
    ['studio', 16, ['agent', 'studio', 'settings']],
    ['settings', 4, ['back']],
  ] as const)('view %s with %i cells shows %j', (view, n, expected) => {
    useAppStore.setState({ view, gridSize: n, cells: cells(n) });
    render(<Titlebar />);
    expect(shown()).toEqual(expected);
    expect(screen.getByLabelText('Minimize')).toBeInTheDocument();
    expect(screen.getByLabelText('Close')).toBeInTheDocument();
  });

  it('below 1000 px Agent and Settings lose their labels, Studio keeps its own', () => {
    render(<Titlebar />);
    expect(action('agent')).toHaveTextContent('Agent');
    act(() => setWidth(999));
    expect(action('agent')).toHaveTextContent('');
    expect(action('settings')).toHaveTextContent('');
    expect(action('studio')).toHaveTextContent('Studio');
    act(() => setWidth(1000));
    expect(action('settings')).toHaveTextContent('Settings');
  });

  it('Back, Studio and Settings call the store', () => {
    const closeSettings = vi.fn();
    const openSettings = vi.fn();
    const openStudio = vi.fn();
    useAppStore.setState({ closeSettings, openSettings, openStudio });
    const { unmount } = render(<Titlebar />);
    fireEvent.click(action('studio')!);
    fireEvent.click(action('settings')!);
    expect(openStudio).toHaveBeenCalled();
    expect(openSettings).toHaveBeenCalledWith();
    unmount();
    useAppStore.setState({ view: 'settings' });
    render(<Titlebar />);
    fireEvent.click(action('back')!);
    expect(closeSettings).toHaveBeenCalled();
  });
});

describe('the agent picker', () => {
  const open = () => fireEvent.click(action('agent')!);
  const picker = () => document.querySelector('[data-agent-picker]');
  const rows = () => [...document.querySelectorAll('[data-preset]')].map((r) => r.getAttribute('data-preset'));

  it('lists the launchable presets: not custom, not hidden, then the saved agents not hidden', () => {
    useSettingsStore.setState({
      hiddenAgents: ['codex', 'saved-2'],
      savedAgents: [
        { id: 'saved-1', name: 'Mine', command: 'mine', color: '#123456', icon: 'MI' },
        { id: 'saved-2', name: 'Hidden', command: 'h', color: '#123456', icon: 'HI' },
      ],
    });
    render(<Titlebar />);
    open();
    const expected = agentPresets.filter((p) => p.id !== 'custom' && p.id !== 'codex').map((p) => p.id);
    expect(rows()).toEqual([...expected, 'saved-1']);
    expect(rows()).toContain('terminal');
    expect(rows()).toContain('browser');
  });

  it('a row adds its cell and closes; quick-add adds and stays open; a press outside closes', () => {
    render(<Titlebar />);
    open();
    expect(action('agent')).toHaveAttribute('aria-expanded', 'true');
    const claude = presetMap.claude;
    fireEvent.click(screen.getByLabelText(`Add ${claude.name}`));
    fireEvent.click(screen.getByLabelText(`Add ${claude.name}`));
    expect(addAgentToGrid).toHaveBeenCalledTimes(2);
    expect(addAgentToGrid).toHaveBeenLastCalledWith(claude);
    expect(picker()).not.toBeNull();

    fireEvent.click(document.querySelector('[data-preset="terminal"]')!);
    expect(addAgentToGrid).toHaveBeenLastCalledWith(presetMap.terminal);
    expect(picker()).toBeNull();

    open();
    fireEvent.mouseDown(document.querySelector('[data-preset="terminal"]')!);
    expect(picker()).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(picker()).toBeNull();
  });

  it('one quick-add with 15 cells fills the grid and removes the picker', async () => {
    useAppStore.setState({ gridSize: 15, cells: cells(15) });
    addAgentToGrid.mockImplementation(async () => useAppStore.setState({ gridSize: 16, cells: cells(16) }));
    render(<Titlebar />);
    open();
    await act(async () => fireEvent.click(screen.getByLabelText(`Add ${presetMap.claude.name}`)));
    expect(action('agent')).toBeNull();
  });

  it.each([
    ['#ff8000', '255,128,0'],
    ['#ABCDEF', '171,205,239'],
    ['#abc', '128,128,128'],
    ['ff8000', '128,128,128'],
    ['#ff80001', '128,128,128'],
    ['#gg0000', '128,128,128'],
  ])('hexToRgb(%s) is %s', (hex, rgb) => expect(hexToRgb(hex)).toBe(rgb));
});

describe('window resize strips', () => {
  const strip = (dir: string) => document.querySelector(`[data-resize-handle="${dir}"]`)!;

  it('a plain primary press starts a resize drag in the strip direction and goes no further', () => {
    const outer = vi.fn();
    render(
      <div onMouseDown={outer}>
        <WindowResizeHandles />
      </div>,
    );
    for (const dir of ['NorthWest', 'North', 'NorthEast']) fireEvent.mouseDown(strip(dir), { button: 0 });
    fireEvent.mouseDown(strip('North'), { button: 0, shiftKey: true });
    fireEvent.mouseDown(strip('North'), { button: 1 });
    expect(commands()).toEqual([
      ['plugin:window|start_resize_dragging', { value: 'NorthWest' }],
      ['plugin:window|start_resize_dragging', { value: 'North' }],
      ['plugin:window|start_resize_dragging', { value: 'NorthEast' }],
    ]);
    expect(outer).toHaveBeenCalledTimes(2);
    expect((strip('NorthWest') as HTMLElement).style.width).toBe('12px');
    expect((strip('North') as HTMLElement).style.height).toBe('5px');
  });

  it('the other edges get strips of their own while the window does not fill the screen', () => {
    const screenSize = (w: number, h: number) => {
      Object.defineProperty(window.screen, 'availWidth', { configurable: true, value: w });
      Object.defineProperty(window.screen, 'availHeight', { configurable: true, value: h });
    };
    screenSize(window.outerWidth + 500, window.outerHeight + 300);
    try {
      render(<WindowResizeHandles />);
      const edges = ['West', 'East', 'SouthWest', 'South', 'SouthEast'];
      for (const dir of edges) fireEvent.mouseDown(strip(dir), { button: 0 });
      expect(commands()).toEqual(edges.map((value) => ['plugin:window|start_resize_dragging', { value }]));
      // Maximised: only the top keeps its strips.
      screenSize(window.outerWidth, window.outerHeight);
      act(() => void window.dispatchEvent(new Event('resize')));
      expect([...document.querySelectorAll('[data-resize-handle]')].map((e) => e.getAttribute('data-resize-handle'))).toEqual(['NorthWest', 'North', 'NorthEast']);
    } finally {
      screenSize(0, 0);
    }
  });

  // A scroll area from x 700 to 1000 with a 1 px border and a 5 px vertical scroll bar inside it
  // (client area 700+1 .. 995), and a button; the strip is first under the pointer.
  it.each([
    ['on the scroll bar', true, 'content', 997, 200],
    ['in the border beyond the scroll bar', false, 'content', 999.5, 200],
    ['on the scroll area left of its bar', false, 'content', 990, 200],
    ['on a button inside it', true, 'icon', 990, 200],
    ['on nothing', false, null, 997, 200],
  ] as const)('a press %s is taken by the page itself: %s', (_where, expected, under, x, y) => {
    document.body.innerHTML = `
      <div data-resize-handle="East"></div>
      <div data-area style="border: 1px solid"><div data-content></div><button><span data-icon></span></button></div>`;
    const area = document.querySelector<HTMLElement>('[data-area]')!;
    for (const [key, value] of Object.entries({ scrollHeight: 3000, clientHeight: 298, scrollWidth: 293, clientWidth: 293, offsetWidth: 300, offsetHeight: 300, clientLeft: 1, clientTop: 1 }))
      Object.defineProperty(area, key, { configurable: true, value });
    area.getBoundingClientRect = () => ({ left: 700, top: 100, right: 1000, bottom: 400, width: 300, height: 300, x: 700, y: 100, toJSON: () => ({}) });
    const target = under ? document.querySelector(`[data-${under}]`)! : null;
    document.elementsFromPoint = () => [document.querySelector('[data-resize-handle]')!, ...(target ? [target] : [])];
    try {
      expect(takesPressItself(x, y)).toBe(expected);
    } finally {
      delete (document as { elementsFromPoint?: unknown }).elementsFromPoint;
      document.body.innerHTML = '';
    }
  });

  it('a refused drag is written to the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    invokeMock.mockRejectedValueOnce('not permitted');
    render(<WindowResizeHandles />);
    fireEvent.mouseDown(strip('North'), { button: 0 });
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('[titlebar] resize drag failed', 'not permitted'));
    error.mockRestore();
  });
});
