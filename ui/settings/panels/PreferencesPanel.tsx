import {
  BarChartIcon,
  CheckIcon,
  LayoutCompareIcon,
  ScissorsIcon,
  ShieldCheckIcon,
  SidebarIcon,
  TabIcon,
  type IconComponent,
} from '../../app/icons';
import { useSettingsStore } from '../../app/settingsStore';
import { useTranslation, type TranslationKey } from '../../i18n';
import { ChoiceRow, Panel, ToggleRow } from '../controls';
import { ExplorerSidePicker } from './ExplorerSidePicker';

type SwitchKey = 'showStatusBar' | 'confirmBeforeClosingWorkspace' | 'showWelcomeOnStartup' | 'freeformResize' | 'browserSnipEnabled' | 'showCpuMeter' | 'showRamMeter';

const switchRow = (icon: IconComponent, name: string, key: SwitchKey) => ({
  icon,
  label: `settings.preferences.${name}` as TranslationKey,
  description: `settings.preferences.${name}Description` as TranslationKey,
  key,
});

const ROWS_BEFORE_CHOICE = [
  switchRow(TabIcon, 'statusBar', 'showStatusBar'),
  switchRow(ShieldCheckIcon, 'confirmClose', 'confirmBeforeClosingWorkspace'),
  switchRow(CheckIcon, 'welcomeTab', 'showWelcomeOnStartup'),
  switchRow(LayoutCompareIcon, 'freeformResize', 'freeformResize'),
  switchRow(ScissorsIcon, 'browserSnip', 'browserSnipEnabled'),
];
const ROWS_AFTER_CHOICE = [switchRow(BarChartIcon, 'cpuMeter', 'showCpuMeter'), switchRow(BarChartIcon, 'ramMeter', 'showRamMeter')];

export const POLLING_RATES = [1, 2, 5, 10] as const;

function setSwitch(key: SwitchKey, value: boolean) {
  const setter = `set${key[0].toUpperCase()}${key.slice(1)}` as `set${Capitalize<SwitchKey>}`;
  useSettingsStore.getState()[setter](value);
}

function PollingRate() {
  const { t } = useTranslation();
  const interval = useSettingsStore((s) => s.sysmonInterval);
  return (
    <div data-polling-rate style={{ display: 'flex', flexDirection: 'column', gap: 8, padding: '8px 10px', background: 'var(--bg-elevated)', border: '1px solid var(--border)' }}>
      <span style={{ fontSize: '0.7rem', fontWeight: 700, letterSpacing: '0.09em', textTransform: 'uppercase', color: 'var(--text-muted)' }}>
        {t('settings.preferences.pollingRate')}
      </span>
      <div role="group" aria-label={t('settings.preferences.pollingRate')} style={{ display: 'flex', gap: 6 }}>
        {POLLING_RATES.map((s) => {
          const active = s === interval;
          return (
            <button
              key={s}
              type="button"
              data-rate={s}
              aria-pressed={active}
              onClick={() => useSettingsStore.getState().setSysmonInterval(s)}
              style={{
                minWidth: 44,
                padding: '4px 10px',
                fontFamily: 'inherit',
                fontSize: '0.833rem',
                fontWeight: 600,
                cursor: 'pointer',
                border: `1px solid ${active ? 'var(--accent)' : 'var(--border)'}`,
                background: active ? 'var(--accent)' : 'var(--bg-overlay)',
                color: active ? 'var(--bg-base)' : 'var(--text-secondary)',
              }}
            >
              {s}s
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function PreferencesPanel() {
  const { t } = useTranslation();
  const settings = useSettingsStore();
  const row = (r: ReturnType<typeof switchRow>) => (
    <ToggleRow key={r.key} icon={r.icon} label={t(r.label)} description={t(r.description)} value={settings[r.key]} onChange={(v) => setSwitch(r.key, v)} />
  );
  return (
    <Panel label={t('settings.preferences.title')}>
      {ROWS_BEFORE_CHOICE.map(row)}
      <ChoiceRow icon={SidebarIcon} label={t('settings.preferences.explorerSide')} description={t('settings.preferences.explorerSideDescription')}>
        <ExplorerSidePicker value={settings.explorerSide} onChange={(side) => settings.setExplorerSide(side)} />
      </ChoiceRow>
      {ROWS_AFTER_CHOICE.map(row)}
      {(settings.showCpuMeter || settings.showRamMeter) && <PollingRate />}
    </Panel>
  );
}
