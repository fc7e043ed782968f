// The look of a warning notice laid over the page: the vault banner, a refused paste.
import type { CSSProperties } from 'react';

export const WARNING_NOTICE_STYLE: CSSProperties = {
  padding: '10px 14px',
  borderRadius: 6,
  background: 'var(--bg-elevated)',
  border: '1px solid rgba(246,173,85,0.4)',
  boxShadow: '0 8px 24px rgba(0,0,0,0.5)',
  color: '#f6ad55',
  fontSize: '0.8rem',
};
