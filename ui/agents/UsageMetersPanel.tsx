// The settings section of the status bar's usage meters: which providers show a meter and
// whether the meters show the used or the remaining share.
import { useState } from 'react';
import { useSettingsStore } from '../app/settingsStore';
import { useTranslation, type TranslationKey } from '../i18n';
import { Panel, Switch } from '../settings/controls';
import { AgentBadge } from './AgentBadge';
import { presetMap, type AgentPreset } from './presets';

export type UsageSupport = 'full' | 'partial' | 'coming-soon' | 'none';

export interface UsageProviderMeta {
  id: string;
  support: UsageSupport;
}

/** The providers the settings know of; only those with full support are offered. */
export const USAGE_PROVIDERS: readonly UsageProviderMeta[] = [
  { id: 'claude', support: 'full' },
  { id: 'codex', support: 'full' },
  { id: 'muse', support: 'none' },
  { id: 'opencode', support: 'coming-soon' },
  { id: 'aider', support: 'coming-soon' },
  { id: 'droid', support: 'coming-soon' },
  { id: 'goose', support: 'none' },
  { id: 'copilot', support: 'none' },
  { id: 'cursor', support: 'none' },
];

export interface SupportBadge {
  key: TranslationKey;
  color: string;
  background: string;
}

export const SUPPORT_BADGE: Record<UsageSupport, SupportBadge> = {
  full: { key: 'settings.usage.badge.supported', color: '#16a34a', background: 'rgba(22,163,74,0.12)' },
  partial: { key: 'settings.usage.badge.partial', color: '#d97706', background: 'rgba(217,119,6,0.12)' },
  'coming-soon': { key: 'settings.usage.badge.comingSoon', color: '#7c3aed', background: 'rgba(124,58,237,0.1)' },
  none: { key: 'settings.usage.badge.unsupported', color: '#6b7280', background: 'rgba(107,114,128,0.1)' },
};

export interface UsageProviderCardProps {
  meta: UsageProviderMeta;
  preset?: AgentPreset;
  enabled: boolean;
  badge: SupportBadge;
  onToggle: () => void;
  disabled?: boolean;
}

export function UsageProviderCard({ meta, preset, enabled, badge, onToggle, disabled = false }: UsageProviderCardProps) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const accent = preset?.color ?? '#888';
  const name = preset?.name ?? meta.id;
  return (
    <div
      data-usage-provider={meta.id}
      data-enabled={enabled ? 'true' : 'false'}
      onClick={disabled ? undefined : onToggle}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        padding: '8px 10px',
        cursor: disabled ? 'default' : 'pointer',
        opacity: disabled ? 0.5 : 1,
        border: enabled ? `1.5px solid ${accent}55` : `1px solid ${hover && !disabled ? 'var(--border-strong)' : 'var(--border)'}`,
        background: enabled ? `${accent}0e` : 'var(--bg-elevated)',
      }}
    >
      <AgentBadge id={preset?.id} icon={preset?.icon ?? '?'} color={accent} size={28} radius={6} bgAlpha="20" />
      <span style={{ flex: 1, fontWeight: 600, color: 'var(--text-primary)' }}>{name}</span>
      <span
        data-support-badge={meta.support}
        style={{
          padding: '2px 6px',
          fontSize: '0.7rem',
          fontWeight: 700,
          letterSpacing: '0.04em',
          textTransform: 'uppercase',
          color: badge.color,
          background: badge.background,
        }}
      >
        {t(badge.key)}
      </span>
      {!disabled && (
        // The card's own click would toggle a second time.
        <span onClick={(e) => e.stopPropagation()} style={{ display: 'inline-flex' }}>
          <Switch on={enabled} onClick={onToggle} color={accent} label={name} />
        </span>
      )}
    </div>
  );
}

function ModeButton({ active, label, onClick, mode }: { active: boolean; label: string; onClick: () => void; mode: string }) {
  return (
    <button
      type="button"
      data-usage-mode={mode}
      aria-pressed={active}
      onClick={onClick}
      style={{
        flex: 1,
        padding: '6px 10px',
        cursor: 'pointer',
        fontWeight: 600,
        border: `1px solid ${active ? 'var(--accent)' : 'var(--border)'}`,
        background: active ? 'var(--accent)' : 'var(--bg-elevated)',
        color: active ? 'var(--accent-fg)' : 'var(--text-secondary)',
      }}
    >
      {label}
    </button>
  );
}

const labelStyle = { fontWeight: 600, color: 'var(--text-primary)' } as const;
const hintStyle = { fontSize: '0.833rem', color: 'var(--text-muted)' } as const;

export function UsageMetersPanel() {
  const { t } = useTranslation();
  const meters = useSettingsStore((s) => s.usageMeters);
  const mode = useSettingsStore((s) => s.usageDisplayMode);
  const toggle = (id: string) => {
    const s = useSettingsStore.getState();
    s.setUsageMeters(s.usageMeters.includes(id) ? s.usageMeters.filter((m) => m !== id) : [...s.usageMeters, id]);
  };
  const setMode = (m: 'used' | 'remaining') => useSettingsStore.getState().setUsageDisplayMode(m);
  return (
    <>
      <Panel label={t('settings.usage.title')}>
        <p style={{ margin: 0, ...hintStyle }}>{t('settings.usage.description')}</p>
        {USAGE_PROVIDERS.filter((p) => p.support === 'full').map((meta) => (
          <UsageProviderCard
            key={meta.id}
            meta={meta}
            preset={presetMap[meta.id]}
            enabled={meters.includes(meta.id)}
            badge={SUPPORT_BADGE[meta.support]}
            onToggle={() => toggle(meta.id)}
          />
        ))}
        <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
          <span style={labelStyle}>{t('settings.usage.displayMode')}</span>
          <div style={{ display: 'flex', gap: 6 }}>
            <ModeButton mode="used" active={mode === 'used'} label={t('settings.usage.showUsed')} onClick={() => setMode('used')} />
            <ModeButton mode="remaining" active={mode === 'remaining'} label={t('settings.usage.showRemaining')} onClick={() => setMode('remaining')} />
          </div>
          <span data-usage-mode-hint style={hintStyle}>
            {t(mode === 'used' ? 'settings.usage.usedHint' : 'settings.usage.remainingHint')}
          </span>
        </div>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 2 }}>
          <span style={labelStyle}>{t('settings.usage.pollingInterval')}</span>
          <span style={hintStyle}>{t('settings.usage.pollingHint')}</span>
        </div>
      </Panel>
      <p style={{ margin: '8px 2px 0', ...hintStyle }}>{t('settings.usage.moreProviders')}</p>
    </>
  );
}
