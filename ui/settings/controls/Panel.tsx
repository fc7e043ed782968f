import type { ReactNode } from 'react';
import type { IconComponent } from '../../app/icons';

/** A card of a settings section: a heading in small capitals over its content. */
export function Panel({ label, children }: { label: string; children?: ReactNode }) {
  return (
    <section
      data-settings-panel
      style={{
        display: 'flex',
        flexDirection: 'column',
        gap: 10,
        background: 'var(--bg-surface)',
        padding: '14px 16px',
      }}
    >
      <h2
        style={{
          margin: 0,
          fontSize: '0.833rem',
          fontWeight: 700,
          letterSpacing: '0.08em',
          textTransform: 'uppercase',
          color: 'var(--text-secondary)',
        }}
      >
        {label}
      </h2>
      {children}
    </section>
  );
}

/** A 22 px square that centres an icon (or a short text); the accent variant is tinted. */
export function IconBadge({ icon, accent = false }: { icon: IconComponent | ReactNode; accent?: boolean }) {
  const Icon = typeof icon === 'function' ? (icon as IconComponent) : null;
  return (
    <span
      data-icon-badge={accent ? 'accent' : 'plain'}
      style={{
        width: 22,
        height: 22,
        flexShrink: 0,
        boxSizing: 'border-box',
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: accent ? 'var(--accent-subtle)' : 'var(--bg-overlay)',
        border: `1px solid ${accent ? 'var(--accent)' : 'var(--border-strong)'}`,
        color: accent ? 'var(--accent)' : 'var(--text-secondary)',
        fontSize: '0.75rem',
        fontWeight: 700,
      }}
    >
      {Icon ? <Icon size={13} /> : (icon as ReactNode)}
    </span>
  );
}
