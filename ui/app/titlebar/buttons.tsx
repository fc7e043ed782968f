// The labelled buttons of the title bar and the window buttons.
import { useState, type ReactNode } from 'react';

export function TitlebarActionBtn({
  onClick,
  active = false,
  title,
  children,
  ...rest
}: {
  onClick: () => void;
  active?: boolean;
  title?: string;
  children: ReactNode;
  'aria-label'?: string;
  'aria-expanded'?: boolean;
  'data-action'?: string;
}) {
  const [hover, setHover] = useState(false);
  const lit = hover || active;
  return (
    <button
      type="button"
      title={title}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      {...rest}
      style={{
        height: 26,
        padding: '0 12px',
        display: 'inline-flex',
        alignItems: 'center',
        gap: 6,
        border: '1px solid var(--border)',
        borderRadius: 4,
        background: lit ? 'var(--bg-overlay)' : 'var(--bg-elevated)',
        color: lit ? 'var(--text-primary)' : 'var(--text-secondary)',
        font: 'inherit',
        fontSize: '1rem',
        whiteSpace: 'nowrap',
        cursor: 'pointer',
        flexShrink: 0,
      }}
    >
      {children}
    </button>
  );
}

export function WinBtn({
  onClick,
  label,
  isClose = false,
  children,
}: {
  onClick: () => void;
  label: string;
  isClose?: boolean;
  children: ReactNode;
}) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: 32,
        height: 26,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        border: 0,
        borderRadius: 4,
        padding: 0,
        background: hover ? (isClose ? '#c42b1c' : 'var(--bg-overlay)') : 'transparent',
        color: hover && isClose ? '#fff' : 'var(--text-secondary)',
        cursor: 'pointer',
        flexShrink: 0,
      }}
    >
      {children}
    </button>
  );
}
