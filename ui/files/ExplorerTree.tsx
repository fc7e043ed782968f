// The virtual tree of a workspace's folder: rows, inline create and rename, context menus,
// clicks that open files, and row drags into terminals.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useShallow } from 'zustand/react/shallow';
import { FILES_PRESET } from '../agents/presets';
import { useAppStore } from '../app/appStore';
import { usePopover } from '../app/overlay/usePopover';
import { ChevronRightIcon, DuplicateIcon, FileIcon, FolderIcon, FolderPlusIcon, PencilIcon, PlusIcon, RefreshIcon, TrashIcon } from '../app/icons';
import { useTranslation } from '../i18n';
import { askConfirm } from './confirm';
import { useExplorerRowDrag } from './dragStore';
import { useExplorerStore } from './explorerStore';
import { menuPlacement, MENU_W, nameError } from './nameRules';
import { focusable, treeKeyAction } from './treeKeys';
import { findNode, flatten, isDirty, parentRel, ROW_H, rowKey, windowOf, withCreateRow, type TreeRow } from './treeModel';

export type InlineEdit =
  | { kind: 'create'; parentRel: string; isDir: boolean; value: string }
  | { kind: 'rename'; rel: string; value: string };

/** Adds the Files cell to the active grid when it has none (nothing at the grid's limit). */
export function ensureFilesCell(): void {
  const app = useAppStore.getState();
  if (app.cells.some((c) => c.preset.type === 'files')) return;
  void app.addAgentToGrid(FILES_PRESET);
}

// ---- rows ------------------------------------------------------------------------------------

interface RowProps {
  row: TreeRow;
  expanded: boolean;
  selected: boolean;
  dirty: boolean;
  /** The one row in the tab order. */
  current: boolean;
  /** A context menu is open: the rows give no tooltip, which would be drawn over it. */
  menuOpen: boolean;
  onClick: (row: TreeRow) => void;
  onContextMenu: (e: React.MouseEvent, row: TreeRow) => void;
  onMouseDown: (e: React.MouseEvent, row: TreeRow) => void;
}

function ExplorerRow({ row, expanded, selected, dirty, current, menuOpen, onClick, onContextMenu, onMouseDown }: RowProps) {
  const [hover, setHover] = useState(false);
  const { node, depth } = row;
  const { t } = useTranslation();
  if (row.truncation) {
    return (
      <div data-explorer-more style={{ height: ROW_H, display: 'flex', alignItems: 'center', paddingLeft: 22 + 12 * depth, fontSize: 11, fontStyle: 'italic', color: 'var(--text-muted)' }}>
        {t('explorer.more')}
      </div>
    );
  }
  return (
    <div
      data-explorer-row={node.rel}
      className="explorer-row"
      role="treeitem"
      aria-level={depth + 1}
      aria-selected={selected}
      aria-expanded={node.isDir ? expanded : undefined}
      tabIndex={current ? 0 : -1}
      title={menuOpen ? undefined : node.rel}
      onClick={() => onClick(row)}
      onContextMenu={(e) => onContextMenu(e, row)}
      onMouseDown={(e) => onMouseDown(e, row)}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        height: ROW_H,
        display: 'flex',
        alignItems: 'center',
        gap: 4,
        paddingLeft: 6 + 12 * depth,
        paddingRight: 8,
        borderRadius: 6,
        cursor: 'pointer',
        userSelect: 'none',
        background: selected ? 'var(--accent-subtle)' : hover ? 'var(--bg-elevated)' : 'transparent',
        color: selected || node.isDir ? 'var(--text-primary)' : 'var(--text-secondary)',
      }}
    >
      <span style={{ width: 12, flexShrink: 0, display: 'inline-flex', justifyContent: 'center' }}>
        {node.isDir ? (
          <ChevronRightIcon size={11} style={{ transform: expanded ? 'rotate(90deg)' : undefined, transition: 'transform 0.12s' }} />
        ) : null}
      </span>
      {node.isDir ? <FolderIcon size={13} style={{ flexShrink: 0 }} /> : <FileIcon size={13} style={{ flexShrink: 0 }} />}
      <span style={{ fontSize: 12, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', flex: 1, minWidth: 0 }}>{node.name}</span>
      {dirty ? <span data-explorer-dirty style={{ width: 6, height: 6, borderRadius: '50%', background: 'var(--warning)', flexShrink: 0 }} /> : null}
    </div>
  );
}

const MemoRow = memo(ExplorerRow);

// ---- inline edit -------------------------------------------------------------------------------

interface InlineEditRowProps {
  depth: number;
  isDir: boolean;
  value: string;
  invalid: boolean;
  error: string;
  onChange: (value: string) => void;
  onCommit: () => void;
  onCancel: () => void;
  onBlur: () => void;
}

export function InlineEditRow({ depth, isDir, value, invalid, error, onChange, onCommit, onCancel, onBlur }: InlineEditRowProps) {
  const input = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  return (
    <div style={{ height: ROW_H, display: 'flex', alignItems: 'center', gap: 4, paddingLeft: 6 + 12 * depth, paddingRight: 8 }}>
      <span style={{ width: 12, flexShrink: 0 }} />
      {isDir ? <FolderIcon size={13} style={{ flexShrink: 0 }} /> : <FileIcon size={13} style={{ flexShrink: 0 }} />}
      <input
        ref={input}
        data-explorer-input
        value={value}
        title={invalid ? error : undefined}
        aria-invalid={invalid}
        spellCheck={false}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter') onCommit();
          else if (e.key === 'Escape') onCancel();
        }}
        onBlur={onBlur}
        onClick={(e) => e.stopPropagation()}
        onContextMenu={(e) => e.stopPropagation()}
        onMouseDown={(e) => e.stopPropagation()}
        style={{
          flex: 1,
          minWidth: 0,
          height: 18,
          fontSize: 12,
          font: 'inherit',
          padding: '0 4px',
          background: 'var(--bg-base)',
          color: 'var(--text-primary)',
          border: `1px solid ${invalid ? 'var(--error)' : 'var(--border)'}`,
          borderRadius: 4,
          outline: 'none',
          boxSizing: 'border-box',
        }}
      />
    </div>
  );
}

// ---- context menu ---------------------------------------------------------------------------

export interface MenuEntry {
  label: string;
  icon: ReactNode;
  action: () => void;
  danger?: boolean;
}

function MenuItem({ entry, onPick }: { entry: MenuEntry; onPick: () => void }) {
  const [hover, setHover] = useState(false);
  const bg = hover ? (entry.danger ? 'color-mix(in srgb, var(--error) 14%, transparent)' : 'var(--bg-overlay)') : 'transparent';
  return (
    <button
      type="button"
      role="menuitem"
      data-menu-item={entry.label}
      onClick={onPick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        height: 32,
        width: '100%',
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        padding: '0 10px',
        border: 'none',
        borderRadius: 6,
        background: bg,
        color: entry.danger ? 'var(--error)' : 'var(--text-primary)',
        font: 'inherit',
        fontWeight: 500,
        textAlign: 'left',
        cursor: 'pointer',
      }}
    >
      <span style={{ width: 14, display: 'inline-flex', justifyContent: 'center' }}>{entry.icon}</span>
      {entry.label}
    </button>
  );
}

export function ExplorerContextMenu({ x, y, entries, onDismiss }: { x: number; y: number; entries: MenuEntry[]; onDismiss: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  usePopover(box, { onDismiss, dismissOnScroll: true });
  // The focus goes into the menu, and the arrows move it between the entries.
  useLayoutEffect(() => {
    box.current?.querySelector<HTMLElement>('[data-menu-item]')?.focus({ preventScroll: true });
  }, []);
  const onKeyDown = (e: React.KeyboardEvent) => {
    const items = [...(box.current?.querySelectorAll<HTMLElement>('[data-menu-item]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const to = e.key === 'ArrowDown' ? (at + 1) % items.length : e.key === 'ArrowUp' ? (at - 1 + items.length) % items.length : e.key === 'Home' ? 0 : e.key === 'End' ? items.length - 1 : e.key === 'Tab' ? at : -1;
    if (to < 0 || items.length === 0) return;
    e.preventDefault();
    e.stopPropagation();
    items[to]?.focus();
  };
  const { left, top } = menuPlacement(x, y, entries.length, window.innerWidth, window.innerHeight);
  return createPortal(
    <div
      ref={box}
      data-explorer-menu
      role="menu"
      onKeyDown={onKeyDown}
      onContextMenu={(e) => e.preventDefault()}
      style={{
        position: 'fixed',
        left,
        top,
        minWidth: 180,
        width: MENU_W,
        boxSizing: 'border-box',
        zIndex: 20000,
        padding: 4,
        background: 'var(--bg-surface)',
        border: '1px solid var(--border)',
        borderRadius: 8,
        boxShadow: '0 12px 36px rgba(0,0,0,0.45)',
      }}
    >
      {entries.map((entry) => (
        <MenuItem
          key={entry.label}
          entry={entry}
          onPick={() => {
            onDismiss();
            entry.action();
          }}
        />
      ))}
    </div>,
    document.body,
  );
}

// ---- the tree ---------------------------------------------------------------------------------

const muted: CSSProperties = { fontSize: 11, color: 'var(--text-muted)', padding: '8px 10px' };

interface MenuState {
  x: number;
  y: number;
  target: { rel: string; isDir: boolean; name: string } | null;
}

const rowSelector = (rel: string) => `[data-explorer-row="${CSS.escape(rel)}"]`;

export function ExplorerTree({ wsId, edit, setEdit }: { wsId: string; edit: InlineEdit | null; setEdit: (edit: InlineEdit | null) => void }) {
  const { t } = useTranslation();
  const rec = useExplorerStore(
    useShallow((s) => {
      const r = s.byWorkspace[wsId];
      return r ? { root: r.root, tree: r.tree, loading: r.loading, expanded: r.expanded, showHidden: r.showHidden, activeRel: r.activeRel, openFiles: r.openFiles, scrollTop: r.treeScrollTop } : null;
    }),
  );
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [failed, setFailed] = useState(false);
  const [committing, setCommitting] = useState(false);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewportH, setViewportH] = useState(0);
  const scroller = useRef<HTMLDivElement | null>(null);
  const onRowMouseDown = useExplorerRowDrag(rec?.root ?? '');
  const store = useExplorerStore.getState;
  // The row in the tab order (arrows move it), and a row to give the focus once it is drawn.
  const [currentRel, setCurrentRel] = useState<string | null>(null);
  const focusWanted = useRef<string | null>(null);

  // The stored position is applied when the list attaches and whenever the workspace changes.
  const attach = useCallback(
    (el: HTMLDivElement | null) => {
      scroller.current = el;
      if (!el) return;
      const top = store().byWorkspace[wsId]?.treeScrollTop ?? 0;
      el.scrollTop = top;
      setScrollTop(top);
      setViewportH(el.clientHeight);
    },
    [wsId, store],
  );
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setViewportH(el.clientHeight));
    ro.observe(el);
    return () => ro.disconnect();
  }, [rec !== null && rec.tree !== undefined]);

  const rows = useMemo(() => {
    if (!rec?.tree) return [];
    const base = flatten(rec.tree, rec.expanded, rec.showHidden);
    return edit?.kind === 'create' ? withCreateRow(base, edit.parentRel, edit.isDir) : base;
  }, [rec?.tree, rec?.expanded, rec?.showHidden, edit]);

  const dirty = useMemo(() => new Set((rec?.openFiles ?? []).filter(isDirty).map((f) => f.rel)), [rec?.openFiles]);

  // The current row: the one last moved to, else the open file's, else the first.
  const currentIndex = useMemo(() => {
    const find = (rel: string | null | undefined) => (rel == null ? -1 : rows.findIndex((r) => focusable(r) && r.node.rel === rel));
    const i = find(currentRel);
    if (i >= 0) return i;
    const j = find(rec?.activeRel);
    return j >= 0 ? j : rows.findIndex(focusable);
  }, [rows, currentRel, rec?.activeRel]);

  // Brings a row into view and gives it the focus once it is drawn.
  const focusRow = useCallback(
    (rel: string) => {
      setCurrentRel(rel);
      focusWanted.current = rel;
      const el = scroller.current;
      const i = rows.findIndex((r) => focusable(r) && r.node.rel === rel);
      if (el && i >= 0) {
        const top = i * ROW_H;
        const next = top < el.scrollTop ? top : top + ROW_H > el.scrollTop + el.clientHeight - 4 ? top + ROW_H + 4 - el.clientHeight : el.scrollTop;
        if (next !== el.scrollTop) {
          el.scrollTop = next;
          setScrollTop(el.scrollTop);
        }
      }
      const row = el?.querySelector<HTMLElement>(rowSelector(rel));
      if (row) {
        row.focus({ preventScroll: true });
        focusWanted.current = null;
      }
    },
    [rows],
  );
  // A row still to be drawn takes the focus only while nothing else has taken it meanwhile.
  useLayoutEffect(() => {
    const rel = focusWanted.current;
    if (rel === null) return;
    const active = document.activeElement;
    if (active && active !== document.body && !scroller.current?.contains(active)) {
      focusWanted.current = null;
      return;
    }
    const row = scroller.current?.querySelector<HTMLElement>(rowSelector(rel));
    if (row) {
      row.focus({ preventScroll: true });
      focusWanted.current = null;
    }
  });

  const siblingsOf = useCallback(
    (parent: string, leaveOut?: string) =>
      (findNode(store().byWorkspace[wsId]?.tree, parent)?.children ?? [])
        .map((c) => c.name)
        .filter((n) => leaveOut === undefined || n.toLowerCase() !== leaveOut.toLowerCase()),
    [wsId, store],
  );

  const problem = useMemo(() => {
    if (!edit) return null;
    if (edit.kind === 'create') return nameError(edit.value, siblingsOf(edit.parentRel));
    const name = edit.rel.slice(edit.rel.lastIndexOf('/') + 1);
    return nameError(edit.value, siblingsOf(parentRel(edit.rel), name));
  }, [edit, siblingsOf]);

  const beginCreate = useCallback(
    async (parent: string, isDir: boolean) => {
      setFailed(false);
      const r = store().byWorkspace[wsId];
      if (parent !== '' && r && !r.expanded.has(parent)) await store().toggleDir(wsId, parent).catch(() => {});
      setEdit({ kind: 'create', parentRel: parent, isDir, value: '' });
    },
    [wsId, setEdit, store],
  );

  // `fromKey`: committed with Enter, so the focus goes on to the entry's row.
  const commit = useCallback(async (fromKey = false) => {
    if (!edit || committing || problem) return;
    const name = edit.value.trim();
    setCommitting(true);
    try {
      const parent = edit.kind === 'rename' ? parentRel(edit.rel) : edit.parentRel;
      if (edit.kind === 'rename') await store().renameEntry(wsId, edit.rel, name);
      else if (edit.isDir) await store().createDir(wsId, edit.parentRel, name);
      else await store().createFile(wsId, edit.parentRel, name);
      setEdit(null);
      setFailed(false);
      if (fromKey) focusRow(parent ? `${parent}/${name}` : name);
    } catch {
      setFailed(true);
    } finally {
      setCommitting(false);
    }
  }, [edit, committing, problem, wsId, setEdit, store, focusRow]);

  const cancel = useCallback(() => {
    setEdit(null);
    setFailed(false);
  }, [setEdit]);

  // Escape in the name field: the focus goes back to the renamed row, or to the folder (or the
  // current row) a new entry was to go in.
  const cancelFromKey = useCallback(() => {
    if (!edit) return;
    cancel();
    const back = edit.kind === 'rename' ? edit.rel : edit.parentRel || (currentIndex >= 0 ? rows[currentIndex].node.rel : '');
    if (back) focusRow(back);
    else scroller.current?.focus({ preventScroll: true });
  }, [edit, cancel, focusRow, currentIndex, rows]);

  const onRowClick = useCallback(
    (row: TreeRow) => {
      setCurrentRel(row.node.rel);
      if (row.node.isDir) void store().toggleDir(wsId, row.node.rel).catch(() => {});
      else {
        void store().openFile(wsId, row.node.rel);
        ensureFilesCell();
      }
    },
    [wsId, store],
  );

  const onRowContextMenu = useCallback((e: React.MouseEvent, row: TreeRow) => {
    e.preventDefault();
    e.stopPropagation();
    setCurrentRel(row.node.rel);
    // A menu asked for from the keyboard opens under the row rather than where the pointer is.
    const box = e.button === 2 ? null : e.currentTarget.getBoundingClientRect();
    setMenu({ x: box ? box.left + 12 : e.clientX, y: box ? box.bottom : e.clientY, target: { rel: row.node.rel, isDir: row.node.isDir, name: row.node.name } });
  }, []);

  const onTreeKeyDown = useCallback(
    (e: React.KeyboardEvent) => {
      const target = e.target as HTMLElement;
      const rel = target.getAttribute('data-explorer-row');
      if (rel === null) return;
      const index = rows.findIndex((r) => focusable(r) && r.node.rel === rel);
      const action = treeKeyAction(e, rows, index, rec?.expanded ?? new Set());
      if (!action) return;
      e.preventDefault();
      e.stopPropagation();
      const row = rows[index];
      if (action.kind === 'focus') focusRow(rows[action.index].node.rel);
      else if (action.kind === 'toggle') void store().toggleDir(wsId, rel).catch(() => {});
      else if (action.kind === 'activate') onRowClick(row);
      else {
        const box = target.getBoundingClientRect();
        setCurrentRel(rel);
        setMenu({ x: box.left + 12, y: box.bottom, target: { rel, isDir: row.node.isDir, name: row.node.name } });
      }
    },
    [rows, rec?.expanded, focusRow, onRowClick, wsId, store],
  );

  // A menu closed while it holds the focus gives it back to its row (or the current one).
  const dismissMenu = useCallback(() => {
    const back = menu?.target?.rel ?? (currentIndex >= 0 ? rows[currentIndex].node.rel : null);
    const hadFocus = !!(document.activeElement as HTMLElement | null)?.closest?.('[data-explorer-menu]');
    setMenu(null);
    if (!hadFocus || !back) return;
    setCurrentRel(back);
    scroller.current?.querySelector<HTMLElement>(rowSelector(back))?.focus({ preventScroll: true });
  }, [menu, currentIndex, rows]);

  const onMouseDown = useCallback(
    (e: React.MouseEvent, row: TreeRow) => onRowMouseDown(e, { rel: row.node.rel, name: row.node.name, isDir: row.node.isDir }),
    [onRowMouseDown],
  );

  if (!rec) return null;
  if (rec.loading) return <div style={muted}>…</div>;
  if (!rec.root) return <div style={muted}>{t('explorer.noFolder')}</div>;
  if (rows.length === 0) return <div style={muted}>{t('explorer.empty')}</div>;

  const menuEntries = (): MenuEntry[] => {
    if (!menu) return [];
    const icon = (I: typeof PlusIcon) => <I size={13} />;
    const newIn = (parent: string): MenuEntry[] => [
      { label: t('explorer.newFile'), icon: icon(PlusIcon), action: () => void beginCreate(parent, false) },
      { label: t('explorer.newFolder'), icon: icon(FolderPlusIcon), action: () => void beginCreate(parent, true) },
    ];
    const target = menu.target;
    if (!target) return [...newIn(''), { label: t('explorer.refresh'), icon: icon(RefreshIcon), action: () => void store().refreshDir(wsId, '').catch(() => {}) }];
    const own: MenuEntry[] = [
      {
        label: t('common.rename'),
        icon: icon(PencilIcon),
        action: () => {
          setFailed(false);
          setEdit({ kind: 'rename', rel: target.rel, value: target.name });
        },
      },
      { label: t('explorer.duplicate'), icon: icon(DuplicateIcon), action: () => void store().duplicateEntry(wsId, target.rel).catch(() => {}) },
      {
        label: t('common.delete'),
        icon: icon(TrashIcon),
        danger: true,
        action: async () => {
          const message = t(target.isDir ? 'explorer.confirmDeleteFolder' : 'explorer.confirmDeleteFile', { name: target.name });
          if (await askConfirm(message, t('common.delete'))) await store().deleteEntry(wsId, target.rel).catch(() => {});
        },
      },
    ];
    return target.isDir ? [...newIn(target.rel), ...own] : [...own, ...newIn(parentRel(target.rel))];
  };

  const win = windowOf(rows, scrollTop, viewportH);
  const currentDrawn = currentIndex >= win.start && currentIndex < win.end;
  const errorText = failed || problem === 'illegal' ? t('explorer.nameIllegal') : problem === 'duplicate' ? t('explorer.nameDuplicate') : t('explorer.nameEmpty');
  const editRow = (depth: number, isDir: boolean) =>
    edit ? (
      <InlineEditRow
        depth={depth}
        isDir={isDir}
        value={edit.value}
        invalid={problem !== null || failed}
        error={errorText}
        onChange={(value) => {
          setFailed(false);
          setEdit({ ...edit, value });
        }}
        onCommit={() => void commit(true)}
        onCancel={cancelFromKey}
        onBlur={() => (problem ? cancel() : void commit())}
      />
    ) : null;

  return (
    <div
      ref={attach}
      data-explorer-tree
      role="tree"
      aria-label={t('explorer.title')}
      // Reachable with Tab while its current row is scrolled out of the drawn window.
      tabIndex={currentDrawn ? undefined : 0}
      onFocus={(e) => {
        if (e.target === e.currentTarget && currentIndex >= 0) focusRow(rows[currentIndex].node.rel);
      }}
      onKeyDown={onTreeKeyDown}
      onScroll={(e) => {
        const top = e.currentTarget.scrollTop;
        setScrollTop(top);
        store().setTreeScrollTop(wsId, top);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY, target: null });
      }}
      style={{ flex: 1, minHeight: 0, overflowY: 'auto', overflowX: 'hidden', padding: '2px 4px', boxSizing: 'border-box' }}
    >
      <div style={{ height: win.totalH, position: 'relative' }}>
        <div style={{ position: 'absolute', top: win.padTop, left: 0, right: 0 }}>
          {rows.slice(win.start, win.end).map((row) => {
            const key = rowKey(row);
            if (row.create) return <div key={key}>{editRow(row.depth, row.create === 'dir')}</div>;
            if (edit?.kind === 'rename' && !row.truncation && edit.rel === row.node.rel) return <div key={key}>{editRow(row.depth, row.node.isDir)}</div>;
            return (
              <MemoRow
                key={key}
                row={row}
                expanded={rec.expanded.has(row.node.rel)}
                selected={!row.truncation && rec.activeRel === row.node.rel}
                dirty={dirty.has(row.node.rel)}
                current={rows[currentIndex] === row}
                menuOpen={menu !== null}
                onClick={onRowClick}
                onContextMenu={onRowContextMenu}
                onMouseDown={onMouseDown}
              />
            );
          })}
        </div>
      </div>
      {menu ? <ExplorerContextMenu x={menu.x} y={menu.y} entries={menuEntries()} onDismiss={dismissMenu} /> : null}
    </div>
  );
}
