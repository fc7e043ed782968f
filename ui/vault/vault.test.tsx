import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { invoke, isDesktopHost } from '../bridge/core';
import { translate } from '../i18n';
import { isRedactable, vaultErrorMessage, vaultUpdate } from './api';
import { PinInput, useLockoutCountdown } from './PinInput';
import { envFieldText } from './primitives';
import { SecurityPanel } from './SecurityPanel';
import { VaultPanel } from './VaultPanel';

vi.mock('../bridge/core', () => ({ invoke: vi.fn(), listen: vi.fn(), isDesktopHost: vi.fn(() => true) }));

const t = (key: string, values?: Record<string, string | number>) => translate('en', key, values);
const call = vi.mocked(invoke);
const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector(sel) as T | null;

/** Answers commands from a table; a function entry sees the arguments, an Error entry rejects. */
function backend(answers: Record<string, unknown>) {
  call.mockImplementation(((cmd: string, args?: unknown) => {
    const a = answers[cmd];
    const v = typeof a === 'function' ? (a as (x: unknown) => unknown)(args) : a;
    return v instanceof Error ? Promise.reject(v.message) : Promise.resolve(v);
  }) as typeof invoke);
}

const entry = (id: string, env: string) => ({ id, name: env.toLowerCase(), env, preview: '…abcd', inject: true, created_at: 1 });
const commands = (): string[] => call.mock.calls.map((c) => String(c[0]));

beforeEach(() => {
  call.mockReset();
  vi.mocked(isDesktopHost).mockReturnValue(true);
});

describe('texts', () => {
  it.each([
    ['VAULT_ENV_RESERVED:PATH', 'PATH is reserved by Quorvale and cannot be overridden.'],
    ['VAULT_ENV_DUPLICATE:MY_KEY', 'An entry already uses MY_KEY.'],
    ['error: "VAULT_ENV_DUPLICATE:A_B" (code 3)', 'An entry already uses A_B.'],
    ["'VAULT_ENV_RESERVED:HOME'", 'HOME is reserved by Quorvale and cannot be overridden.'],
    ['VAULT_PIN_FORMAT', 'PIN must be exactly 6 digits.'],
    ['vault decryption failed (key mismatch or corrupt file)', 'vault decryption failed (key mismatch or corrupt file)'],
    [new Error('Vault requires the desktop app.'), 'Error: Vault requires the desktop app.'],
  ])('%j reads %j', (error, message) => {
    expect(vaultErrorMessage(error, t)).toBe(message);
  });

  it.each([
    ['abcdefg', false],
    ['abcdefgh', true],
    ['abcdefgé', false],
    ['        ', true],
    ['', false],
  ])('%j is masked: %s', (value, masked) => {
    expect(isRedactable(value)).toBe(masked);
  });

  it.each([
    ['my api key', 'MY_API_KEY'],
    ['key ', 'KEY_'],
    ['a \t b', 'A_B'],
  ])('env field %j keeps %j', (typed, kept) => {
    expect(envFieldText(typed)).toBe(kept);
  });

  it('sends every optional key of an update, null where the patch lacks it', async () => {
    backend({ vault_update: entry('1', 'A') });
    await vaultUpdate('1', { inject: false });
    expect(call).toHaveBeenCalledWith('vault_update', { id: '1', inject: false, value: null, name: null, env: null });
    vi.mocked(isDesktopHost).mockReturnValue(false);
    await expect(vaultUpdate('1', {})).rejects.toThrow('Vault requires the desktop app.');
  });
});

function PinHost({ onComplete }: { onComplete: (v: string) => void }) {
  const [v, setV] = useState('');
  return <PinInput value={v} onChange={setV} onComplete={onComplete} autoFocus />;
}

describe('PinInput', () => {
  const boxes = () => [...document.querySelectorAll<HTMLInputElement>('[data-pin-input] input')];
  const filled = () => boxes().map((b) => b.value).join('');

  it('takes digits and Backspace by key, keeps the focus at the current length, ignores a seventh digit', () => {
    const done = vi.fn();
    render(<PinHost onComplete={done} />);
    expect(document.activeElement).toBe(boxes()[0]);
    for (const k of ['1', 'x', '2', '3']) fireEvent.keyDown(document.activeElement!, { key: k });
    expect(filled()).toBe('123');
    expect(document.activeElement).toBe(boxes()[3]);
    fireEvent.keyDown(document.activeElement!, { key: 'Backspace' });
    expect(filled()).toBe('12');
    act(() => boxes()[5].focus());
    expect(document.activeElement).toBe(boxes()[2]);
    for (const k of ['3', '4', '5', '6', '7']) fireEvent.keyDown(document.activeElement!, { key: k });
    expect(filled()).toBe('123456');
    expect(done).toHaveBeenCalledTimes(1);
    expect(done).toHaveBeenCalledWith('123456');
    expect(document.activeElement).toBe(boxes()[5]);
  });

  it.each([
    ['12-34 56 78', '123456', true],
    ['abc', '', false],
    ['9 8 7', '987', false],
  ])('paste %j leaves %j', (text, expected, completes) => {
    const done = vi.fn();
    render(<PinHost onComplete={done} />);
    fireEvent.paste(q('[data-pin-input]')!, { clipboardData: { getData: () => text } });
    expect(filled()).toBe(expected);
    expect(done).toHaveBeenCalledTimes(completes ? 1 : 0);
  });
});

describe('useLockoutCountdown', () => {
  it('counts down once a second to 0 and restarts from a new value', () => {
    vi.useFakeTimers();
    try {
      let seen: [number, (n: number) => void] = [0, () => {}];
      function Probe() {
        seen = useLockoutCountdown(3);
        return null;
      }
      render(<Probe />);
      act(() => vi.advanceTimersByTime(1000));
      expect(seen[0]).toBe(2);
      act(() => vi.advanceTimersByTime(5000));
      expect(seen[0]).toBe(0);
      act(() => seen[1](30));
      act(() => vi.advanceTimersByTime(2000));
      expect(seen[0]).toBe(28);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('SecurityPanel', () => {
  const type = async (digits: string) => {
    for (const d of digits) fireEvent.keyDown(document.activeElement!, { key: d });
    await act(async () => {});
  };
  const prompt = () => q('[data-pin-prompt]')?.textContent;
  const pinError = () => q('[data-pin-error]')?.textContent;

  it('starts a set-up again after two different PINs, then sets the PIN', async () => {
    backend({ vault_set_pin: null });
    const refresh = vi.fn();
    render(<SecurityPanel status={{ pin_enabled: false, unlocked: true, lockout_remaining: 0 }} refreshStatus={refresh} />);
    fireEvent.click(screen.getByRole('switch'));
    expect(prompt()).toBe('Choose a 6-digit PIN');
    await type('111111');
    expect(prompt()).toBe('Confirm your PIN');
    await type('222222');
    expect(prompt()).toBe('Choose a 6-digit PIN');
    expect(pinError()).toBe("PINs didn't match. Start again.");
    await type('333333');
    await type('333333');
    expect(call).toHaveBeenCalledWith('vault_set_pin', { pin: '333333' });
    expect(q('[data-pin-flow]')).toBeNull();
    expect(refresh).toHaveBeenCalled();
  });

  it('changes a PIN: a wrong current PIN stays, a mismatch keeps the verified one', async () => {
    backend({
      vault_verify_pin: ({ pin }: { pin: string }) => ({ ok: pin === '123456', lockout_remaining: 0 }),
      vault_change_pin: { ok: true, lockout_remaining: 0 },
    });
    render(<SecurityPanel status={{ pin_enabled: true, unlocked: true, lockout_remaining: 0 }} refreshStatus={() => {}} />);
    fireEvent.click(q('[data-change-pin]')!);
    await type('000000');
    expect(prompt()).toBe('Enter your current PIN');
    expect(pinError()).toBe('Incorrect PIN.');
    await type('123456');
    expect(prompt()).toBe('Choose a new 6-digit PIN');
    await type('654321');
    await type('654320');
    expect(prompt()).toBe('Choose a new 6-digit PIN');
    expect(pinError()).toBe("PINs didn't match. Choose again.");
    await type('777777');
    await type('777777');
    expect(call).toHaveBeenLastCalledWith('vault_change_pin', { current: '123456', new: '777777' });
  });

  it('shows the lockout with the boxes disabled after too many misses', async () => {
    backend({ vault_disable_pin: { ok: false, lockout_remaining: 30 } });
    render(<SecurityPanel status={{ pin_enabled: true, unlocked: true, lockout_remaining: 0 }} refreshStatus={() => {}} />);
    fireEvent.click(screen.getByRole('switch'));
    await type('999999');
    expect(q('[data-pin-lockout]')!.textContent).toBe('Locked out. Try again in 30s.');
    expect(document.querySelector('[data-pin-input] input')).toBeDisabled();
  });
});

describe('VaultPanel', () => {
  const open = { pin_enabled: false, unlocked: true, lockout_remaining: 0 };

  it('saving an unchanged editor sends nothing; two quick copies keep the second feedback', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      backend({ vault_security_status: open, vault_list: [entry('1', 'ALPHA'), entry('2', 'BETA')], vault_copy_secret: 30 });
      render(<VaultPanel />);
      await waitFor(() => expect(q('[data-vault-row="ALPHA"]')).not.toBeNull());
      fireEvent.click(q('[data-vault-edit="ALPHA"]')!);
      fireEvent.keyDown(q('[data-vault-edit-value]')!, { key: 'Enter' });
      await waitFor(() => expect(q('[data-vault-editor]')).toBeNull());
      expect(commands()).not.toContain('vault_update');

      fireEvent.click(q('[data-vault-copy="ALPHA"]')!);
      await waitFor(() => expect(q('[data-vault-copied]')).not.toBeNull());
      await act(() => vi.advanceTimersByTimeAsync(1500));
      fireEvent.click(q('[data-vault-copy="BETA"]')!);
      await waitFor(() => expect(q('[data-vault-row="BETA"] [data-vault-copied]')).not.toBeNull());
      await act(() => vi.advanceTimersByTimeAsync(1500));
      expect(q('[data-vault-row="BETA"] [data-vault-copied]')!.textContent).toBe('Copied, clears in 30s');
      await act(() => vi.advanceTimersByTimeAsync(1200));
      expect(q('[data-vault-copied]')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('hands a locked answer to the lock screen without showing an error', async () => {
    let locked = false;
    backend({
      vault_security_status: () => (locked ? { pin_enabled: true, unlocked: false, lockout_remaining: 0 } : { ...open, pin_enabled: true }),
      vault_list: [],
      vault_add: () => {
        locked = true;
        return new Error('VAULT_LOCKED');
      },
    });
    render(<VaultPanel />);
    await waitFor(() => expect(q('[data-vault-empty]')).not.toBeNull());
    fireEvent.change(q('[data-vault-add-name]')!, { target: { value: 'N' } });
    fireEvent.change(q('[data-vault-add-env]')!, { target: { value: 'n' } });
    fireEvent.change(q('[data-vault-add-value]')!, { target: { value: 'value-123' } });
    fireEvent.click(q('[data-vault-add]')!);
    await waitFor(() => expect(q('[data-vault-lock-screen]')).not.toBeNull());
    expect(q('[data-lock-subtitle]')!.textContent).toBe(t('vault.locked.relocked'));
    expect(q('[data-vault-error]')).toBeNull();
  });

  it('a wipe that fails shows the failure and reads the vault again', async () => {
    backend({
      vault_security_status: open,
      vault_list: new Error('vault decryption failed (key mismatch or corrupt file)'),
      vault_reset: new Error('Is a directory (os error 21)'),
    });
    render(<VaultPanel />);
    await waitFor(() => expect(q('[data-vault-load-error]')).not.toBeNull());
    fireEvent.click(q('[data-vault-forgot]')!);
    fireEvent.change(q('[data-vault-wipe-input]')!, { target: { value: 'reset ' } });
    expect(q('[data-vault-wipe-button]')).toBeDisabled();
    fireEvent.change(q('[data-vault-wipe-input]')!, { target: { value: 'reset' } });
    expect(q<HTMLInputElement>('[data-vault-wipe-input]')!.value).toBe('RESET');
    const listsBefore = commands().filter((c) => c === 'vault_list').length;
    fireEvent.click(q('[data-vault-wipe-button]')!);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Is a directory (os error 21)'));
    await waitFor(() => expect(commands().filter((c) => c === 'vault_list').length).toBe(listsBefore + 1));
    expect(q('[data-vault-load-error]')!.textContent).toContain('vault decryption failed');
    expect(q('[data-vault-empty]')).toBeNull();
  });
});
