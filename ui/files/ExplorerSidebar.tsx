// The explorer's sidebar: its header with the tree's actions, and the tree. Loaded the first time
// a sidebar is open (see ExplorerGridSide).
import { useEffect, useState, type ReactNode } from 'react';
import { CollapseAllIcon, EyeIcon, FolderPlusIcon, PlusIcon, RefreshIcon } from '../app/icons';
import { useTranslation } from '../i18n';
import { useExplorerStore } from './explorerStore';
import { ExplorerTree, type InlineEdit } from './ExplorerTree';
import { rootName } from './treeModel';

function HeaderButton({ title, on, onClick, children }: { title: string; on?: boolean; onClick: () => void; children: ReactNode }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={on}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: 20,
        height: 20,
        padding: 0,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        border: 'none',
        borderRadius: 4,
        background: hover ? 'var(--bg-elevated)' : 'transparent',
        color: on ? 'var(--accent)' : hover ? 'var(--text-primary)' : 'var(--text-secondary)',
        cursor: 'pointer',
      }}
    >
      {children}
    </button>
  );
}

export default function ExplorerSidebar({ wsId, width }: { wsId: string; width: number }) {
  const { t } = useTranslation();
  const rec = useExplorerStore((s) => s.byWorkspace[wsId]);
  const [edit, setEdit] = useState<InlineEdit | null>(null);
  // The inline edit belongs to the workspace it was opened in.
  useEffect(() => setEdit(null), [wsId]);
  if (!rec) return null;
  const store = useExplorerStore.getState();
  const label = rec.tree?.name || (rec.root ? rootName(rec.root) : '') || t('explorer.title');
  return (
    <div
      data-explorer-sidebar={wsId}
      style={{ width, height: '100%', display: 'flex', flexDirection: 'column', background: 'var(--bg-surface)', borderRadius: 8, overflow: 'hidden', minWidth: 0 }}
    >
      <div style={{ height: 28, flexShrink: 0, display: 'flex', alignItems: 'center', gap: 2, padding: '0 6px 0 10px' }}>
        <span title={rec.root} style={{ flex: 1, minWidth: 0, fontSize: 11, fontWeight: 500, textTransform: 'uppercase', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', color: 'var(--text-secondary)' }}>
          {label}
        </span>
        <HeaderButton title={t('explorer.newFile')} onClick={() => rec.tree && setEdit({ kind: 'create', parentRel: '', isDir: false, value: '' })}>
          <PlusIcon size={13} />
        </HeaderButton>
        <HeaderButton title={t('explorer.newFolder')} onClick={() => rec.tree && setEdit({ kind: 'create', parentRel: '', isDir: true, value: '' })}>
          <FolderPlusIcon size={13} />
        </HeaderButton>
        <HeaderButton title={t('explorer.collapseAll')} onClick={() => store.collapseAll(wsId)}>
          <CollapseAllIcon size={13} />
        </HeaderButton>
        <HeaderButton title={t('explorer.showHidden')} on={rec.showHidden} onClick={() => store.setShowHidden(wsId, !rec.showHidden)}>
          <EyeIcon size={13} />
        </HeaderButton>
        <HeaderButton title={t('explorer.refresh')} onClick={() => void store.refreshDir(wsId, '').catch(() => {})}>
          <RefreshIcon size={13} />
        </HeaderButton>
      </div>
      <ExplorerTree key={wsId} wsId={wsId} edit={edit} setEdit={setEdit} />
    </div>
  );
}
