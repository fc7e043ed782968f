// A status-bar meter of one agent subscription's usage, with a tooltip on hover.
import { useRef, useState } from 'react';
import { useWebviewCover } from '../browser/webviewCover';
import { useTranslation } from '../i18n';
import { useSettingsStore } from '../app/settingsStore';
import type { UsageMeterProps } from '../app/statusbar/slots';
import { presetMap } from './presets';

/** Red from 80, amber from 60, else green, on the value shown. */
export function usageColour(percent: number): string {
  if (percent >= 80) return '#ef4444';
  if (percent >= 60) return '#f59e0b';
  return '#16a34a';
}

function Bar({ percent, colour, width, height }: { percent: number; colour: string; width: number; height: number }) {
  return (
    <span
      style={{
        display: 'inline-block',
        position: 'relative',
        width,
        height,
        borderRadius: 9999,
        overflow: 'hidden',
        background: 'color-mix(in srgb, var(--accent-fg) 22%, transparent)',
        flexShrink: 0,
      }}
    >
      <span
        data-usage-fill
        style={{
          position: 'absolute',
          inset: 0,
          width: `${Math.min(100, Math.max(0, percent))}%`,
          background: colour,
          borderRadius: 9999,
          transition: 'width 0.5s ease',
        }}
      />
    </span>
  );
}

export function UsageMeter({ label, percent, providerId, stale, updatedAt }: UsageMeterProps) {
  const { t } = useTranslation();
  const interval = useSettingsStore((s) => s.usagePollInterval);
  const [hover, setHover] = useState(false);
  const tip = useRef<HTMLSpanElement>(null);
  useWebviewCover(tip, hover);
  const colour = usageColour(percent);
  const name = presetMap[providerId]?.name ?? label;
  const polling =
    interval === 'on-idle'
      ? t('statusBar.usageRefreshOnIdle')
      : t(interval === 1 ? 'statusBar.usageRefreshInterval.one' : 'statusBar.usageRefreshInterval.other', { count: interval });
  const minutes = Math.max(1, Math.round((Date.now() - (updatedAt ?? 0)) / 60_000));

  return (
    <span
      data-usage-meter={providerId}
      data-usage-stale={stale ? 'true' : undefined}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{ position: 'relative', display: 'inline-flex', alignItems: 'center', gap: 6, opacity: stale ? 0.55 : 1 }}
    >
      <span>{label}</span>
      <Bar percent={percent} colour={colour} width={50} height={4} />
      <span data-usage-percent style={{ fontVariantNumeric: 'tabular-nums' }}>{percent}%</span>
      {hover ? (
        <span
          ref={tip}
          role="tooltip"
          style={{
            position: 'absolute',
            bottom: 'calc(100% + 8px)',
            right: 0,
            display: 'flex',
            flexDirection: 'column',
            gap: 4,
            padding: '6px 10px',
            borderRadius: 6,
            border: '1px solid var(--border)',
            background: 'var(--bg-elevated)',
            color: 'var(--text-primary)',
            whiteSpace: 'nowrap',
            zIndex: 50,
            boxShadow: '0 4px 12px rgba(0,0,0,0.3)',
          }}
        >
          <span style={{ fontWeight: 600 }}>{t('statusBar.usageTooltipTitle', { provider: name })}</span>
          <span style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
            <Bar percent={percent} colour={colour} width={80} height={3} />
            <span style={{ color: colour }}>{percent}%</span>
          </span>
          <span style={{ color: 'var(--text-secondary)' }}>{polling}</span>
          {stale && updatedAt ? <span style={{ color: '#f59e0b' }}>{t('statusBar.usageStale', { minutes })}</span> : null}
        </span>
      ) : null}
    </span>
  );
}
