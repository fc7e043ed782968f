import { useState } from 'react';
import { useTranslation } from '../../i18n';
import { chooseDirectory } from './chooseDirectory';
import { CloseIcon, FolderIcon, PlusIcon } from '../icons';
import { pinFor, usePinnedDirsStore, type PinnedDir } from './pinnedDirs';
import type { DirectoryFieldProps } from './DirectoryPicker';

function PinEntry({ pin, active, onSelect, onRemove }: { pin: PinnedDir; active: boolean; onSelect: () => void; onRemove: () => void }) {
  const [hover, setHover] = useState(false);
  return (
    <div
      role="button"
      tabIndex={0}
      data-pin={pin.path}
      data-active={active || undefined}
      title={pin.path}
      onClick={onSelect}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          onSelect();
        }
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        minWidth: 0,
        padding: '6px 8px',
        borderRadius: 6,
        cursor: 'pointer',
        border: `1px solid ${active ? 'color-mix(in srgb, var(--accent) 45%, transparent)' : 'var(--border)'}`,
        background: active ? 'var(--accent-subtle)' : hover ? 'var(--bg-overlay)' : 'var(--bg-elevated)',
      }}
    >
      <span
        style={{
          display: 'inline-flex',
          alignItems: 'center',
          justifyContent: 'center',
          width: 22,
          height: 22,
          flexShrink: 0,
          borderRadius: 4,
          background: active ? 'color-mix(in srgb, var(--accent) 20%, transparent)' : 'var(--bg-overlay)',
          color: active ? 'var(--accent)' : 'var(--text-muted)',
        }}
      >
        <FolderIcon size={13} />
      </span>
      <span
        style={{
          flex: 1,
          minWidth: 0,
          overflow: 'hidden',
          textOverflow: 'ellipsis',
          whiteSpace: 'nowrap',
          fontSize: '0.917rem',
          color: active ? 'var(--text-primary)' : 'var(--text-secondary)',
          fontWeight: active ? 500 : 400,
        }}
      >
        {pin.label}
      </span>
      {hover && (
        <button
          type="button"
          data-unpin
          aria-label={'\u00d7'}
          onClick={(e) => {
            e.stopPropagation();
            onRemove();
          }}
          style={{
            display: 'inline-flex',
            padding: 2,
            border: 'none',
            borderRadius: 3,
            background: 'transparent',
            color: 'var(--text-muted)',
            cursor: 'pointer',
          }}
        >
          <CloseIcon size={11} />
        </button>
      )}
    </div>
  );
}

function AddBox({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      data-add-pin
      onClick={onClick}
      style={{
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 6,
        padding: '6px 8px',
        minHeight: 36,
        borderRadius: 6,
        border: '1px dashed var(--border-strong)',
        background: 'transparent',
        color: 'var(--text-muted)',
        cursor: 'pointer',
        font: 'inherit',
        fontSize: '0.917rem',
      }}
    >
      <PlusIcon size={13} />
      {label}
    </button>
  );
}

/** The favourite folders: select one, remove one, or pin another. */
export function PinnedDirectories({ workingDirectory, onChange }: DirectoryFieldProps) {
  const { t } = useTranslation();
  const pins = usePinnedDirsStore((s) => s.pins);
  const addPin = usePinnedDirsStore((s) => s.addPin);
  const removePin = usePinnedDirsStore((s) => s.removePin);

  const add = async () => {
    const path = await chooseDirectory(t('launch.directory.promptPin'), workingDirectory);
    if (path === null) return;
    const pin = pinFor(path);
    addPin(pin);
    onChange(pin.path);
  };

  if (pins.length === 0) {
    return (
      <div style={{ display: 'grid' }}>
        <AddBox label={t('launch.directory.pinAction')} onClick={() => void add()} />
      </div>
    );
  }

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
      <div
        style={{
          fontSize: '0.75rem',
          fontWeight: 600,
          letterSpacing: '0.06em',
          textTransform: 'uppercase',
          color: 'var(--text-muted)',
        }}
      >
        {t('launch.directory.pinnedLabel')}
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(2, minmax(0, 1fr))', gap: 6 }}>
        {pins.map((pin) => (
          <PinEntry
            key={pin.path}
            pin={pin}
            active={pin.path === workingDirectory}
            onSelect={() => onChange(pin.path)}
            onRemove={() => removePin(pin.path)}
          />
        ))}
        <AddBox label={t('launch.directory.addAction')} onClick={() => void add()} />
      </div>
    </div>
  );
}
