// The vault section of the settings: the lock screen while a PIN guards a locked vault,
// otherwise the open vault.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from '../i18n';
import { vaultSecurityStatus, type SecurityStatus } from './api';
import { LockScreen } from './LockScreen';
import { VaultCard } from './primitives';
import { UnlockedVault } from './UnlockedVault';

const OPEN: SecurityStatus = { pin_enabled: false, unlocked: true, lockout_remaining: 0 };

export function VaultPanel() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<SecurityStatus | null>(null);
  const [relocked, setRelocked] = useState(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const refreshStatus = useCallback(() => {
    vaultSecurityStatus().then(
      (s) => live.current && setStatus(s),
      // The open vault's own loading then reports what is wrong.
      () => live.current && setStatus({ ...OPEN }),
    );
  }, []);

  useEffect(() => {
    live.current = true;
    refreshStatus();
  }, [refreshStatus]);

  const onRelock = useCallback(() => setRelocked(true), []);

  if (!status) {
    return (
      <VaultCard label={t('vault.title')}>
        <span style={{ fontSize: '0.85rem', color: 'var(--text-muted)' }}>{t('common.loading')}</span>
      </VaultCard>
    );
  }
  if (status.pin_enabled && !status.unlocked) {
    return (
      <LockScreen
        initialLockout={status.lockout_remaining}
        relocked={relocked}
        onUnlocked={() => {
          setRelocked(false);
          refreshStatus();
        }}
      />
    );
  }
  return <UnlockedVault status={status} refreshStatus={refreshStatus} onRelock={onRelock} />;
}

export default VaultPanel;
