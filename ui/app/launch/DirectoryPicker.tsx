import { useState } from 'react';
import { useTranslation } from '../../i18n';
import { chooseDirectory } from './chooseDirectory';
import { shortDirectory } from './counts';
import { FolderIcon } from '../icons';

export interface DirectoryFieldProps {
  workingDirectory: string;
  onChange: (path: string) => void;
}

/** The working-directory field: shows the folder and opens the folder chooser. */
export function DirectoryPicker({ workingDirectory, onChange }: DirectoryFieldProps) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const set = workingDirectory !== '';

  const browse = async () => {
    const path = await chooseDirectory(t('launch.directory.promptPath'), workingDirectory);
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
        border: `1px solid ${hover ? 'var(--accent)' : set ? 'var(--border-strong)' : 'var(--border)'}`,
        background: hover ? 'var(--bg-overlay)' : 'var(--bg-elevated)',
        color: 'var(--text-primary)',
        cursor: 'pointer',
        textAlign: 'left',
        font: 'inherit',
      }}
    >
      <FolderIcon size={16} style={{ flexShrink: 0, color: set ? 'var(--accent)' : 'var(--text-muted)' }} />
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
        {set ? shortDirectory(workingDirectory) : t('launch.directory.empty')}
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
        {set ? t('launch.directory.change') : t('launch.directory.browse')}
      </span>
    </button>
  );
}
