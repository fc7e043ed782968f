import { WarningIcon } from '../../app/icons';
import { useSettingsStore } from '../../app/settingsStore';
import { useTranslation } from '../../i18n';
import { Panel, Switch } from '../../settings/controls';
import { agentPresets } from '../presets';
import { AgentIcon } from './DefaultLaunchPanel';

const AMBER = '#f59e0b';
const RED = '#ef4444';

export function DangerousModePanel() {
  const { t } = useTranslation();
  const all = useSettingsStore((s) => s.dangerousModeAll);
  const chosen = useSettingsStore((s) => s.dangerousModeAgents);
  const flagged = agentPresets.filter((p) => p.dangerousModeFlag);
  const unsupported = agentPresets.filter((p) => !p.dangerousModeFlag && p.id !== 'terminal' && p.id !== 'custom');
  const toggle = (id: string) => {
    const s = useSettingsStore.getState();
    s.setDangerousModeAgents(s.dangerousModeAgents.includes(id) ? s.dangerousModeAgents.filter((x) => x !== id) : [...s.dangerousModeAgents, id]);
  };
  return (
    <Panel label={t('settings.dangerousMode.title')}>
      <div style={{ display: 'flex', alignItems: 'flex-start', gap: 8, padding: '8px 10px', color: AMBER, background: `${AMBER}14`, border: `1px solid ${AMBER}30`, fontSize: '0.833rem' }}>
        <WarningIcon size={14} style={{ flexShrink: 0, marginTop: 1 }} />
        <span>{t('settings.dangerousMode.warning')}</span>
      </div>
      <div
        data-dangerous-all
        style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '7px 10px', border: `1px solid ${all ? `${RED}60` : 'var(--border)'}`, background: all ? `${RED}14` : 'var(--bg-elevated)' }}
      >
        <div style={{ flex: 1, display: 'flex', flexDirection: 'column' }}>
          <span style={{ fontWeight: 600, color: 'var(--text-primary)' }}>{t('settings.dangerousMode.enableAll')}</span>
          <span style={{ fontSize: '0.833rem', color: 'var(--text-muted)' }}>{t('settings.dangerousMode.enableAllDescription')}</span>
        </div>
        <Switch on={all} onClick={() => useSettingsStore.getState().setDangerousModeAll(!all)} color={RED} label={t('settings.dangerousMode.enableAll')} />
      </div>
      {flagged.map((p) => (
        <div key={p.id} data-dangerous-agent={p.id} style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '7px 10px', background: 'var(--bg-elevated)', border: '1px solid var(--border)', opacity: all ? 0.6 : 1 }}>
          <AgentIcon preset={p} />
          <span style={{ fontWeight: 500, color: 'var(--text-primary)' }}>{p.name}</span>
          <span style={{ flex: 1, fontFamily: 'monospace', fontSize: '0.8rem', color: 'var(--text-muted)' }}>{p.dangerousModeFlag}</span>
          <Switch on={all || chosen.includes(p.id)} onClick={() => toggle(p.id)} color={p.color} disabled={all} label={p.name} />
        </div>
      ))}
      <span style={{ fontSize: '0.78rem', color: 'var(--text-muted)' }}>
        {t('settings.dangerousMode.notSupported', { agents: unsupported.map((p) => p.name).join(', ') })}
      </span>
    </Panel>
  );
}
