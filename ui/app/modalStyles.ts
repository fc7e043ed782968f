// The look shared by the application's own modal dialogs: the dimmed full-window backdrop, the
// panel, and the dialog buttons.
import type { CSSProperties } from 'react';

export const modalBackdrop: CSSProperties = {
  position: 'fixed',
  inset: 0,
  zIndex: 10000,
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  background: 'rgba(0,0,0,0.55)',
};

export const modalPanel: CSSProperties = {
  borderRadius: 10,
  background: 'var(--bg-surface)',
  border: '1px solid var(--border)',
  color: 'var(--text-primary)',
  boxShadow: '0 16px 48px rgba(0,0,0,0.45)',
};

/** A dialog button; the primary one adds its colours. */
export const dialogButton: CSSProperties = {
  height: 28,
  padding: '0 14px',
  borderRadius: 6,
  font: 'inherit',
  cursor: 'pointer',
};

/** The quiet button, e.g. Cancel. */
export const secondaryButton: CSSProperties = {
  ...dialogButton,
  border: '1px solid var(--border)',
  background: 'var(--bg-elevated)',
  color: 'var(--text-primary)',
};
