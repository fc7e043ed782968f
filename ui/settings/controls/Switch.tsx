export interface SwitchProps {
  on: boolean;
  onClick: () => void;
  color: string;
  knobColor?: string;
  disabled?: boolean;
  /** The accessible name, where no visible label names the switch. */
  label?: string;
}

/** An on/off switch without state of its own: a click calls `onClick`, the caller changes `on`. */
export function Switch({ on, onClick, color, knobColor = '#fff', disabled = false, label }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={disabled ? undefined : onClick}
      style={{
        position: 'relative',
        width: 40,
        height: 22,
        flexShrink: 0,
        boxSizing: 'border-box',
        padding: 0,
        borderRadius: 11,
        border: `1px solid ${on ? color : 'var(--border)'}`,
        background: on ? color : 'var(--bg-overlay)',
        cursor: disabled ? 'not-allowed' : 'pointer',
        transition: 'background 0.15s, border-color 0.15s',
      }}
    >
      <span
        aria-hidden="true"
        style={{
          position: 'absolute',
          top: 2,
          left: on ? 20 : 2,
          width: 16,
          height: 16,
          borderRadius: '50%',
          background: on ? knobColor : '#fff',
          transition: 'left 0.15s, background 0.15s',
        }}
      />
    </button>
  );
}
