// The "about" section: the product, its version and two resource links.
import { useState } from 'react';
import { openUrl } from '../bridge/core';
import { useTranslation } from '../i18n';
import { useAppStore } from '../app/appStore';
import { AppIcon } from '../app/AppIcon';
import { ArrowRightIcon, ExternalLinkIcon } from '../app/icons';
import { Panel } from '../settings/controls';
import { useAppVersion, VersionBadge } from './UpdatePanel';

/** The user guide on the release host. */
export const GUIDE_URL = 'https://releases.quorvale.app/guide';

function useRowStyle() {
  const [hover, setHover] = useState(false);
  return {
    onMouseEnter: () => setHover(true),
    onMouseLeave: () => setHover(false),
    style: {
      display: 'flex',
      alignItems: 'center',
      justifyContent: 'space-between',
      gap: 8,
      padding: '7px 10px',
      borderRadius: 6,
      background: 'var(--bg-elevated)',
      border: `1px solid ${hover ? 'var(--accent)' : 'var(--border)'}`,
      color: hover ? 'var(--accent)' : 'var(--text-primary)',
      font: 'inherit',
      textDecoration: 'none',
      textAlign: 'left' as const,
      cursor: 'pointer',
      width: '100%',
      boxSizing: 'border-box' as const,
    },
  };
}

export function AboutPanel() {
  const { t } = useTranslation();
  const version = useAppVersion();
  const guide = useRowStyle();
  const changelog = useRowStyle();
  return (
    <div data-about-panel style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
      <Panel label="Quorvale">
        <div style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
          <span draggable={false} style={{ borderRadius: 10, overflow: 'hidden', display: 'inline-flex' }}>
            <AppIcon size={44} radius={10} />
          </span>
          <div style={{ display: 'flex', flexDirection: 'column', gap: 2, flex: 1, minWidth: 0 }}>
            <span style={{ fontSize: '1.083rem', fontWeight: 600 }}>Quorvale</span>
            <span style={{ color: 'var(--text-muted)' }}>{t('settings.about.tagline')}</span>
          </div>
          <VersionBadge version={version} />
        </div>
      </Panel>
      <Panel label={t('settings.about.resources')}>
        <a
          href={GUIDE_URL}
          target="_blank"
          rel="noreferrer"
          data-about-guide
          {...guide}
          onClick={(e) => {
            // Links leave the application through the system's browser.
            e.preventDefault();
            void openUrl(GUIDE_URL).catch(() => {});
          }}
        >
          <span>{t('settings.about.guide')}</span>
          <ExternalLinkIcon size={14} />
        </a>
        <button type="button" data-about-changelog {...changelog} onClick={() => useAppStore.getState().openChangelog()}>
          <span>{t('settings.about.changelog')}</span>
          <ArrowRightIcon size={14} />
        </button>
      </Panel>
    </div>
  );
}

export default AboutPanel;
