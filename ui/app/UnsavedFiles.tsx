// The files with unsaved changes that a close would discard, named on its confirmation card.
// Each name leads back to its file: the close is cancelled and the file's tab shown.
import { isUnstarted, useAppStore } from './appStore';
import { useTranslation } from '../i18n';
import { showInOtherWindow } from './otherWindowsUnsaved';
import { shellServices, type UnsavedFile } from './services';

export type { UnsavedFile } from './services';

/** The unsaved files of these workspaces (all of this window's by default), pending edits kept first. */
export function unsavedFilesOf(workspaceIds?: readonly string[]): Promise<UnsavedFile[]> {
  const ids = workspaceIds ?? useAppStore.getState().workspaces.map((w) => w.id);
  return shellServices().explorer.unsavedFiles(ids);
}

/**
 * Brings the file into view: its workspace, over the settings page, with its tab active; a file
 * of another window is shown there.
 */
export function showUnsavedFile(file: UnsavedFile): void {
  if (file.window) {
    showInOtherWindow(file);
    return;
  }
  const app = useAppStore.getState();
  if (app.view === 'settings') app.closeSettings();
  if (useAppStore.getState().activeWorkspaceId !== file.wsId) useAppStore.getState().switchWorkspace(file.wsId);
  shellServices().explorer.showFile(file.wsId, file.rel);
}

/**
 * After this window's page started again: each workspace whose unsaved files outlived the page
 * but which did not come back with it (it was not pinned) opens again with those files, shown.
 */
export async function reopenUnsavedWorkspaces(): Promise<void> {
  const s = useAppStore.getState();
  // The first workspace of a start shares its fixed id with the first of the page before.
  const present = s.workspaces.filter((w) => !isUnstarted(s, w.id)).map((w) => w.id);
  const stray = await shellServices().explorer.unsavedElsewhere(present);
  for (const { wsId, root } of stray) useAppStore.getState().reopenForUnsavedFiles(wsId, root);
}

const fileName = (rel: string) => rel.slice(rel.lastIndexOf('/') + 1);

export function UnsavedFilesList({ files, onShow }: { files: UnsavedFile[]; onShow: (file: UnsavedFile) => void }) {
  const { t } = useTranslation();
  const workspaces = useAppStore((s) => s.workspaces);
  const many = new Set(files.map((f) => f.wsId)).size > 1;
  return (
    <div data-unsaved-files style={{ display: 'flex', flexDirection: 'column', gap: 4, minWidth: 0 }}>
      <div style={{ color: 'var(--text-secondary)' }}>{t(files.length === 1 ? 'app.unsaved.heading.one' : 'app.unsaved.heading.other', { count: files.length })}</div>
      <ul style={{ margin: 0, padding: 0, listStyle: 'none', maxHeight: 160, overflowY: 'auto', display: 'flex', flexDirection: 'column', gap: 2 }}>
        {files.map((f) => {
          const workspace = f.workspace ?? workspaces.find((w) => w.id === f.wsId)?.name ?? '';
          const where = many ? `${workspace} · ${f.rel}` : f.rel;
          return (
            <li key={`${f.window ?? ''}\n${f.wsId}\n${f.rel}`}>
              <button
                type="button"
                data-unsaved-file={f.rel}
                title={t('app.unsaved.show', { name: f.rel })}
                onClick={() => onShow(f)}
                style={{
                  width: '100%',
                  display: 'flex',
                  justifyContent: 'flex-start',
                  alignItems: 'baseline',
                  gap: 8,
                  padding: '3px 6px',
                  border: 0,
                  borderRadius: 4,
                  background: 'var(--bg-elevated)',
                  color: 'var(--text-primary)',
                  font: 'inherit',
                  textAlign: 'left',
                  cursor: 'pointer',
                }}
              >
                <span style={{ width: 6, height: 6, borderRadius: '50%', background: 'var(--warning)', flexShrink: 0, alignSelf: 'center' }} />
                <span style={{ fontWeight: 500, whiteSpace: 'nowrap' }}>{fileName(f.rel)}</span>
                {where !== fileName(f.rel) ? (
                  <span style={{ color: 'var(--text-muted)', fontSize: '0.85em', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 }}>
                    {where}
                  </span>
                ) : null}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
