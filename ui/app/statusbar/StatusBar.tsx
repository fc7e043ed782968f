// The bar along the window's bottom: the active workspace, running agents, failed restores,
// the system meters, the agents' usage meters and the update notice.
import { Fragment, memo, useEffect, useState, type ReactNode } from 'react';
import { isDesktopHost, listen } from '../../bridge/core';
import { disposerOf } from '../../bridge/subscription';
import { presetMap } from '../../agents/presets';
import { useTranslation } from '../../i18n';
import { useAppStore, type UsageReading } from '../appStore';
import { workspaceAgentSessions } from '../agentSessions';
import { useSettingsStore } from '../settingsStore';
import { useStatusBarParts } from './slots';
import { SysResourceMeter } from './SysResourceMeter';

export const STATUS_BAR_HEIGHT = 22;
const USAGE_PROVIDERS = new Set(['claude', 'codex']);

export interface SysmonUpdate {
  cpu: number;
  ram: number;
}

/** The label of a usage meter: the preset's name in lower case, or the id when no preset has it. */
export function usageLabel(providerId: string): string {
  return presetMap[providerId]?.name.toLowerCase() ?? providerId;
}

/** The whole percentage a usage meter shows: used, or what remains (never below 0). */
export function usagePercent(reading: UsageReading | undefined, mode: 'used' | 'remaining'): number {
  const used = reading?.percent ?? 0;
  return Math.round(mode === 'remaining' ? Math.max(0, 100 - used) : used);
}

/**
 * While either meter is on, follows "sysmon-update": each event sets the figures of the meters
 * that are on; a figure whose meter is off keeps its last value.
 */
export function useSysmonReadings(showCpu: boolean, showRam: boolean): SysmonUpdate {
  const [cpu, setCpu] = useState(0);
  const [ram, setRam] = useState(0);
  useEffect(() => {
    if (!(showCpu || showRam) || !isDesktopHost()) return;
    return disposerOf(
      listen<SysmonUpdate>('sysmon-update', ({ payload }) => {
        if (showCpu && typeof payload?.cpu === 'number') setCpu(payload.cpu);
        if (showRam && typeof payload?.ram === 'number') setRam(payload.ram);
      }),
    );
  }, [showCpu, showRam]);
  return { cpu, ram };
}

function Divider() {
  return (
    <span
      aria-hidden="true"
      data-divider
      style={{ width: 1, height: 10, borderRadius: 9999, background: 'color-mix(in srgb, var(--accent-fg) 25%, transparent)', flexShrink: 0 }}
    />
  );
}

export const StatusBar = memo(function StatusBar() {
  const { t } = useTranslation();
  const { UsageMeter, UpdateIndicator } = useStatusBarParts();
  const activeName = useAppStore((s) => s.workspaces.find((w) => w.id === s.activeWorkspaceId)?.name);
  const view = useAppStore((s) => s.view);
  const sessionCount = useAppStore((s) => workspaceAgentSessions(s, s.activeWorkspaceId).length);
  const failedRestores = useAppStore((s) => Object.values(s.restoreStatus).filter((v) => v === 'failed').length);
  const pendingUpdate = useAppStore((s) => s.pendingUpdate);
  const usageData = useAppStore((s) => s.usageData);
  const showCpu = useSettingsStore((s) => s.showCpuMeter);
  const showRam = useSettingsStore((s) => s.showRamMeter);
  const usageMeters = useSettingsStore((s) => s.usageMeters);
  const usageDisplayMode = useSettingsStore((s) => s.usageDisplayMode);
  const { cpu, ram } = useSysmonReadings(showCpu, showRam);

  const usage = usageMeters.filter((id) => USAGE_PROVIDERS.has(id));
  const right: ReactNode[] = [];
  if (showCpu) right.push(<SysResourceMeter key="cpu" label="CPU" percent={cpu} />);
  if (showCpu && showRam) right.push(<Divider key="d-sys" />);
  if (showRam) right.push(<SysResourceMeter key="ram" label="RAM" percent={ram} />);
  if ((showCpu || showRam) && usage.length > 0) right.push(<Divider key="d-usage" />);
  usage.forEach((id, i) => {
    const label = usageLabel(id);
    const reading = usageData[id];
    right.push(
      <Fragment key={`u-${id}-${i}`}>
        {i > 0 ? <Divider /> : null}
        {reading ? (
          <UsageMeter label={label} percent={usagePercent(reading, usageDisplayMode)} providerId={id} stale={reading.stale} updatedAt={reading.updatedAt} />
        ) : (
          <span data-usage-waiting={id} style={{ fontSize: '0.8rem', fontWeight: 500, opacity: 0.5 }}>
            {t('statusBar.usageStartsAfterFirstSession', { provider: label })}
          </span>
        )}
      </Fragment>,
    );
  });
  if (usage.length > 0) right.push(<Divider key="d-end" />);
  right.push(
    pendingUpdate ? (
      <UpdateIndicator key="update" version={pendingUpdate.version} />
    ) : (
      <span key="product" style={{ fontWeight: 600 }}>
        Quorvale
      </span>
    ),
  );

  return (
    <div
      data-statusbar
      className="status-bar"
      style={{
        height: STATUS_BAR_HEIGHT,
        flexShrink: 0,
        boxSizing: 'border-box',
        display: 'flex',
        alignItems: 'center',
        gap: '1rem',
        padding: '0 12px 0 16px',
        background: 'var(--accent)',
        color: 'var(--accent-fg, #000)',
        fontSize: '0.917rem',
        fontFamily: "'Cascadia Code', 'Fira Code', 'JetBrains Mono', Consolas, monospace",
        userSelect: 'none',
        WebkitUserSelect: 'none',
        whiteSpace: 'nowrap',
        overflow: 'hidden',
        // The meters change every few seconds; contained, a change lays out and paints the
        // bar alone instead of the whole window with every terminal in it.
        contain: 'strict',
      }}
    >
      <span data-status-workspace style={{ fontWeight: 600, overflow: 'hidden', textOverflow: 'ellipsis' }}>
        {activeName ?? 'Quorvale'}
      </span>
      {view === 'grid' && sessionCount > 0 ? (
        <span data-status-agents style={{ opacity: 0.75 }}>
          {t(sessionCount === 1 ? 'statusBar.agentsRunning.one' : 'statusBar.agentsRunning.other', { count: sessionCount })}
        </span>
      ) : null}
      {failedRestores > 0 ? (
        <span data-status-restore-failed style={{ color: '#f59e0b', fontWeight: 500 }}>
          {t(failedRestores === 1 ? 'statusBar.restoreFailed.one' : 'statusBar.restoreFailed.other', { count: failedRestores })}
        </span>
      ) : null}
      <span style={{ marginLeft: 'auto', display: 'flex', alignItems: 'center', gap: 14 }}>{right}</span>
    </div>
  );
});
