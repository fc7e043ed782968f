import type { ReactNode } from 'react';

/** A labelled box of the launch screen. */
export function Panel({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section
      style={{
        display: 'flex',
        flexDirection: 'column',
        gap: '0.75rem',
        background: 'var(--bg-surface)',
        border: '1px solid var(--border)',
        borderRadius: '0.5rem',
        padding: '10px 16px 14px 16px',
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
