import { useState } from 'react';
import type { IconComponent } from '../../app/icons';
import { useTranslation } from '../../i18n';

export interface SidebarNavItemProps {
  active: boolean;
  onClick: () => void;
  icon: IconComponent;
  label: string;
  /** Disabled, with the "Soon" badge. */
  comingSoon?: boolean;
}

/** One entry of the settings sidebar. */
export function SidebarNavItem({ active, onClick, icon: Icon, label, comingSoon = false }: SidebarNavItemProps) {
  const [hover, setHover] = useState(false);
  const { t } = useTranslation();
  const lit = hover && !comingSoon && !active;
  return (
    <button
      type="button"
      data-nav-item
      aria-current={active ? 'page' : undefined}
      disabled={comingSoon}
      onClick={comingSoon ? undefined : onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: '100%',
        display: 'flex',
        alignItems: 'center',
        gap: 9,
        padding: '8px 12px',
        fontSize: '1rem',
        fontWeight: 400,
        textAlign: 'left',
        border: '1px solid transparent',
        background: active ? 'var(--accent-subtle)' : lit ? 'var(--bg-elevated)' : 'transparent',
        backdropFilter: active ? 'blur(12px)' : undefined,
        color: active ? 'var(--accent)' : lit ? 'var(--text-primary)' : 'var(--text-secondary)',
        cursor: comingSoon ? 'default' : 'pointer',
        pointerEvents: comingSoon ? 'none' : undefined,
        transition: 'background 0.1s, color 0.1s',
        fontFamily: 'inherit',
      }}
    >
      <span style={{ display: 'inline-flex', opacity: comingSoon ? 0.45 : 1 }}>
        <Icon size={13} />
      </span>
      <span style={{ flex: 1, minWidth: 0, opacity: comingSoon ? 0.45 : 1 }}>{label}</span>
      {comingSoon && (
        <span
          data-soon
          style={{
            fontSize: '0.625rem',
            fontWeight: 700,
            letterSpacing: '0.06em',
            textTransform: 'uppercase',
            color: 'var(--accent)',
            background: 'var(--accent-subtle)',
            padding: '2px 5px',
          }}
        >
          {t('settings.nav.soon')}
        </span>
      )}
    </button>
  );
}
