import { act, render, screen } from '@testing-library/react';
import { listen, type BridgeEvent } from '../../bridge/core';
import { useAppStore } from '../appStore';
import { useSettingsStore } from '../settingsStore';
import { provideStatusBarParts, resetStatusBarParts, type UsageMeterProps } from './slots';
import { StatusBar, usagePercent } from './StatusBar';
import { meterColor, SysResourceMeter, TRACK_PX } from './SysResourceMeter';
import { SLIDE_MS } from './meterSlide';

vi.mock('../../bridge/core', () => ({
  invoke: vi.fn(async () => null),
  listen: vi.fn(),
  isDesktopHost: vi.fn(() => true),
  currentWindowLabel: vi.fn(() => 'main'),
}));

type Handler = (e: BridgeEvent<unknown>) => void;
let subscribers: Set<Handler>;
const listenMock = vi.mocked(listen);

function emit(payload: unknown) {
  act(() => {
    for (const h of subscribers) h({ event: 'sysmon-update', id: 1, payload, windowLabel: 'main' });
  });
}

const meterValue = (label: string) => document.querySelector(`[data-meter="${label}"] [data-meter-value]`)?.textContent;
const rightGroup = () => (document.querySelector('[data-statusbar]')!.lastElementChild as HTMLElement).children;

beforeEach(() => {
  subscribers = new Set();
  listenMock.mockReset();
  listenMock.mockImplementation((async (event: string, handler: Handler) => {
    expect(event).toBe('sysmon-update');
    subscribers.add(handler);
    return () => subscribers.delete(handler);
  }) as never);
  resetStatusBarParts();
  useSettingsStore.setState({ language: 'en', showCpuMeter: true, showRamMeter: true, usageMeters: [], usageDisplayMode: 'used' });
  useAppStore.setState({
    view: 'grid',
    workspaces: [{ id: 'ws-1', name: 'api', color: '#9d7dd4' }],
    activeWorkspaceId: 'ws-1',
    sessions: {},
    restoreStatus: {},
    pendingUpdate: null,
    usageData: {},
  });
});

describe('SysResourceMeter', () => {
  it.each([
    [0, '#16a34a'],
    [59, '#16a34a'],
    [60, '#f59e0b'],
    [84, '#f59e0b'],
    [85, '#ef4444'],
    [100, '#ef4444'],
  ])('%i %% is drawn in %s', (percent, colour) => {
    expect(meterColor(percent)).toBe(colour);
    const { container } = render(<SysResourceMeter label="cpu" percent={percent} />);
    const fill = container.querySelector('[data-meter-fill]') as HTMLElement;
    expect(fill.style.width).toBe(`${percent}%`);
    expect(container).toHaveTextContent(`cpu${percent}%`);
  });

  describe('slide', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    /** Every width the fill shows, millisecond by millisecond, until nothing is pending. */
    function widthsOverTime(fill: () => CSSStyleDeclaration) {
      const seen: { at: number; width: string }[] = [];
      let last = fill().width;
      for (let at = 1; at <= SLIDE_MS + 10; at++) {
        vi.advanceTimersByTime(1);
        if (fill().width !== last) seen.push({ at, width: (last = fill().width) });
      }
      return seen;
    }

    it.each([
      [10, 60],
      [90, 21],
    ])('from %i %% to %i %% moves the edge whole pixels at a time on the ease curve, ending exact', (from, to) => {
      const { container, rerender } = render(<SysResourceMeter label="cpu" percent={from} />);
      const fill = () => (container.querySelector('[data-meter-fill]') as HTMLElement).style;
      rerender(<SysResourceMeter label="cpu" percent={to} />);
      const [a, b] = [(from / 100) * TRACK_PX, (to / 100) * TRACK_PX];
      const dir = Math.sign(b - a);
      // The first pixel moves with the new number, in the same repaint.
      expect(fill().width).toBe(`${Math.round(a) + dir}px`);
      const seen = [{ at: 0, width: fill().width }, ...widthsOverTime(fill)];
      // One write per pixel crossed, each a pixel further along; the last one is the exact figure.
      expect(seen.length).toBe(Math.abs(Math.round(b) - Math.round(a)));
      const px = seen.slice(0, -1).map((s) => Number(/^(\d+)px$/.exec(s.width)![1]));
      px.forEach((p, i) => expect(p).toBe(Math.round(a) + dir * (i + 1)));
      expect(seen.at(-1)!.width).toBe(`${to}%`);
      expect(seen.at(-1)!.at).toBeLessThanOrEqual(SLIDE_MS);
      // "ease" covers about 80 % of the way by half time.
      const atHalf = px[seen.filter((s) => s.at <= SLIDE_MS / 2).length - 1];
      expect(Math.abs(atHalf - a) / Math.abs(b - a)).toBeGreaterThan(0.7);
      expect(vi.getTimerCount()).toBe(0);
    });

    it('applies a change of at most one pixel, or any change while hidden, at once', () => {
      const { container, rerender } = render(<SysResourceMeter label="cpu" percent={10} />);
      const fill = () => (container.querySelector('[data-meter-fill]') as HTMLElement).style;
      rerender(<SysResourceMeter label="cpu" percent={11} />);
      expect(fill().width).toBe('11%');
      rerender(<SysResourceMeter label="cpu" percent={13} />);
      expect(fill().width).toBe('13%');
      expect(vi.getTimerCount()).toBe(0);
      const hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
      rerender(<SysResourceMeter label="cpu" percent={70} />);
      hidden.mockRestore();
      expect(fill().width).toBe('70%');
      expect(vi.getTimerCount()).toBe(0);
    });

    it('a new figure mid-slide continues from where the edge stands', () => {
      const { container, rerender } = render(<SysResourceMeter label="cpu" percent={0} />);
      const fill = () => (container.querySelector('[data-meter-fill]') as HTMLElement).style;
      rerender(<SysResourceMeter label="cpu" percent={100} />);
      vi.advanceTimersByTime(SLIDE_MS / 2);
      const mid = parseInt(fill().width, 10);
      rerender(<SysResourceMeter label="cpu" percent={0} />);
      expect(fill().width).toBe(`${mid - 1}px`);
      expect(widthsOverTime(fill).at(-1)!.width).toBe('0%');
    });
  });

  it('a figure above 100 fills the track and no more', () => {
    const { container } = render(<SysResourceMeter label="RAM" percent={255} />);
    expect((container.querySelector('[data-meter-fill]') as HTMLElement).style.width).toBe('100%');
  });
});

describe('system meters', () => {
  it('start at 0 and follow "sysmon-update"', async () => {
    render(<StatusBar />);
    expect(meterValue('CPU')).toBe('0%');
    await vi.waitFor(() => expect(subscribers.size).toBe(1));
    emit({ cpu: 7, ram: 64 });
    expect(meterValue('CPU')).toBe('7%');
    expect(meterValue('RAM')).toBe('64%');
  });

  it('with only the CPU meter on an event leaves the memory figure at its last value', async () => {
    render(<StatusBar />);
    await vi.waitFor(() => expect(subscribers.size).toBe(1));
    emit({ cpu: 10, ram: 40 });
    act(() => useSettingsStore.setState({ showRamMeter: false }));
    await vi.waitFor(() => expect(listenMock).toHaveBeenCalledTimes(2));
    expect(subscribers.size).toBe(1);
    emit({ cpu: 20, ram: 90 });
    act(() => useSettingsStore.setState({ showRamMeter: true }));
    await vi.waitFor(() => expect(listenMock).toHaveBeenCalledTimes(3));
    expect(meterValue('CPU')).toBe('20%');
    expect(meterValue('RAM')).toBe('40%');
  });

  it('both meters off end the subscription; leaving ends it too', async () => {
    const { unmount } = render(<StatusBar />);
    await vi.waitFor(() => expect(subscribers.size).toBe(1));
    act(() => useSettingsStore.setState({ showCpuMeter: false, showRamMeter: false }));
    expect(subscribers.size).toBe(0);
    expect(document.querySelector('[data-meter]')).toBeNull();
    act(() => useSettingsStore.setState({ showCpuMeter: true }));
    await vi.waitFor(() => expect(subscribers.size).toBe(1));
    unmount();
    expect(subscribers.size).toBe(0);
  });
});

describe('left side', () => {
  it('names the active workspace and counts its agents in the grid view only', () => {
    // Three terminals, a browser and a board: three agents.
    useAppStore.setState({ sessions: { 0: 'a', 1: 'b', 2: 'c', 3: 'browser-1-3', 4: 'kanban-1-4' } });
    const { rerender } = render(<StatusBar />);
    expect(screen.getByText('api')).toBeInTheDocument();
    expect(screen.getByText('3 agents running')).toBeInTheDocument();
    act(() => useAppStore.setState({ sessions: { 0: 'a' } }));
    expect(screen.getByText('1 agent running')).toBeInTheDocument();
    act(() => useAppStore.setState({ view: 'launch' }));
    rerender(<StatusBar />);
    expect(document.querySelector('[data-status-agents]')).toBeNull();
  });

  it('counts failed restores in amber', () => {
    useAppStore.setState({ restoreStatus: { a: 'failed', b: 'restored', c: 'failed', d: 'resuming' } });
    render(<StatusBar />);
    const el = screen.getByText('2 conversations could not be restored');
    expect(el.style.color).toBe('rgb(245, 158, 11)');
  });

  it('shows the product name when no workspace is active', () => {
    useSettingsStore.setState({ showCpuMeter: false, showRamMeter: false });
    useAppStore.setState({ activeWorkspaceId: 'gone' });
    render(<StatusBar />);
    expect(document.querySelector('[data-status-workspace]')).toHaveTextContent('Quorvale');
  });
});

describe('right side', () => {
  const shape = () =>
    [...rightGroup()].map((el) =>
      el.hasAttribute('data-divider')
        ? '|'
        : (el.getAttribute('data-meter') ?? el.getAttribute('data-usage-meter') ?? el.getAttribute('data-usage-waiting') ?? el.getAttribute('data-update-indicator') ?? el.textContent),
    );

  it('with both meters off and no usage meter holds only the product name, or the update notice', () => {
    useSettingsStore.setState({ showCpuMeter: false, showRamMeter: false });
    render(<StatusBar />);
    expect(shape()).toEqual(['Quorvale']);
    act(() => useAppStore.setState({ pendingUpdate: { version: '2.8.0', body: '' } }));
    expect(shape()).toEqual(['2.8.0']);
    expect(screen.getByText('Update available · v2.8.0')).toBeInTheDocument();
  });

  it('places meters and dividers in order, skipping providers without usage read-outs', () => {
    useSettingsStore.setState({ usageMeters: ['codex', 'gemini', 'claude'] });
    useAppStore.setState({ usageData: { claude: { percent: 41.6, secondaryPercent: null, updatedAt: 5, stale: true } } });
    const seen: UsageMeterProps[] = [];
    provideStatusBarParts({
      UsageMeter: (p) => {
        seen.push(p);
        return <span data-usage-meter={p.label} />;
      },
    });
    render(<StatusBar />);
    expect(shape()).toEqual(['CPU', '|', 'RAM', '|', 'codex', '|', 'claude code', '|', 'Quorvale']);
    expect(screen.getByText('codex usage starts after first session')).toBeInTheDocument();
    expect(seen.at(-1)).toEqual({ label: 'claude code', percent: 42, providerId: 'claude', stale: true, updatedAt: 5 });
  });

  it('a single system meter has no divider of its own', () => {
    useSettingsStore.setState({ showCpuMeter: false, usageMeters: ['claude'] });
    render(<StatusBar />);
    expect(shape()).toEqual(['RAM', '|', 'claude', '|', 'Quorvale']);
  });

  it.each([
    [30, 'used', 30],
    [30, 'remaining', 70],
    [130, 'remaining', 0],
    [12.5, 'used', 13],
    [undefined, 'remaining', 100],
  ] as const)('usage %s shown as %s is %i', (percent, mode, shown) => {
    const reading = percent === undefined ? undefined : { percent, secondaryPercent: null, updatedAt: 0, stale: false };
    expect(usagePercent(reading, mode)).toBe(shown);
  });
});
