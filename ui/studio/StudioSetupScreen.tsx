// The screen a new studio shows until it has a working directory: the folder picker, the pinned
// folders and the launch button. Launching stores the folder and names the tab after it.
import { useState } from 'react';
import { useTranslation } from '../i18n';
import { CanvasNodesIcon } from '../app/icons';
import { chooseDirectory } from '../app/launch/chooseDirectory';
import { DirectoryPicker } from '../app/launch/DirectoryPicker';
import { Panel } from '../app/launch/Panel';
import { PinnedDirectories } from '../app/launch/PinnedDirectories';
import { folderName } from '../app/appStore';
import { LIGHT_LOGO_FILTER, logoWhite, useLightTheme } from '../app/logo';

export const STUDIO_ACCENT = '#42c462';

export interface StudioSetupScreenProps {
  setStudioWorkingDirectory: (dir: string) => void;
  renameWorkspace: (id: string, name: string) => void;
  workspaceId: string;
}

export function StudioSetupScreen({ setStudioWorkingDirectory, renameWorkspace, workspaceId }: StudioSetupScreenProps) {
  const { t } = useTranslation();
  const light = useLightTheme();
  const [pending, setPending] = useState('');
  const [hover, setHover] = useState(false);
  const has = pending !== '';

  const browse = async () => {
    const path = await chooseDirectory(t('canvas.setup.promptDir'), pending);
    if (path !== null) setPending(path);
  };

  const launch = () => {
    setStudioWorkingDirectory(pending);
    const name = folderName(pending);
    if (name) renameWorkspace(workspaceId, name);
  };

  return (
    <div data-studio-setup style={{ width: '100%', height: '100%', overflow: 'auto', background: 'var(--bg-base)', display: 'flex' }}>
      <div
        style={{
          margin: 'auto',
          width: '100%',
          maxWidth: 520,
          boxSizing: 'border-box',
          padding: '28px 24px',
          display: 'flex',
          flexDirection: 'column',
          gap: 16,
        }}
      >
        <div style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 6, textAlign: 'center' }}>
          <img src={logoWhite} alt="Quorvale" style={{ height: 32, opacity: 0.85, filter: light ? LIGHT_LOGO_FILTER : undefined }} />
          <h1 style={{ margin: 0, fontSize: '1.25rem', fontWeight: 600, color: 'var(--text-primary)' }}>{t('canvas.setup.title')}</h1>
          <p style={{ margin: 0, fontSize: '1rem', color: 'var(--text-secondary)' }}>{t('canvas.setup.subtitle')}</p>
        </div>
        <Panel label={t('canvas.setup.workingDirectory')}>
          <DirectoryPicker
            workingDirectory={pending}
            onChange={setPending}
            accent={STUDIO_ACCENT}
            texts={{
              prompt: t('canvas.setup.promptDir'),
              empty: t('canvas.setup.directoryEmpty'),
              browse: t('canvas.setup.directoryBrowse'),
              change: t('canvas.setup.directoryChange'),
            }}
          />
          <PinnedDirectories
            workingDirectory={pending}
            onChange={setPending}
            accent={STUDIO_ACCENT}
            texts={{
              prompt: t('canvas.setup.promptDir'),
              pinAction: t('canvas.setup.pinDirectory'),
              pinnedLabel: t('canvas.setup.pinnedLabel'),
              addAction: t('canvas.setup.addDirectory'),
            }}
          />
        </Panel>
        <button
          type="button"
          data-studio-launch
          onClick={() => (has ? launch() : void browse())}
          onMouseEnter={() => setHover(true)}
          onMouseLeave={() => setHover(false)}
          style={{
            alignSelf: 'center',
            width: '50%',
            display: 'inline-flex',
            alignItems: 'center',
            justifyContent: 'center',
            gap: 8,
            padding: '9px 14px',
            borderRadius: 6,
            font: 'inherit',
            fontSize: '1.083rem',
            fontWeight: 600,
            cursor: 'pointer',
            border: has ? '1px solid transparent' : '1px solid var(--border)',
            background: has ? STUDIO_ACCENT : 'var(--bg-elevated)',
            color: has ? '#ffffff' : 'var(--text-muted)',
            opacity: has && hover ? 0.88 : 1,
          }}
        >
          {has && <CanvasNodesIcon size={14} />}
          {has ? t('canvas.setup.launch') : t('canvas.setup.selectDirectoryHint')}
        </button>
      </div>
    </div>
  );
}
