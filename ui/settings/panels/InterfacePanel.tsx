import { useSettingsStore } from '../../app/settingsStore';
import { useTranslation, type TranslationKey } from '../../i18n';
import { IconBadge, Panel } from '../controls';

/** The application text sizes offered, smallest first. */
export const APP_TEXT_SIZES: readonly { labelKey: TranslationKey; px: number }[] = [
  { labelKey: 'settings.interface.size.xs', px: 9 },
  { labelKey: 'settings.interface.size.small', px: 10 },
  { labelKey: 'settings.interface.size.medium', px: 11 },
  { labelKey: 'settings.interface.size.large', px: 12 },
  { labelKey: 'settings.interface.size.xl', px: 13 },
  { labelKey: 'settings.interface.size.xxl', px: 14 },
  { labelKey: 'settings.interface.size.xxxl', px: 15 },
];

export function InterfacePanel() {
  const { t } = useTranslation();
  const appFontSize = useSettingsStore((s) => s.appFontSize);
  return (
    <Panel label={t('settings.interface.title')}>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
          <IconBadge icon="Aa" accent />
          <div style={{ display: 'flex', flexDirection: 'column' }}>
            <span style={{ fontSize: '1rem', fontWeight: 500, color: 'var(--text-primary)', lineHeight: 1.3 }}>{t('settings.interface.textSize')}</span>
            <span style={{ fontSize: '0.833rem', color: 'var(--text-muted)', marginTop: 1 }}>{t('settings.interface.textSizeDescription')}</span>
          </div>
        </div>
        <div role="group" aria-label={t('settings.interface.textSize')} style={{ display: 'grid', gridTemplateColumns: `repeat(${APP_TEXT_SIZES.length}, 1fr)`, gap: 6 }}>
          {APP_TEXT_SIZES.map(({ labelKey, px }) => {
            const active = px === appFontSize;
            return (
              <button
                key={px}
                type="button"
                data-text-size={px}
                aria-pressed={active}
                onClick={() => useSettingsStore.getState().setAppFontSize(px)}
                style={{
                  display: 'flex',
                  flexDirection: 'column',
                  alignItems: 'center',
                  gap: 2,
                  padding: '6px 4px',
                  fontFamily: 'inherit',
                  cursor: 'pointer',
                  border: `1px solid ${active ? 'var(--accent)' : 'var(--border)'}`,
                  background: active ? 'var(--accent-subtle)' : 'var(--bg-elevated)',
                  color: active ? 'var(--accent)' : 'var(--text-secondary)',
                }}
              >
                <span style={{ fontSize: '0.917rem', fontWeight: 600 }}>{t(labelKey)}</span>
                <span style={{ fontSize: '0.75rem', color: active ? 'var(--accent)' : 'var(--text-muted)' }}>{px}px</span>
              </button>
            );
          })}
        </div>
      </div>
    </Panel>
  );
}
