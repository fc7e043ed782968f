import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';

export const PIN_LENGTH = 6;

export interface PinInputProps {
  value: string;
  onChange: (value: string) => void;
  onComplete?: (value: string) => void;
  disabled?: boolean;
  autoFocus?: boolean;
  status?: 'error' | 'success';
}

/**
 * Six masked boxes. Input goes only through keys and paste, and the focus always sits on the
 * box at the current length, so digits are always entered in order.
 */
export function PinInput({ value, onChange, onComplete, disabled = false, autoFocus = false, status }: PinInputProps) {
  const boxes = useRef<(HTMLInputElement | null)[]>([]);
  const at = Math.min(value.length, PIN_LENGTH - 1);
  // The length the focus belongs to; ahead of `value` between a key and the next render.
  const length = useRef(value.length);
  length.current = value.length;
  const focusAt = (n: number) => {
    length.current = n;
    boxes.current[Math.min(n, PIN_LENGTH - 1)]?.focus();
  };

  useEffect(() => {
    if (autoFocus && !disabled) focusAt(value.length);
  }, [autoFocus, disabled, value.length]);

  const set = (next: string) => {
    onChange(next);
    if (next.length === PIN_LENGTH) onComplete?.(next);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Backspace') {
      e.preventDefault();
      if (value.length === 0) return;
      const next = value.slice(0, -1);
      onChange(next);
      focusAt(next.length);
    } else if (/^[0-9]$/.test(e.key)) {
      e.preventDefault();
      if (value.length >= PIN_LENGTH) return;
      const next = value + e.key;
      set(next);
      focusAt(next.length);
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLDivElement>) => {
    e.preventDefault();
    const digits = e.clipboardData.getData('text').replace(/\D/g, '').slice(0, PIN_LENGTH);
    if (digits) {
      set(digits);
      focusAt(digits.length);
    }
  };

  const border = (i: number) => {
    if (status === 'error') return '#f56565';
    if (status === 'success') return '#48bb78';
    return i === at && !disabled ? 'var(--accent)' : 'var(--border)';
  };

  return (
    <div data-pin-input onPaste={onPaste} style={{ display: 'flex', gap: 7, justifyContent: 'center' }}>
      {Array.from({ length: PIN_LENGTH }, (_, i) => (
        <input
          key={i}
          ref={(el) => {
            boxes.current[i] = el;
          }}
          type="password"
          inputMode="numeric"
          autoComplete="off"
          aria-label={`PIN digit ${i + 1}`}
          value={value[i] ?? ''}
          onChange={() => {}}
          onKeyDown={onKeyDown}
          onFocus={() => {
            if (i !== Math.min(length.current, PIN_LENGTH - 1)) focusAt(length.current);
          }}
          disabled={disabled}
          style={{
            width: 38,
            height: 44,
            boxSizing: 'border-box',
            textAlign: 'center',
            caretColor: 'transparent',
            fontSize: '1.2rem',
            fontFamily: 'inherit',
            background: 'var(--bg-elevated)',
            color: 'var(--text-primary)',
            border: `1px solid ${border(i)}`,
            borderRadius: 8,
            outline: 'none',
            opacity: disabled ? 0.5 : 1,
            transition: 'border-color 0.12s',
          }}
        />
      ))}
    </div>
  );
}

/** Seconds left of a lockout, counting down once a second; restarts from `initial` when it changes. */
export function useLockoutCountdown(initial: number): [number, (seconds: number) => void] {
  const [remaining, setRemaining] = useState(initial);
  useEffect(() => setRemaining(initial), [initial]);
  const running = remaining > 0;
  useEffect(() => {
    if (!running) return;
    const timer = window.setInterval(() => setRemaining((s) => Math.max(0, s - 1)), 1000);
    return () => window.clearInterval(timer);
  }, [running]);
  return [remaining, setRemaining];
}
