import { useState, type ReactNode } from 'react';
import { MinusIcon, PlusIcon } from '../../app/icons';

export interface StepperProps {
  count: number;
  atCap: boolean;
  /** A six-digit colour: the hover tint appends an alpha to it. */
  color: string;
  onDecrement: () => void;
  onIncrement: () => void;
}

const box = {
  height: 22,
  boxSizing: 'border-box',
  border: '1px solid var(--border)',
} as const;

function StepButton({ label, color, disabled, onClick, children }: { label: string; color: string; disabled: boolean; onClick: () => void; children: ReactNode }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        ...box,
        width: 22,
        padding: 0,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: disabled ? 'var(--bg-base)' : hover ? `${color}22` : 'var(--bg-overlay)',
        color: disabled ? 'var(--text-muted)' : 'var(--text-primary)',
        cursor: disabled ? 'not-allowed' : 'pointer',
      }}
    >
      {children}
    </button>
  );
}

/**
 * Minus, count and plus as three boxes. Minus is disabled at 0 and plus while `atCap`; the
 * caller keeps the count within its bounds. The 4 px gaps stay whole device pixels at the
 * usual fractional display scales, so both gaps look the same.
 */
export function Stepper({ count, atCap, color, onDecrement, onIncrement }: StepperProps) {
  return (
    <div data-stepper style={{ display: 'flex', alignItems: 'center', gap: 4, flexShrink: 0 }}>
      <StepButton label="-" color={color} disabled={count <= 0} onClick={onDecrement}>
        <MinusIcon size={12} strokeWidth={2.5} />
      </StepButton>
      <span
        data-count
        style={{
          ...box,
          minWidth: 30,
          padding: '0 4px',
          display: 'inline-flex',
          alignItems: 'center',
          justifyContent: 'center',
          background: 'var(--bg-base)',
          fontSize: '0.917rem',
          lineHeight: 1,
          fontVariantNumeric: 'tabular-nums',
          fontWeight: count > 0 ? 600 : 400,
          color: count > 0 ? color : 'var(--text-muted)',
        }}
      >
        {count}
      </span>
      <StepButton label="+" color={color} disabled={atCap} onClick={onIncrement}>
        <PlusIcon size={12} strokeWidth={2.5} />
      </StepButton>
    </div>
  );
}
