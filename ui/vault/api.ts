// The front end's side of the vault: a wrapper per vault command, the messages of the back
// end's vault error codes, and whether a value can be masked in terminal output.
import { invoke, listen } from '../bridge/core';
import type { TranslateFn, TranslationKey } from '../i18n';
import { isDesktopApp } from '../terminal/ptyBridge';

export interface VaultSummary {
  id: string;
  name: string;
  env: string;
  preview: string;
  inject: boolean;
  created_at: number;
}

export interface SecurityStatus {
  pin_enabled: boolean;
  unlocked: boolean;
  lockout_remaining: number;
}

export interface PinAttempt {
  ok: boolean;
  lockout_remaining: number;
}

export interface VaultPatch {
  inject?: boolean;
  value?: string;
  name?: string;
  env?: string;
}

const NEEDS_DESKTOP = 'Vault requires the desktop app.';
const OPEN_STATUS: SecurityStatus = { pin_enabled: false, unlocked: true, lockout_remaining: 0 };
const ACCEPTED: PinAttempt = { ok: true, lockout_remaining: 0 };

/** Calls `callback` with each "vault-error" event; resolves to the unsubscribe function. */
export async function onVaultError(callback: (payload: { sessionId: string; message: string }) => void): Promise<() => void> {
  if (!isDesktopApp()) return () => {};
  return listen<{ sessionId: string; message: string }>('vault-error', (e) => callback(e.payload));
}

export async function vaultList(): Promise<VaultSummary[]> {
  if (!isDesktopApp()) return [];
  return invoke<VaultSummary[]>('vault_list');
}

export async function vaultAdd(name: string, env: string, value: string, inject: boolean): Promise<VaultSummary> {
  if (!isDesktopApp()) throw new Error(NEEDS_DESKTOP);
  return invoke<VaultSummary>('vault_add', { name, env, value, inject });
}

export async function vaultUpdate(id: string, patch: VaultPatch): Promise<VaultSummary> {
  if (!isDesktopApp()) throw new Error(NEEDS_DESKTOP);
  return invoke<VaultSummary>('vault_update', {
    id,
    inject: patch.inject ?? null,
    value: patch.value ?? null,
    name: patch.name ?? null,
    env: patch.env ?? null,
  });
}

/** Resolves to the seconds until the clipboard is cleared. */
export async function vaultCopySecret(id: string): Promise<number> {
  if (!isDesktopApp()) return 0;
  return invoke<number>('vault_copy_secret', { id });
}

export async function vaultDelete(id: string): Promise<void> {
  if (!isDesktopApp()) return;
  await invoke('vault_delete', { id });
}

export async function vaultSecurityStatus(): Promise<SecurityStatus> {
  if (!isDesktopApp()) return { ...OPEN_STATUS };
  return invoke<SecurityStatus>('vault_security_status');
}

export async function vaultSetPin(pin: string): Promise<void> {
  if (!isDesktopApp()) return;
  await invoke('vault_set_pin', { pin });
}

export async function vaultVerifyPin(pin: string): Promise<PinAttempt> {
  if (!isDesktopApp()) return { ...ACCEPTED };
  return invoke<PinAttempt>('vault_verify_pin', { pin });
}

export async function vaultChangePin(current: string, newPin: string): Promise<PinAttempt> {
  if (!isDesktopApp()) return { ...ACCEPTED };
  return invoke<PinAttempt>('vault_change_pin', { current, new: newPin });
}

export async function vaultDisablePin(pin: string): Promise<PinAttempt> {
  if (!isDesktopApp()) return { ...ACCEPTED };
  return invoke<PinAttempt>('vault_disable_pin', { pin });
}

export async function vaultLock(): Promise<void> {
  if (!isDesktopApp()) return;
  await invoke('vault_lock');
}

export async function vaultReset(): Promise<void> {
  if (!isDesktopApp()) return;
  await invoke('vault_reset');
}

/** Back-end error codes and their messages; the order is the search order. */
export const VAULT_ERROR_KEYS: readonly (readonly [string, TranslationKey])[] = [
  ['VAULT_NAME_REQUIRED', 'vault.error.nameRequired'],
  ['VAULT_VALUE_REQUIRED', 'vault.error.valueRequired'],
  ['VAULT_ENV_REQUIRED', 'vault.error.envRequired'],
  ['VAULT_ENV_START', 'vault.error.envStart'],
  ['VAULT_ENV_CHARS', 'vault.error.envChars'],
  ['VAULT_ENV_RESERVED', 'vault.error.envReserved'],
  ['VAULT_ENV_DUPLICATE', 'vault.error.envDuplicate'],
  ['VAULT_NOT_FOUND', 'vault.error.notFound'],
  ['VAULT_PIN_FORMAT', 'vault.error.pinFormat'],
  ['VAULT_PIN_NOT_ENABLED', 'vault.error.pinNotEnabled'],
  ['VAULT_PIN_ALREADY_ENABLED', 'vault.error.pinAlreadyEnabled'],
];

/** The text form of a rejection: an error object reads "Error: <message>". */
export function errorText(error: unknown): string {
  return String(error);
}

/** The message of the first known code in the error's text (with its variable name), else the text itself. */
export function vaultErrorMessage(error: unknown, t: TranslateFn): string {
  const text = errorText(error);
  for (const [code, key] of VAULT_ERROR_KEYS) {
    const at = text.indexOf(code);
    if (at < 0) continue;
    const rest = text.slice(at + code.length);
    const env = rest.startsWith(':') ? /^:([^\s"']*)/.exec(rest)![1] : '';
    return t(key, { env });
  }
  return text;
}

/** Values shorter than this are not masked in terminal output. */
export const REDACT_MIN_LEN = 8;

/** Whether terminal-output masking covers the value: long enough and plain ASCII. */
export function isRedactable(value: string): boolean {
  // eslint-disable-next-line no-control-regex
  return value.length >= REDACT_MIN_LEN && /^[\x00-\x7f]*$/.test(value);
}
