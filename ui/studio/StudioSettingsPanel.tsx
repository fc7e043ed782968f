// The studio section of the settings: the address new browser nodes open and the canvas pattern.
import { useState } from 'react';
import { useTranslation } from '../i18n';
import { CloseIcon, GlobeIcon, TabIcon, type IconComponent } from '../app/icons';
import { useSettingsStore } from '../app/settingsStore';
import { DEFAULT_BROWSER_URL } from '../agents/presets';
import { Panel } from '../settings/controls';

export const STUDIO_COLOR = '#A78BFA';

const BACKGROUNDS = [
  ['plain', 'settings.studio.bgPlain'],
  ['dots', 'settings.studio.bgDots'],
  ['grid', 'settings.studio.bgGrid'],
] as const;

function IconTile({ icon: Icon }: { icon: IconComponent }) {
  return (
    <span
      style={{
        width: 36,
        height: 36,
        flexShrink: 0,
        boxSizing: 'border-box',
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        borderRadius: 8,
        background: `${STUDIO_COLOR}18`,
        border: `1px solid ${STUDIO_COLOR}40`,
        color: STUDIO_COLOR,
      }}
    >
      <Icon size={18} />
    </span>
  );
}

function Row({ icon, title, description }: { icon: IconComponent; title: string; description: string }) {
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
      <IconTile icon={icon} />
      <div style={{ display: 'flex', flexDirection: 'column', minWidth: 0 }}>
        <span style={{ fontSize: '1rem', fontWeight: 500, color: 'var(--text-primary)' }}>{title}</span>
        <span style={{ fontSize: '0.833rem', color: 'var(--text-muted)' }}>{description}</span>
      </div>
    </div>
  );
}

export function StudioSettingsPanel() {
  const { t } = useTranslation();
  const url = useSettingsStore((s) => s.studioDefaultBrowserUrl);
  const background = useSettingsStore((s) => s.studioCanvasBackground);
  const [focused, setFocused] = useState(false);
  const showReset = url !== '' && url !== DEFAULT_BROWSER_URL;
  return (
    <>
      <Panel label={t('settings.studio.browser')}>
        <Row icon={GlobeIcon} title={t('settings.studio.defaultBrowserUrl')} description={t('settings.studio.defaultBrowserUrlDescription')} />
        <div
          style={{
            display: 'flex',
            alignItems: 'center',
            gap: 8,
            padding: '6px 10px',
            background: 'var(--bg-elevated)',
            border: `1px solid ${STUDIO_COLOR}${focused ? '80' : '30'}`,
            borderRadius: 6,
          }}
        >
          <GlobeIcon size={14} style={{ flexShrink: 0, color: 'var(--text-muted)' }} />
          <input
            type="url"
            data-studio-default-url
            value={url}
            placeholder={DEFAULT_BROWSER_URL}
            spellCheck={false}
            onFocus={() => setFocused(true)}
            onBlur={() => setFocused(false)}
            onChange={(e) => useSettingsStore.getState().setStudioDefaultBrowserUrl(e.target.value)}
            style={{ flex: 1, minWidth: 0, border: 'none', outline: 'none', background: 'transparent', color: 'var(--text-primary)', font: 'inherit' }}
          />
          {showReset && (
            <button
              type="button"
              data-studio-url-reset
              title={t('settings.studio.resetToDefault')}
              aria-label={t('settings.studio.resetToDefault')}
              onClick={() => useSettingsStore.getState().setStudioDefaultBrowserUrl(DEFAULT_BROWSER_URL)}
              style={{ display: 'inline-flex', padding: 2, border: 'none', background: 'transparent', color: 'var(--text-muted)', cursor: 'pointer' }}
            >
              <CloseIcon size={12} />
            </button>
          )}
        </div>
        <span style={{ fontSize: '0.78rem', color: 'var(--text-muted)' }}>
          {t('settings.studio.urlHintBefore')}
          <code style={{ fontFamily: 'monospace' }}>https://</code>
          {t('settings.studio.urlHintAfter')}
        </span>
      </Panel>
      <Panel label={t('settings.studio.canvas')}>
        <Row icon={TabIcon} title={t('settings.studio.backgroundPattern')} description={t('settings.studio.backgroundPatternDescription')} />
        <select
          data-studio-background
          value={background}
          onChange={(e) => useSettingsStore.getState().setStudioCanvasBackground(e.target.value as 'plain' | 'dots' | 'grid')}
          style={{
            alignSelf: 'flex-start',
            padding: '5px 8px',
            borderRadius: 6,
            background: 'var(--bg-elevated)',
            border: '1px solid var(--border)',
            color: 'var(--text-primary)',
            font: 'inherit',
          }}
        >
          {BACKGROUNDS.map(([value, key]) => (
            <option key={value} value={value}>
              {t(key)}
            </option>
          ))}
        </select>
      </Panel>
    </>
  );
}
