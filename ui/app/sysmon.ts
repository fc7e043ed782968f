// Starts or stops the process's system monitor from this window's meter settings, when the
// page loads and whenever one of those settings changes.
import { invoke, isDesktopHost } from '../bridge/core';
import { useSettingsStore } from './settingsStore';

export function startSysmonFromSettings(): void {
  const { showCpuMeter, showRamMeter, sysmonInterval } = useSettingsStore.getState();
  const call =
    showCpuMeter || showRamMeter
      ? invoke('start_sysmon', { intervalMs: Math.max(0, Math.round(sysmonInterval * 1000)) })
      : invoke('stop_sysmon');
  call.catch(() => {});
}

let installed = false;

/** Runs once per page inside the desktop host; the subscription lives as long as the page. */
export function initSysmonControl(): void {
  if (installed || !isDesktopHost()) return;
  installed = true;
  startSysmonFromSettings();
  useSettingsStore.subscribe((s, prev) => {
    if (s.showCpuMeter !== prev.showCpuMeter || s.showRamMeter !== prev.showRamMeter || s.sysmonInterval !== prev.sysmonInterval)
      startSysmonFromSettings();
  });
}
