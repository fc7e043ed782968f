import { invoke, isDesktopHost } from '../bridge/core';
import { useSettingsStore } from './settingsStore';
import { initSysmonControl } from './sysmon';

vi.mock('../bridge/core', () => ({
  invoke: vi.fn(async () => null),
  isDesktopHost: vi.fn(() => true),
}));

const calls = () => vi.mocked(invoke).mock.calls.map(([cmd, args]) => (args ? [cmd, args] : [cmd]));

describe('system monitor control', () => {
  it('starts the monitor from the meter settings and follows only their changes', () => {
    useSettingsStore.setState({ showCpuMeter: true, showRamMeter: false, sysmonInterval: 2 });
    initSysmonControl();
    expect(calls()).toEqual([['start_sysmon', { intervalMs: 2000 }]]);

    useSettingsStore.setState({ fontSize: 20 });
    useSettingsStore.setState({ showCpuMeter: false });
    useSettingsStore.setState({ showRamMeter: true });
    useSettingsStore.setState({ sysmonInterval: 5 });
    expect(calls().slice(1)).toEqual([['stop_sysmon'], ['start_sysmon', { intervalMs: 2000 }], ['start_sysmon', { intervalMs: 5000 }]]);

    initSysmonControl();
    expect(calls()).toHaveLength(4);
  });
});

// The control installs once per page, so these cases load the modules afresh.
describe('a fresh page', () => {
  async function freshPage(settings: Record<string, unknown>) {
    vi.resetModules();
    const { useSettingsStore: settingsStore } = await import('./settingsStore');
    settingsStore.setState(settings);
    const { initSysmonControl: init } = await import('./sysmon');
    init();
    return settingsStore;
  }

  beforeEach(() => {
    vi.mocked(invoke).mockReset();
    vi.mocked(isDesktopHost).mockReturnValue(true);
  });

  it('with both meters off stops the monitor; refused calls are swallowed', async () => {
    vi.mocked(invoke).mockRejectedValue('refused');
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    const settings = await freshPage({ showCpuMeter: false, showRamMeter: false, sysmonInterval: 1 });
    settings.setState({ showRamMeter: true });
    await new Promise((r) => setTimeout(r, 0));
    process.off('unhandledRejection', unhandled);
    expect(calls()).toEqual([['stop_sysmon'], ['start_sysmon', { intervalMs: 1000 }]]);
    expect(unhandled).not.toHaveBeenCalled();
  });

  it('outside the desktop host asks nothing', async () => {
    vi.mocked(isDesktopHost).mockReturnValue(false);
    const settings = await freshPage({ showCpuMeter: true });
    settings.setState({ sysmonInterval: 10 });
    expect(invoke).not.toHaveBeenCalled();
  });
});
