import { useState, type ReactNode } from 'react';
import { MinusIcon, PlusIcon } from '../icons';

export interface StepperProps {
  count: number;
  atCap: boolean;
  color: string;
  onDecrement: () => void;
  onIncrement: () => void;
}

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
        width: 22,
        height: 22,
        padding: 0,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        borderRadius: 4,
        border: '1px solid var(--border)',
        background: hover && !disabled ? `${color}22` : 'var(--bg-elevated)',
        color: disabled ? 'var(--text-muted)' : 'var(--text-secondary)',
        opacity: disabled ? 0.4 : 1,
        cursor: disabled ? 'not-allowed' : 'pointer',
      }}
    >
      {children}
    </button>
  );
}

/** Minus, count and plus of one agent row. */
export function Stepper({ count, atCap, color, onDecrement, onIncrement }: StepperProps) {
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 4, flexShrink: 0 }}>
      <StepButton label="-" color={color} disabled={count <= 0} onClick={onDecrement}>
        <MinusIcon size={12} strokeWidth={2.5} />
      </StepButton>
      <span
        data-count
        style={{
          minWidth: 30,
          height: 22,
          boxSizing: 'border-box',
          display: 'inline-flex',
          alignItems: 'center',
          justifyContent: 'center',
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
