import { useTranslation } from '../../i18n';

export type ExplorerSide = 'left' | 'right';

function SideGlyph({ side }: { side: ExplorerSide }) {
  const narrow = <span style={{ width: 4, height: 12, background: 'currentColor', borderRadius: 1 }} />;
  const wide = <span style={{ width: 12, height: 12, background: 'currentColor', opacity: 0.35, borderRadius: 1 }} />;
  return (
    <span aria-hidden="true" style={{ display: 'inline-flex', gap: 2 }}>
      {side === 'left' ? narrow : wide}
      {side === 'left' ? wide : narrow}
    </span>
  );
}

/** Two pressed-or-not buttons choosing the side the file explorer opens on. */
export function ExplorerSidePicker({ value, onChange }: { value: ExplorerSide; onChange: (side: ExplorerSide) => void }) {
  const { t } = useTranslation();
  const sides: { side: ExplorerSide; label: string }[] = [
    { side: 'left', label: t('settings.preferences.explorerSideLeft') },
    { side: 'right', label: t('settings.preferences.explorerSideRight') },
  ];
  return (
    <div
      role="group"
      data-explorer-side-picker
      style={{ display: 'inline-flex', gap: 2, padding: 2, background: 'var(--bg-base)', border: '1px solid var(--border)', flexShrink: 0 }}
    >
      {sides.map(({ side, label }) => {
        const active = side === value;
        return (
          <button
            key={side}
            type="button"
            data-side={side}
            aria-pressed={active}
            onClick={() => onChange(side)}
            style={{
              display: 'inline-flex',
              alignItems: 'center',
              gap: 6,
              padding: '3px 9px',
              border: 0,
              fontFamily: 'inherit',
              fontSize: '0.75rem',
              fontWeight: 600,
              cursor: 'pointer',
              background: active ? 'var(--accent)' : 'transparent',
              color: active ? 'var(--accent-fg)' : 'var(--text-muted)',
            }}
          >
            <SideGlyph side={side} />
            {label}
          </button>
        );
      })}
    </div>
  );
}
