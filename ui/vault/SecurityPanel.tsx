// PIN protection of the vault: turning it on and off, changing the PIN, locking at once.
import { useRef, useState } from 'react';
import { useTranslation, type TranslationKey } from '../i18n';
import { vaultChangePin, vaultDisablePin, vaultErrorMessage, vaultLock, vaultSetPin, vaultVerifyPin, type PinAttempt, type SecurityStatus } from './api';
import { PinInput, useLockoutCountdown } from './PinInput';
import { SmallBtn, Toggle, VaultCard } from './primitives';

export type SecurityMode = 'idle' | 'setup' | 'setup-confirm' | 'disable' | 'change-current' | 'change-new' | 'change-confirm';

export const PIN_PROMPT_KEYS: Record<Exclude<SecurityMode, 'idle'>, TranslationKey> = {
  setup: 'vault.pin.setup',
  'setup-confirm': 'vault.pin.setupConfirm',
  disable: 'vault.pin.disable',
  'change-current': 'vault.pin.changeCurrent',
  'change-new': 'vault.pin.changeNew',
  'change-confirm': 'vault.pin.changeConfirm',
};

interface Stash {
  first?: string;
  current?: string;
  next?: string;
}

export function SecurityPanel({ status, refreshStatus }: { status: SecurityStatus; refreshStatus: () => void }) {
  const { t } = useTranslation();
  const [mode, setMode] = useState<SecurityMode>('idle');
  const [pin, setPin] = useState('');
  const [stash, setStash] = useState<Stash>({});
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [lockout, setLockout] = useLockoutCountdown(0);
  const busyRef = useRef(false);

  const openFlow = (next: SecurityMode) => {
    setMode(next);
    setPin('');
    setStash({});
    setError('');
    setBusy(false);
    busyRef.current = false;
  };

  const onToggle = () => {
    if (mode !== 'idle') openFlow('idle');
    else openFlow(status.pin_enabled ? 'disable' : 'setup');
  };

  const miss = (attempt: PinAttempt) => {
    setPin('');
    if (attempt.lockout_remaining > 0) {
      setLockout(attempt.lockout_remaining);
      setError(t('vault.pin.tooMany'));
    } else {
      setError(t('vault.pin.incorrect'));
    }
  };

  const finish = () => {
    openFlow('idle');
    refreshStatus();
  };

  const onComplete = async (digits: string) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError('');
    try {
      switch (mode) {
        case 'setup':
          setStash({ first: digits });
          setPin('');
          setMode('setup-confirm');
          break;
        case 'setup-confirm':
          if (digits !== stash.first) {
            setPin('');
            setStash({});
            setMode('setup');
            setError(t('vault.pin.mismatchStart'));
          } else {
            await vaultSetPin(digits);
            finish();
          }
          break;
        case 'disable': {
          const r = await vaultDisablePin(digits);
          if (r.ok) finish();
          else miss(r);
          break;
        }
        case 'change-current': {
          const r = await vaultVerifyPin(digits);
          if (!r.ok) miss(r);
          else {
            setStash({ current: digits });
            setPin('');
            setMode('change-new');
          }
          break;
        }
        case 'change-new':
          setStash((s) => ({ ...s, next: digits }));
          setPin('');
          setMode('change-confirm');
          break;
        case 'change-confirm':
          if (digits !== stash.next) {
            setPin('');
            setStash((s) => ({ current: s.current }));
            setMode('change-new');
            setError(t('vault.pin.mismatchChoose'));
          } else {
            const r = await vaultChangePin(stash.current ?? '', digits);
            if (r.ok) finish();
            else {
              setStash({});
              setMode('change-current');
              miss(r);
            }
          }
          break;
        default:
          break;
      }
    } catch (e) {
      setPin('');
      setError(vaultErrorMessage(e, t));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const lockNow = async () => {
    try {
      await vaultLock();
    } catch {
      // The status read next shows what the back end holds.
    }
    refreshStatus();
  };

  return (
    <VaultCard label={t('vault.security.title')}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
        <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 2 }}>
          <span style={{ fontWeight: 600, color: 'var(--text-primary)' }}>{t('vault.security.requireTitle')}</span>
          <span style={{ fontSize: '0.8rem', color: 'var(--text-muted)' }}>{t('vault.security.requireDescription')}</span>
        </div>
        <Toggle on={status.pin_enabled} onClick={onToggle} label={t('vault.security.requireTitle')} />
      </div>
      {mode !== 'idle' && (
        <div data-pin-flow={mode} style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 10, padding: 12, background: 'var(--bg-elevated)', borderRadius: 6 }}>
          <span data-pin-prompt style={{ fontSize: '0.9rem', color: 'var(--text-primary)' }}>{t(PIN_PROMPT_KEYS[mode])}</span>
          <PinInput
            key={mode}
            value={pin}
            onChange={(v) => {
              setPin(v);
              setError('');
            }}
            onComplete={(v) => void onComplete(v)}
            disabled={busy || lockout > 0}
            autoFocus
            status={error && lockout === 0 ? 'error' : undefined}
          />
          {lockout > 0 ? (
            <span data-pin-lockout style={{ color: '#f59e0b', fontSize: '0.8rem' }}>{t('vault.locked.lockout', { seconds: lockout })}</span>
          ) : (
            error && <span data-pin-error style={{ color: '#f56565', fontSize: '0.8rem' }}>{error}</span>
          )}
          <button
            type="button"
            onClick={() => openFlow('idle')}
            style={{ border: 0, background: 'transparent', color: 'var(--text-secondary)', cursor: 'pointer', fontFamily: 'inherit', fontSize: '0.8rem' }}
          >
            {t('common.cancel')}
          </button>
        </div>
      )}
      {status.pin_enabled && mode === 'idle' && (
        <div style={{ display: 'flex', gap: 8 }}>
          <SmallBtn data-change-pin onClick={() => openFlow('change-current')}>
            {t('vault.security.changePin')}
          </SmallBtn>
          <SmallBtn data-lock-now onClick={() => void lockNow()}>
            {t('vault.security.lockNow')}
          </SmallBtn>
        </div>
      )}
    </VaultCard>
  );
}
