// Reads the agents' subscription usage on a schedule and when the window regains attention, and
// keeps the last reading of each provider in the application store.

import { invoke, isDesktopHost } from '../bridge/core';
import { useAppStore } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';

/** Providers that are polled and drawn, by their agents' preset ids. */
export const POLLED_PROVIDERS: readonly string[] = ['claude', 'codex'];
/** Least time after a provider's last successful fetch before an unforced fetch asks again. */
export const MIN_FETCH_GAP_MS = 20_000;
const ON_IDLE_MINUTES = 5;

// Whether the page runs inside the desktop application; tested once, when the module loads.
let insideDesktop = isDesktopHost();

const lastFetchAt = new Map<string, number>();
let pollTimer: ReturnType<typeof setTimeout> | null = null;
let unsubscribeSettings: (() => void) | null = null;
let initialised = false;

const onFocus = () => void fetchAll();
const onVisibility = () => {
  if (!document.hidden) void fetchAll();
};

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export async function fetchProvider(id: string): Promise<void> {
  const store = useAppStore.getState();
  try {
    if (id === 'claude') {
      const usage = JSON.parse(await invoke<string>('get_claude_usage')) as Record<string, unknown>;
      const fiveHour = num(usage.fiveHour);
      const sevenDay = num(usage.sevenDay);
      if (fiveHour !== null || sevenDay !== null) store.setUsageData(id, (fiveHour ?? sevenDay) as number, sevenDay);
      else store.markUsageStale(id);
    } else if (id === 'codex') {
      const usage = JSON.parse(await invoke<string>('get_codex_usage')) as Record<string, unknown>;
      const used = num(usage.usedPercent);
      if (used === null) throw new Error('no usedPercent in the answer');
      store.setUsageData(id, used, num(usage.secondaryPercent));
    } else {
      return;
    }
    lastFetchAt.set(id, Date.now());
  } catch (err) {
    useAppStore.getState().markUsageStale(id);
    console.warn(`[usage-poller] ${id} fetch failed:`, err);
  }
}

/** The enabled providers, in the order of the setting. */
export function activeProviders(): string[] {
  return useSettingsStore.getState().usageMeters.filter((id) => POLLED_PROVIDERS.includes(id));
}

export async function fetchAll(force = false): Promise<void> {
  if (!insideDesktop) return;
  const now = Date.now();
  // A failure is no fetch, so the next trigger tries again at once.
  const due = activeProviders().filter((id) => force || now - (lastFetchAt.get(id) ?? 0) >= MIN_FETCH_GAP_MS);
  await Promise.all(due.map(fetchProvider));
}

export function pollIntervalMs(): number {
  const minutes = useSettingsStore.getState().usagePollInterval;
  return (typeof minutes === 'number' && minutes > 0 ? minutes : ON_IDLE_MINUTES) * 60_000;
}

/** Arms the next timed poll, counted from now: the period runs from the end of the previous poll. */
export function scheduleNextPoll(): void {
  if (pollTimer !== null) clearTimeout(pollTimer);
  pollTimer = setTimeout(async () => {
    pollTimer = null;
    await fetchAll();
    if (initialised) scheduleNextPoll();
  }, pollIntervalMs());
}

export function initUsagePoller(): void {
  if (initialised || !insideDesktop) return;
  initialised = true;
  void fetchAll(true);
  scheduleNextPoll();
  window.addEventListener('focus', onFocus);
  document.addEventListener('visibilitychange', onVisibility);
  unsubscribeSettings = useSettingsStore.subscribe((s, prev) => {
    if (s.usagePollInterval !== prev.usagePollInterval) scheduleNextPoll();
    if (s.usageMeters !== prev.usageMeters && s.usageMeters.some((id) => !prev.usageMeters.includes(id))) void fetchAll(true);
  });
}

/** Stops polling; readings stay, and a fetch under way still writes its result. */
export function destroyUsagePoller(): void {
  if (pollTimer !== null) clearTimeout(pollTimer);
  pollTimer = null;
  window.removeEventListener('focus', onFocus);
  document.removeEventListener('visibilitychange', onVisibility);
  unsubscribeSettings?.();
  unsubscribeSettings = null;
  lastFetchAt.clear();
  initialised = false;
}

/** Tests the desktop host again; for tests. */
export function resetUsagePollerForTests(): void {
  destroyUsagePoller();
  insideDesktop = isDesktopHost();
}
