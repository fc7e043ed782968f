// The small building blocks of the vault section.
import { useState, type CSSProperties, type ReactNode } from 'react';
import { Switch } from '../settings/controls';

export function VaultCard({ label, children }: { label: string; children?: ReactNode }) {
  return (
    <section
      data-vault-card={label}
      style={{
        display: 'flex',
        flexDirection: 'column',
        gap: 10,
        background: 'var(--bg-surface)',
        border: '1px solid var(--border)',
        borderRadius: 8,
        padding: '14px 16px',
      }}
    >
      <h2 style={{ margin: 0, fontSize: '0.72rem', fontWeight: 600, letterSpacing: '0.08em', textTransform: 'uppercase', color: 'var(--text-muted)' }}>
        {label}
      </h2>
      {children}
    </section>
  );
}

export function Field({ label, hint, grow, children }: { label: string; hint?: string; grow?: number; children: ReactNode }) {
  return (
    <label style={{ display: 'flex', flexDirection: 'column', gap: 5, flexGrow: grow ?? 0, minWidth: 0 }}>
      <span style={{ fontSize: '0.8rem', fontWeight: 500, color: 'var(--text-secondary)' }}>
        {label}
        {hint && <span style={{ color: 'var(--text-muted)', fontWeight: 400 }}> · {hint}</span>}
      </span>
      {children}
    </label>
  );
}

export const inputStyle: CSSProperties = {
  width: '100%',
  height: 32,
  boxSizing: 'border-box',
  padding: '0 10px',
  background: 'var(--bg-elevated)',
  border: '1px solid transparent',
  borderRadius: 6,
  color: 'var(--text-primary)',
  fontSize: '0.875rem',
  fontFamily: 'inherit',
};

export const MONO = "'Cascadia Code', Consolas, monospace";

/** The section's on/off switch, in the accent colour. */
export function Toggle({ on, onClick, label }: { on: boolean; onClick: () => void; label?: string }) {
  return <Switch on={on} onClick={onClick} color="var(--accent)" knobColor="var(--accent-fg)" label={label} />;
}

/** A plain small button of the security card. */
export function SmallBtn({ onClick, children, ...rest }: { onClick: () => void; children: ReactNode } & Record<`data-${string}`, string | boolean>) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      {...rest}
      style={{
        height: 28,
        padding: '0 12px',
        border: 0,
        borderRadius: 6,
        fontFamily: 'inherit',
        fontSize: '0.8rem',
        fontWeight: 600,
        cursor: 'pointer',
        background: hover ? 'var(--bg-overlay)' : 'var(--bg-elevated)',
        color: hover ? 'var(--text-primary)' : 'var(--text-secondary)',
        transition: 'background 0.1s, color 0.1s',
      }}
    >
      {children}
    </button>
  );
}

/** Upper case, each run of white space as one "_": what an environment variable field keeps. */
export function envFieldText(text: string): string {
  return text.toUpperCase().replace(/\s+/g, '_');
}
