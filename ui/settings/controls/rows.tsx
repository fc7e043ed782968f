import type { ReactNode } from 'react';
import type { IconComponent } from '../../app/icons';
import { IconBadge } from './Panel';
import { Switch } from './Switch';

export interface ChoiceRowProps {
  icon: IconComponent | ReactNode;
  label: string;
  description?: string;
  children: ReactNode;
}

/** A settings row: icon badge, label over description, and the given control at the end. */
export function ChoiceRow({ icon, label, description, children }: ChoiceRowProps) {
  return (
    <div
      data-settings-row
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        padding: '7px 10px',
        background: 'var(--bg-elevated)',
        border: '1px solid var(--border)',
      }}
    >
      <IconBadge icon={icon} />
      <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column' }}>
        <span style={{ fontSize: '1rem', fontWeight: 500, color: 'var(--text-primary)', lineHeight: 1.3 }}>{label}</span>
        {description && (
          <span style={{ fontSize: '0.833rem', color: 'var(--text-muted)', marginTop: 1 }}>{description}</span>
        )}
      </div>
      {children}
    </div>
  );
}

export interface ToggleRowProps {
  icon: IconComponent | ReactNode;
  label: string;
  description?: string;
  value: boolean;
  onChange: (value: boolean) => void;
}

/** A settings row ending in an accent switch; a click asks for the negated value. */
export function ToggleRow({ icon, label, description, value, onChange }: ToggleRowProps) {
  return (
    <ChoiceRow icon={icon} label={label} description={description}>
      <Switch on={value} onClick={() => onChange(!value)} color="var(--accent)" knobColor="var(--accent-fg)" label={label} />
    </ChoiceRow>
  );
}
