// What an agent node or group cell shows while it has no session: "Starting" while its relaunch
// runs, and "Try again" once it failed.
import { memo, useState } from 'react';
import { useTranslation } from '../i18n';
import { RestoreIcon, SpinnerIcon } from '../app/icons';
import type { StudioLaunchState } from './types';

export interface CanvasRelaunchPlaceholderProps {
  label: string;
  color: string;
  state: StudioLaunchState | undefined;
  onRelaunch: () => void;
  compact?: boolean;
}

export const CanvasRelaunchPlaceholder = memo(function CanvasRelaunchPlaceholder({ label, color, state, onRelaunch, compact = false }: CanvasRelaunchPlaceholderProps) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const size = compact ? 10 : 11;
  return (
    <div
      data-relaunch-placeholder={state ?? 'pending'}
      style={{
        width: '100%',
        height: '100%',
        boxSizing: 'border-box',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        gap: compact ? 6 : 10,
        padding: compact ? 6 : 12,
        background: 'var(--bg-base)',
        userSelect: 'none',
        textAlign: 'center',
      }}
    >
      {state === 'failed' ? (
        <>
          <span style={{ color: 'var(--text-muted)', fontSize: size }}>{t('canvas.relaunch.couldNotResume')}</span>
          <button
            type="button"
            data-relaunch-retry
            onMouseDown={(e) => e.stopPropagation()}
            onClick={onRelaunch}
            onMouseEnter={() => setHover(true)}
            onMouseLeave={() => setHover(false)}
            style={{
              display: 'inline-flex',
              alignItems: 'center',
              gap: 6,
              padding: compact ? '3px 8px' : '5px 12px',
              borderRadius: 6,
              border: `1px solid ${color}${hover ? '66' : '40'}`,
              background: `${color}${hover ? '24' : '14'}`,
              color,
              font: 'inherit',
              fontSize: size + 1,
              cursor: 'pointer',
            }}
          >
            <RestoreIcon size={compact ? 11 : 13} />
            {t('canvas.relaunch.tryAgain')}
          </button>
        </>
      ) : (
        <span style={{ display: 'inline-flex', alignItems: 'center', gap: 6, color: 'var(--text-muted)', fontSize: size }}>
          <SpinnerIcon size={compact ? 11 : 13} />
          {t('canvas.relaunch.starting', { label })}
        </span>
      )}
    </div>
  );
});
