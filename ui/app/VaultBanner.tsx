// The notice that sessions started without the vault's keys and without masking.
import { useRef } from 'react';
import { useWebviewCover } from '../browser/webviewCover';
import { useTranslation } from '../i18n';
import { WARNING_NOTICE_STYLE } from './noticeStyle';

export const VAULT_BANNER_Z = 9998;

export interface VaultBannerContent {
  message: string;
  agent: string | null;
}

export function VaultBanner({ content, statusBarShown, onDismiss }: { content: VaultBannerContent; statusBarShown: boolean; onDismiss: () => void }) {
  const { t } = useTranslation();
  const banner = useRef<HTMLDivElement>(null);
  useWebviewCover(banner, true);
  const parts = [t('vault.banner.message')];
  if (content.agent) parts.push(t('vault.banner.agent', { agent: content.agent }));
  if (content.message) parts.push(content.message);
  return (
    <div
      ref={banner}
      data-vault-banner
      role="alert"
      style={{
        position: 'fixed',
        left: '50%',
        transform: 'translateX(-50%)',
        bottom: statusBarShown ? 40 : 16,
        maxWidth: 560,
        // Above every view and overlay of the page; only the close confirmation stands higher.
        zIndex: VAULT_BANNER_Z,
        display: 'flex',
        alignItems: 'flex-start',
        gap: 12,
        ...WARNING_NOTICE_STYLE,
      }}
    >
      <span style={{ flex: 1 }}>{parts.join(' ')}</span>
      <button type="button" data-vault-dismiss onClick={onDismiss} style={{ border: 0, background: 'transparent', color: '#f6ad55', cursor: 'pointer', textDecoration: 'underline' }}>
        {t('vault.banner.dismiss')}
      </button>
    </div>
  );
}
