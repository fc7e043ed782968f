// The vault section while a PIN guards the vault and it is locked.
import { useEffect, useRef, useState } from 'react';
import { ShieldBoltIcon } from '../app/icons';
import { useTranslation } from '../i18n';
import { vaultErrorMessage, vaultReset, vaultVerifyPin } from './api';
import { PinInput, useLockoutCountdown } from './PinInput';
import { VaultCard } from './primitives';
import { WipeBox } from './UnlockedVault';

export const UNLOCK_DELAY_MS = 350;

export interface LockScreenProps {
  initialLockout: number;
  relocked: boolean;
  onUnlocked: () => void;
}

export function LockScreen({ initialLockout, relocked, onUnlocked }: LockScreenProps) {
  const { t } = useTranslation();
  const [pin, setPin] = useState('');
  const [error, setError] = useState('');
  const [checking, setChecking] = useState(false);
  const [unlocking, setUnlocking] = useState(false);
  const [lockout, setLockout] = useLockoutCountdown(initialLockout);
  const [showReset, setShowReset] = useState(false);
  const [resetText, setResetText] = useState('');
  const [resetting, setResetting] = useState(false);
  const [resetError, setResetError] = useState('');
  const checkingRef = useRef(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const verify = async (digits: string) => {
    if (checkingRef.current) return;
    checkingRef.current = true;
    setChecking(true);
    setError('');
    try {
      const r = await vaultVerifyPin(digits);
      if (r.ok) {
        setUnlocking(true);
        timer.current = window.setTimeout(onUnlocked, UNLOCK_DELAY_MS);
      } else {
        setPin('');
        if (r.lockout_remaining > 0) {
          setLockout(r.lockout_remaining);
          setError(t('vault.pin.tooMany'));
        } else {
          setError(t('vault.pin.incorrectRetry'));
        }
      }
    } catch (e) {
      setPin('');
      setError(vaultErrorMessage(e, t));
    } finally {
      checkingRef.current = false;
      setChecking(false);
    }
  };

  // A wipe that fails keeps the vault as it is on disk: the failure is shown, and the status
  // is read again rather than showing an emptied vault.
  const wipe = async () => {
    if (resetText !== 'RESET' || resetting) return;
    setResetting(true);
    setResetError('');
    try {
      await vaultReset();
    } catch (e) {
      setResetError(vaultErrorMessage(e, t));
    } finally {
      setResetting(false);
    }
    onUnlocked();
  };

  const subtitle = lockout > 0 ? t('vault.locked.lockout', { seconds: lockout }) : relocked ? t('vault.locked.relocked') : t('vault.locked.prompt');

  return (
    <VaultCard label={t('vault.title')}>
      <div data-vault-lock-screen style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 10, padding: '8px 0', textAlign: 'center' }}>
        <ShieldBoltIcon size={24} strokeWidth={1.5} style={{ color: 'var(--accent)' }} />
        <span style={{ fontSize: '1.05rem', fontWeight: 600, color: 'var(--text-primary)' }}>{t('vault.locked.title')}</span>
        <span data-lock-subtitle style={{ fontSize: '0.85rem', color: 'var(--text-secondary)' }}>{subtitle}</span>
        <PinInput
          value={pin}
          onChange={(v) => {
            setPin(v);
            setError('');
          }}
          onComplete={(v) => void verify(v)}
          disabled={checking || unlocking || lockout > 0}
          autoFocus
          status={unlocking ? 'success' : error && lockout === 0 ? 'error' : undefined}
        />
        {error && lockout === 0 && (
          <span data-pin-error style={{ color: '#f56565', fontSize: '0.8rem' }}>
            {error}
          </span>
        )}
        <span style={{ fontSize: '0.78rem', color: 'var(--text-muted)' }}>{t('vault.locked.note')}</span>
        {!showReset ? (
          <button
            type="button"
            data-vault-forgot
            onClick={() => setShowReset(true)}
            style={{ padding: 0, border: 0, background: 'transparent', color: 'var(--text-secondary)', textDecoration: 'underline', cursor: 'pointer', fontFamily: 'inherit', fontSize: '0.8rem' }}
          >
            {t('vault.locked.forgot')}
          </button>
        ) : (
          <div style={{ alignSelf: 'stretch', display: 'flex', flexDirection: 'column', gap: 6 }}>
            <WipeBox text={resetText} onText={setResetText} onWipe={() => void wipe()} busy={resetting} />
            {resetError && (
              <span role="alert" data-vault-error style={{ color: '#f56565', fontSize: '0.8rem' }}>
                {resetError}
              </span>
            )}
          </div>
        )}
      </div>
    </VaultCard>
  );
}
