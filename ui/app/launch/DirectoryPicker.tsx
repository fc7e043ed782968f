import { useState } from 'react';
import { useTranslation } from '../../i18n';
import { chooseDirectory } from './chooseDirectory';
import { shortDirectory } from './counts';
import { FolderIcon } from '../icons';

export interface DirectoryFieldProps {
  workingDirectory: string;
  onChange: (path: string) => void;
  /** The screen's accent colour (the theme's accent when not given). */
  accent?: string;
}

export interface DirectoryPickerTexts {
  prompt: string;
  empty: string;
  browse: string;
  change: string;
}

/** The working-directory field: shows the folder and opens the folder chooser. */
export function DirectoryPicker({ workingDirectory, onChange, accent = 'var(--accent)', texts }: DirectoryFieldProps & { texts?: DirectoryPickerTexts }) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const set = workingDirectory !== '';
  const words: DirectoryPickerTexts = texts ?? {
    prompt: t('launch.directory.promptPath'),
    empty: t('launch.directory.empty'),
    browse: t('launch.directory.browse'),
    change: t('launch.directory.change'),
  };

  const browse = async () => {
    const path = await chooseDirectory(words.prompt, workingDirectory);
    if (path !== null) onChange(path);
  };

  return (
    <button
      type="button"
      data-directory-picker
      title={workingDirectory || undefined}
      onClick={() => void browse()}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: '100%',
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        padding: '8px 10px',
        borderRadius: 6,
        border: `1px solid ${hover ? accent : set ? 'var(--border-strong)' : 'var(--border)'}`,
        background: hover ? 'var(--bg-overlay)' : 'var(--bg-elevated)',
        color: 'var(--text-primary)',
        cursor: 'pointer',
        textAlign: 'left',
        font: 'inherit',
      }}
    >
      <FolderIcon size={16} style={{ flexShrink: 0, color: set ? accent : 'var(--text-muted)' }} />
      <span
        data-directory-text
        style={{
          flex: 1,
          minWidth: 0,
          overflow: 'hidden',
          textOverflow: 'ellipsis',
          whiteSpace: 'nowrap',
          color: set ? 'var(--text-primary)' : 'var(--text-muted)',
        }}
      >
        {set ? shortDirectory(workingDirectory) : words.empty}
      </span>
      <span
        style={{
          flexShrink: 0,
          fontSize: '0.75rem',
          padding: '2px 8px',
          borderRadius: 4,
          background: 'var(--bg-overlay)',
          color: 'var(--text-secondary)',
        }}
      >
        {set ? words.change : words.browse}
      </span>
    </button>
  );
}
