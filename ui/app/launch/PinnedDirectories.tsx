import { useState } from 'react';
import { useTranslation } from '../../i18n';
import { chooseDirectory } from './chooseDirectory';
import { CloseIcon, FolderIcon, PlusIcon } from '../icons';
import { pinFor, usePinnedDirsStore, type PinnedDir } from './pinnedDirs';
import type { DirectoryFieldProps } from './DirectoryPicker';

/** The colours of an active tile: the theme's accent, or a screen's own accent mixed in. */
function activeLook(accent: string | undefined) {
  if (!accent) {
    return {
      border: 'color-mix(in srgb, var(--accent) 45%, transparent)',
      background: 'var(--accent-subtle)',
      square: 'color-mix(in srgb, var(--accent) 20%, transparent)',
      squareBorder: 'transparent',
      icon: 'var(--accent)',
    };
  }
  return {
    border: `color-mix(in srgb, ${accent} 60%, transparent)`,
    background: `color-mix(in srgb, ${accent} 22%, var(--bg-elevated))`,
    square: `color-mix(in srgb, ${accent} 18%, transparent)`,
    squareBorder: `color-mix(in srgb, ${accent} 40%, transparent)`,
    icon: accent,
  };
}

function PinEntry({ pin, active, accent, onSelect, onRemove }: { pin: PinnedDir; active: boolean; accent?: string; onSelect: () => void; onRemove: () => void }) {
  const look = activeLook(accent);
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
        border: `1px solid ${active ? look.border : 'var(--border)'}`,
        background: active ? look.background : hover ? 'var(--bg-overlay)' : 'var(--bg-elevated)',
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
          boxSizing: 'border-box',
          border: `1px solid ${active ? look.squareBorder : 'transparent'}`,
          background: active ? look.square : 'var(--bg-overlay)',
          color: active ? look.icon : 'var(--text-muted)',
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

export interface PinnedDirectoriesTexts {
  prompt: string;
  pinAction: string;
  pinnedLabel: string;
  addAction: string;
}

/** The favourite folders: select one, remove one, or pin another. */
export function PinnedDirectories({ workingDirectory, onChange, accent, texts }: DirectoryFieldProps & { texts?: PinnedDirectoriesTexts }) {
  const { t } = useTranslation();
  const words: PinnedDirectoriesTexts = texts ?? {
    prompt: t('launch.directory.promptPin'),
    pinAction: t('launch.directory.pinAction'),
    pinnedLabel: t('launch.directory.pinnedLabel'),
    addAction: t('launch.directory.addAction'),
  };
  const pins = usePinnedDirsStore((s) => s.pins);
  const addPin = usePinnedDirsStore((s) => s.addPin);
  const removePin = usePinnedDirsStore((s) => s.removePin);

  const add = async () => {
    const path = await chooseDirectory(words.prompt, workingDirectory);
    if (path === null) return;
    const pin = pinFor(path);
    addPin(pin);
    onChange(pin.path);
  };

  if (pins.length === 0) {
    return (
      <div style={{ display: 'grid' }}>
        <AddBox label={words.pinAction} onClick={() => void add()} />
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
        {words.pinnedLabel}
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(2, minmax(0, 1fr))', gap: 6 }}>
        {pins.map((pin) => (
          <PinEntry
            key={pin.path}
            pin={pin}
            active={pin.path === workingDirectory}
            accent={accent}
            onSelect={() => onChange(pin.path)}
            onRemove={() => removePin(pin.path)}
          />
        ))}
        <AddBox label={words.addAction} onClick={() => void add()} />
      </div>
    </div>
  );
}
