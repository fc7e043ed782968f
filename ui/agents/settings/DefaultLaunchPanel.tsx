import { AgentBadge } from '../AgentBadge';
import { agentPresets, savedAgentToPreset, type AgentPreset } from '../presets';
import { MAX_AGENTS, stepCount, sumCounts } from '../../app/launch/counts';
import { useSettingsStore } from '../../app/settingsStore';
import { useTranslation } from '../../i18n';
import { Panel, Stepper } from '../../settings/controls';

export function AgentIcon({ preset }: { preset: AgentPreset }) {
  return <AgentBadge id={preset.id} icon={preset.icon} color={preset.color} size={22} radius={4} bgAlpha="22" borderWidth={1} />;
}

export interface DefaultLaunchCardProps {
  preset: AgentPreset;
  count: number;
  atCap: boolean;
  onDecrement: () => void;
  onIncrement: () => void;
}

export function DefaultLaunchCard({ preset, count, atCap, onDecrement, onIncrement }: DefaultLaunchCardProps) {
  const lit = count > 0;
  return (
    <div
      data-launch-card={preset.id}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        padding: '7px 10px',
        border: `1px solid ${lit ? `${preset.color}60` : 'var(--border)'}`,
        background: lit ? `${preset.color}12` : 'var(--bg-elevated)',
      }}
    >
      <AgentIcon preset={preset} />
      <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', color: 'var(--text-primary)', fontWeight: 500 }}>{preset.name}</span>
      <Stepper count={count} atCap={atCap} color={preset.color} onDecrement={onDecrement} onIncrement={onIncrement} />
    </div>
  );
}

export function DefaultLaunchPanel() {
  const { t } = useTranslation();
  const counts = useSettingsStore((s) => s.defaultCounts);
  const savedAgents = useSettingsStore((s) => s.savedAgents);
  const total = sumCounts(counts);
  const atCap = total >= MAX_AGENTS;
  const cards = [...agentPresets.filter((p) => p.id !== 'custom'), ...savedAgents.map(savedAgentToPreset)];
  const step = (id: string, delta: 1 | -1) => {
    const next = stepCount(useSettingsStore.getState().defaultCounts, id, delta);
    if (next) useSettingsStore.getState().setDefaultCounts(next);
  };
  const readout = `${total} / ${MAX_AGENTS}`;
  return (
    <Panel label={total > 0 ? `${t('settings.defaultLaunch.title')}: ${readout}` : t('settings.defaultLaunch.title')}>
      <p style={{ margin: 0, fontSize: '0.833rem', color: 'var(--text-muted)' }}>{t('settings.defaultLaunch.description')}</p>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 6 }}>
        {cards.map((p) => (
          <DefaultLaunchCard
            key={p.id}
            preset={p}
            count={counts[p.id] ?? 0}
            atCap={atCap}
            onDecrement={() => step(p.id, -1)}
            onIncrement={() => step(p.id, 1)}
          />
        ))}
      </div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
        <div style={{ flex: 1, height: 4, background: 'var(--bg-overlay)', overflow: 'hidden' }}>
          <div
            data-launch-bar
            style={{
              width: `${Math.min(1, total / MAX_AGENTS) * 100}%`,
              height: '100%',
              background: atCap ? 'var(--warning)' : 'var(--accent)',
              transition: 'width 0.15s',
            }}
          />
        </div>
        <span style={{ fontSize: '0.833rem', color: 'var(--text-secondary)', fontVariantNumeric: 'tabular-nums' }}>{readout}</span>
      </div>
    </Panel>
  );
}
