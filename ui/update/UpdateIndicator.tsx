// The status bar's notice of a waiting release; it opens the updates section.
import { useState, type KeyboardEvent } from 'react';
import { useTranslation } from '../i18n';
import { useAppStore } from '../app/appStore';
import type { UpdateIndicatorProps } from '../app/statusbar/slots';

export function UpdateIndicator({ version }: UpdateIndicatorProps) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const open = () => useAppStore.getState().openSettings('updates');
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    open();
  };
  return (
    <span
      role="button"
      tabIndex={0}
      data-update-indicator={version}
      title={`${t('statusBar.updateTooltipTitle', { version })}. ${t('statusBar.updateTooltipHint')}`}
      onClick={open}
      onKeyDown={onKeyDown}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        fontWeight: 600,
        color: 'var(--accent-fg, #000)',
        textDecoration: hover ? 'underline' : 'none',
        cursor: 'pointer',
      }}
    >
      {t('statusBar.updateAvailableVersion', { version })}
    </span>
  );
}
