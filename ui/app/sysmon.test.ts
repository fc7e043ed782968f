import { invoke } from '../bridge/core';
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
