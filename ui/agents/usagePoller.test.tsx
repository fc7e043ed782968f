import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { invoke, isDesktopHost } from '../bridge/core';
import { useAppStore } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import { StatusBar } from '../app/statusbar/StatusBar';
import { provideStatusBarParts, resetStatusBarParts } from '../app/statusbar/slots';
import { UsageMeter } from './UsageMeter';
import { destroyUsagePoller, initUsagePoller, resetUsagePollerForTests } from './usagePoller';

vi.mock('../bridge/core', () => ({
  invoke: vi.fn(),
  listen: vi.fn(async () => () => {}),
  isDesktopHost: vi.fn(() => true),
  currentWindowLabel: vi.fn(() => 'main'),
}));

const invokeMock = vi.mocked(invoke);
let answers: Record<string, () => Promise<unknown>>;
const calls = () => invokeMock.mock.calls.map((c) => c[0]);

beforeEach(() => {
  vi.useFakeTimers();
  vi.mocked(isDesktopHost).mockReturnValue(true);
  resetUsagePollerForTests();
  answers = {
    get_claude_usage: async () => JSON.stringify({ fiveHour: 42.0, fiveHourResetsAt: null, sevenDay: 10.0, sevenDayResetsAt: null }),
    get_codex_usage: async () => JSON.stringify({ observedAt: 1, resetsAt: null, secondaryPercent: null, usedPercent: 7.5 }),
  };
  invokeMock.mockReset();
  invokeMock.mockImplementation(((cmd: string) => answers[cmd]()) as never);
  useSettingsStore.setState({ usageMeters: ['claude'], usagePollInterval: 5, usageDisplayMode: 'used', language: 'en', showCpuMeter: false, showRamMeter: false });
  useAppStore.setState({ usageData: {} });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  destroyUsagePoller();
  resetStatusBarParts();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('poller', () => {
  it('fetches the enabled providers at once, then keeps 20 s between successful fetches', async () => {
    initUsagePoller();
    expect(calls()).toEqual(['get_claude_usage']);
    await vi.advanceTimersByTimeAsync(0);
    expect(useAppStore.getState().usageData.claude).toMatchObject({ percent: 42, secondaryPercent: 10, stale: false });
    await vi.advanceTimersByTimeAsync(10_000);
    window.dispatchEvent(new Event('focus'));
    expect(calls()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    window.dispatchEvent(new Event('focus'));
    expect(calls()).toHaveLength(2);
  });

  it('after a failure the next trigger fetches again, and the reading turns stale', async () => {
    initUsagePoller();
    await vi.advanceTimersByTimeAsync(0);
    answers.get_claude_usage = async () => {
      throw 'NETWORK:connection refused';
    };
    await vi.advanceTimersByTimeAsync(20_000);
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(0);
    expect(useAppStore.getState().usageData.claude.stale).toBe(true);
    expect(console.warn).toHaveBeenCalledWith('[usage-poller] claude fetch failed:', 'NETWORK:connection refused');
    await vi.advanceTimersByTimeAsync(5_000);
    window.dispatchEvent(new Event('focus'));
    expect(calls()).toHaveLength(3);
  });

  it('a Claude answer without either window marks the meter stale but counts as a fetch', async () => {
    useAppStore.getState().setUsageData('claude', 30);
    answers.get_claude_usage = async () => JSON.stringify({ fiveHour: null, fiveHourResetsAt: null, sevenDay: null, sevenDayResetsAt: null });
    initUsagePoller();
    await vi.advanceTimersByTimeAsync(0);
    expect(useAppStore.getState().usageData.claude).toMatchObject({ percent: 30, stale: true });
    window.dispatchEvent(new Event('focus'));
    expect(calls()).toHaveLength(1);
  });

  it('enabling codex fetches both at once; removing one fetches nothing', async () => {
    initUsagePoller();
    await vi.advanceTimersByTimeAsync(0);
    act(() => useSettingsStore.setState({ usageMeters: ['claude', 'codex'] }));
    expect(calls()).toEqual(['get_claude_usage', 'get_claude_usage', 'get_codex_usage']);
    await vi.advanceTimersByTimeAsync(0);
    expect(useAppStore.getState().usageData.codex).toMatchObject({ percent: 7.5, secondaryPercent: null });
    act(() => useSettingsStore.setState({ usageMeters: ['codex'] }));
    expect(calls()).toHaveLength(3);
  });

  it('polls every interval counted from the end of the last poll; a changed interval reschedules', async () => {
    let release: () => void = () => {};
    initUsagePoller();
    await vi.advanceTimersByTimeAsync(5 * 60_000 - 1);
    expect(calls()).toHaveLength(1);
    answers.get_claude_usage = () => new Promise((r) => (release = () => r(JSON.stringify({ fiveHour: 1, sevenDay: null }))));
    await vi.advanceTimersByTimeAsync(1);
    expect(calls()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(3_000);
    release();
    await vi.advanceTimersByTimeAsync(5 * 60_000 - 1);
    expect(calls()).toHaveLength(2);
    act(() => useSettingsStore.setState({ usagePollInterval: 1 }));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls()).toHaveLength(3);
    act(() => useSettingsStore.setState({ usagePollInterval: 'on-idle' }));
    await vi.advanceTimersByTimeAsync(5 * 60_000 - 1);
    expect(calls()).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls()).toHaveLength(4);
  });

  it('does nothing outside the desktop host; stopping forgets the timer and the listeners', async () => {
    vi.mocked(isDesktopHost).mockReturnValue(false);
    resetUsagePollerForTests();
    initUsagePoller();
    expect(calls()).toEqual([]);
    vi.mocked(isDesktopHost).mockReturnValue(true);
    resetUsagePollerForTests();
    initUsagePoller();
    destroyUsagePoller();
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(calls()).toEqual(['get_claude_usage']);
  });
});

describe('meters', () => {
  beforeEach(() => provideStatusBarParts({ UsageMeter }));

  const meter = (id: string) => document.querySelector(`[data-usage-meter="${id}"]`) as HTMLElement;
  const fill = (id: string) => meter(id).querySelector('[data-usage-fill]') as HTMLElement;

  // Used share, display mode: the number shown and its colour.
  it.each<[number, 'used' | 'remaining', string, string]>([
    [85.4, 'remaining', '15%', 'rgb(22, 163, 74)'],
    [12, 'remaining', '88%', 'rgb(239, 68, 68)'],
    [60, 'used', '60%', 'rgb(245, 158, 11)'],
    [104.6, 'used', '105%', 'rgb(239, 68, 68)'],
    [104.6, 'remaining', '0%', 'rgb(22, 163, 74)'],
  ])('a used share of %s in "%s" mode shows %s', (used, mode, shown, colour) => {
    useSettingsStore.setState({ usageDisplayMode: mode });
    useAppStore.getState().setUsageData('claude', used);
    render(<StatusBar />);
    expect(meter('claude').querySelector('[data-usage-percent]')).toHaveTextContent(shown);
    expect(fill('claude').style.background).toBe(colour);
    expect(fill('claude').style.width).toBe(shown === '105%' ? '100%' : shown);
  });

  it('a stale reading is dimmed and its tooltip tells its age; "on-idle" has its own polling line', () => {
    useAppStore.getState().setUsageData('claude', 40);
    useAppStore.getState().markUsageStale('claude');
    vi.advanceTimersByTime(20_000);
    useSettingsStore.setState({ usagePollInterval: 'on-idle' });
    render(<StatusBar />);
    expect(meter('claude').style.opacity).toBe('0.55');
    fireEvent.mouseEnter(meter('claude'));
    const tip = screen.getByRole('tooltip');
    expect(tip).toHaveTextContent('Claude Code · Usage');
    expect(tip).toHaveTextContent('refreshes after each agent response');
    expect(tip).toHaveTextContent('stale, last updated 1m ago');
  });

  it('draws the meters in the order of the setting, waiting texts for providers never read', () => {
    useSettingsStore.setState({ usageMeters: ['codex', 'gemini', 'claude'], usagePollInterval: 1 });
    useAppStore.getState().setUsageData('claude', 5);
    render(<StatusBar />);
    const shown = [...document.querySelectorAll('[data-usage-meter], [data-usage-waiting]')].map((e) => e.getAttribute('data-usage-meter') ?? `waiting:${e.getAttribute('data-usage-waiting')}`);
    expect(shown).toEqual(['waiting:codex', 'claude']);
    fireEvent.mouseEnter(meter('claude'));
    expect(screen.getByRole('tooltip')).toHaveTextContent('refreshes every 1 minute');
    expect(screen.getByRole('tooltip')).not.toHaveTextContent('stale');
  });
});
