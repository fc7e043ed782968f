// The tab strip of the title bar: one tab per workspace, reordered by dragging, with rename,
// pin, close, a context menu and the working-directory tooltip.
import {
  lazy,
  memo,
  Suspense,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type WheelEvent as ReactWheelEvent,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { useWebviewCover } from '../../browser/webviewCover';
import { usePopover } from '../overlay/usePopover';
import { useTranslation } from '../../i18n';
import type { WorkspaceTab } from '../appStore';
import { CloseIcon, DetachIcon, MegaphoneIcon, PinFilledIcon, PinIcon, PlusIcon } from '../icons';
import { useSettingsStore } from '../settingsStore';
import { showUnsavedFile, unsavedFilesOf, type UnsavedFile } from '../UnsavedFiles';
import { nextDropTarget, tabShift, UNMEASURED_TAB_WIDTH } from './tabDrag';
import { useWorkspaceInfo } from './workspaceInfo';

// The tab menu's dialogs are loaded the first time one opens.
const BroadcastModal = lazy(() => import('../../terminal/BroadcastModal').then((m) => ({ default: m.BroadcastModal })));
const CloseConfirmModal = lazy(() => import('./CloseConfirmModal').then((m) => ({ default: m.CloseConfirmModal })));

export const TAB_HEIGHT = 26;
export const TAB_MIN_WIDTH_ACTIVE = 148;
export const TAB_MIN_WIDTH = 108;
export const TAB_MAX_WIDTH = 220;
export const TOOLTIP_DELAY_MS = 450;

// ---- path tooltip ------------------------------------------------------------------------------

export function PathTooltip({ color, path, anchorEl }: { color: string; path: string; anchorEl: HTMLElement }) {
  const tip = useRef<HTMLDivElement>(null);
  useWebviewCover(tip, true);
  const r = anchorEl.getBoundingClientRect();
  return createPortal(
    <div
      ref={tip}
      role="tooltip"
      data-path-tooltip
      style={{
        position: 'fixed',
        top: r.bottom + 6,
        left: r.left + r.width / 2,
        transform: 'translateX(-50%)',
        height: 28,
        maxWidth: 'calc(100vw - 16px)',
        boxSizing: 'border-box',
        padding: '0 10px',
        display: 'flex',
        alignItems: 'center',
        background: 'var(--bg-elevated)',
        border: `1px solid ${color}40`,
        borderRadius: 6,
        color: 'var(--text-secondary)',
        fontSize: '0.917rem',
        whiteSpace: 'nowrap',
        overflow: 'hidden',
        textOverflow: 'ellipsis',
        pointerEvents: 'none',
        zIndex: 2147483647,
      }}
    >
      {path}
    </div>,
    document.body,
  );
}

// ---- context menu ------------------------------------------------------------------------------

function MenuRow({ icon, label, onClick, ...rest }: { icon: ReactNode; label: string; onClick: () => void; 'data-menu'?: string }) {
  return (
    <button
      type="button"
      role="menuitem"
      className="ctx-menu-btn"
      onClick={onClick}
      {...rest}
      style={{
        height: 32,
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        padding: '0 10px',
        borderRadius: 6,
        color: 'var(--text-primary)',
        font: 'inherit',
        textAlign: 'left',
        cursor: 'pointer',
        whiteSpace: 'nowrap',
      }}
    >
      {icon}
      <span>{label}</span>
    </button>
  );
}

function TabContextMenu({
  x,
  y,
  showBroadcast,
  onDetach,
  onBroadcast,
  onDismiss,
}: {
  x: number;
  y: number;
  showBroadcast: boolean;
  onDetach: () => void;
  onBroadcast: () => void;
  onDismiss: () => void;
}) {
  const { t } = useTranslation();
  const menu = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x, y });
  usePopover(menu, { onDismiss });

  // Kept inside the window when opened near its right or bottom edge.
  useLayoutEffect(() => {
    const el = menu.current;
    if (!el) return;
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    setPos({ x: Math.max(0, Math.min(x, window.innerWidth - w - 4)), y: Math.max(0, Math.min(y, window.innerHeight - h - 4)) });
  }, [x, y]);

  // Presses inside the menu never reach the tab it belongs to.
  const stop = (e: ReactMouseEvent) => e.stopPropagation();
  return createPortal(
    <div
      ref={menu}
      role="menu"
      data-tab-menu
      onMouseDown={stop}
      onClick={stop}
      onDoubleClick={stop}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
      style={{
        position: 'fixed',
        left: pos.x,
        top: pos.y,
        minWidth: 180,
        padding: 4,
        display: 'flex',
        flexDirection: 'column',
        background: 'var(--bg-surface)',
        border: '1px solid var(--border)',
        borderRadius: 8,
        boxShadow: '0 8px 24px rgba(0,0,0,0.35)',
        zIndex: 2147483000,
      }}
    >
      <MenuRow
        data-menu="detach"
        icon={<DetachIcon size={13} />}
        label={t('titlebar.menu.openInNewWindow')}
        onClick={() => {
          onDismiss();
          onDetach();
        }}
      />
      {showBroadcast ? (
        <MenuRow
          data-menu="broadcast"
          icon={<MegaphoneIcon size={13} />}
          label={t('titlebar.menu.broadcastToAll')}
          onClick={() => {
            onDismiss();
            onBroadcast();
          }}
        />
      ) : null}
    </div>,
    document.body,
  );
}

// ---- one tab -----------------------------------------------------------------------------------

export interface WorkspaceTabItemProps {
  tab: WorkspaceTab;
  active: boolean;
  /** The one tab of the strip that Tab reaches (the others through the arrow keys). */
  focusable: boolean;
  canClose: boolean;
  isDragOver: boolean;
  isDragging: boolean;
  isDragActive: boolean;
  translate: number;
  tabRef: (el: HTMLDivElement | null) => void;
  hasAttention: boolean;
  onSwitch: (id: string) => void;
  onClose: (id: string) => void;
  onRename: (id: string, name: string) => void;
  onTogglePin: (id: string) => void;
  onDetach: (id: string) => void;
  onTabMouseDown: (e: ReactMouseEvent) => void;
}

function TabCornerBtn({
  side,
  title,
  visible,
  onClick,
  hoverStyle,
  children,
  ...rest
}: {
  side: 'left' | 'right';
  title: string;
  visible: boolean;
  onClick: () => void;
  hoverStyle?: { background: string; color: string };
  children: ReactNode;
  'data-tab-btn'?: string;
}) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      onDoubleClick={(e) => e.stopPropagation()}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      {...rest}
      style={{
        position: 'absolute',
        top: '50%',
        [side]: side === 'left' ? 4 : 5,
        transform: 'translateY(-50%)',
        width: 14,
        height: 14,
        padding: 0,
        border: 0,
        borderRadius: 3,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: hover && hoverStyle ? hoverStyle.background : 'transparent',
        color: hover && hoverStyle ? hoverStyle.color : 'inherit',
        visibility: visible ? 'visible' : 'hidden',
        cursor: 'pointer',
      }}
    >
      {children}
    </button>
  );
}

export const WorkspaceTabItem = memo(function WorkspaceTabItem({
  tab,
  active,
  focusable,
  canClose,
  isDragOver,
  isDragging,
  isDragActive,
  translate,
  tabRef,
  hasAttention,
  onSwitch,
  onClose,
  onRename,
  onTogglePin,
  onDetach,
  onTabMouseDown,
}: WorkspaceTabItemProps) {
  const { t } = useTranslation();
  const { workingDirectory, sessionCount } = useWorkspaceInfo(tab.id);
  const [hovered, setHovered] = useState(false);
  // The pin and close buttons show while the pointer is over the tab or the focus is in it.
  const [focused, setFocused] = useState(false);
  const [tipDue, setTipDue] = useState(false);
  const [editing, setEditing] = useState(false);
  const [editText, setEditText] = useState('');
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [broadcastOpen, setBroadcastOpen] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const el = useRef<HTMLDivElement | null>(null);
  const tipTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const editEnded = useRef(false);

  const setEl = useCallback(
    (node: HTMLDivElement | null) => {
      el.current = node;
      tabRef(node);
    },
    [tabRef],
  );

  const cancelTip = () => {
    if (tipTimer.current !== null) clearTimeout(tipTimer.current);
    tipTimer.current = null;
    setTipDue(false);
  };
  useEffect(() => () => void (tipTimer.current !== null && clearTimeout(tipTimer.current)), []);

  const startEdit = () => {
    editEnded.current = false;
    setEditText(tab.name);
    setEditing(true);
    cancelTip();
  };
  const commitEdit = () => {
    if (editEnded.current) return;
    editEnded.current = true;
    setEditing(false);
    onRename(tab.id, editText.trim() || tab.name);
  };
  const cancelEdit = () => {
    editEnded.current = true;
    setEditing(false);
  };

  // The path tooltip waits for the pointer to rest on the tab itself: not on its buttons, whose
  // own tooltips would stand on top of it.
  const startTip = () => {
    if (tipTimer.current !== null) clearTimeout(tipTimer.current);
    tipTimer.current = setTimeout(() => {
      tipTimer.current = null;
      setTipDue(true);
    }, TOOLTIP_DELAY_MS);
  };

  // A dialog over the window takes the pointer away without the tab seeing it leave.
  const openDialog = (open: (v: boolean) => void) => {
    cancelTip();
    setHovered(false);
    open(true);
  };

  // Unsaved edits are always named before their workspace closes, whatever the setting says.
  const [unsaved, setUnsaved] = useState<UnsavedFile[]>([]);
  const requestClose = async () => {
    const files = await unsavedFilesOf([tab.id]);
    setUnsaved(files);
    if (files.length > 0 || (useSettingsStore.getState().confirmBeforeClosingWorkspace && sessionCount > 0)) openDialog(setConfirmOpen);
    else onClose(tab.id);
  };

  const background = hasAttention ? 'transparent' : `${tab.color}${active || isDragging ? 'b3' : hovered ? '99' : '66'}`;
  const showClose = canClose && !editing && !tab.pinned;
  const transition = `min-width 0.2s${isDragActive ? ', transform 0.15s' : ''}`;

  return (
    <div
      ref={setEl}
      role="tab"
      aria-selected={active}
      tabIndex={focusable ? 0 : -1}
      data-tab-id={tab.id}
      data-drag-over={isDragOver || undefined}
      className={hasAttention ? 'tab-attention' : undefined}
      onMouseDown={onTabMouseDown}
      onClick={() => {
        if (!active && !editing) onSwitch(tab.id);
      }}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget || editing) return;
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          if (!active) onSwitch(tab.id);
        }
      }}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!(e.relatedTarget instanceof Node) || !e.currentTarget.contains(e.relatedTarget)) setFocused(false);
      }}
      onDoubleClick={() => {
        if (!editing) startEdit();
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        cancelTip();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
      onMouseEnter={(e) => {
        if (!e.currentTarget.contains(e.target as Node)) return; // from a dialog's portal
        setHovered(true);
        startTip();
      }}
      onMouseOver={(e) => {
        const target = e.target as Element;
        if (!e.currentTarget.contains(target)) return;
        if (target.closest('[data-tab-btn]')) cancelTip();
        else if (!tipDue && tipTimer.current === null) startTip();
      }}
      onMouseLeave={() => {
        setHovered(false);
        cancelTip();
      }}
      style={{
        position: 'relative',
        flex: '0 0 auto',
        boxSizing: 'border-box',
        height: TAB_HEIGHT,
        minWidth: active ? TAB_MIN_WIDTH_ACTIVE : TAB_MIN_WIDTH,
        maxWidth: TAB_MAX_WIDTH,
        padding: '0 24px 0 22px',
        display: 'flex',
        alignItems: 'center',
        borderRadius: 4,
        border: `1px solid ${hasAttention ? 'rgba(245, 158, 11, 0.45)' : 'transparent'}`,
        background,
        color: active ? '#fff' : 'var(--text-secondary)',
        fontWeight: active ? 500 : 400,
        transform: translate ? `translateX(${translate}px)` : undefined,
        transition,
        zIndex: isDragging ? 2 : undefined,
        cursor: isDragging && isDragActive ? 'grabbing' : 'pointer',
      }}
    >
      <TabCornerBtn
        side="left"
        data-tab-btn="pin"
        title={t(tab.pinned ? 'titlebar.tab.unpin' : 'titlebar.tab.pin')}
        visible={!!tab.pinned || hovered || focused}
        onClick={() => onTogglePin(tab.id)}
      >
        {tab.pinned ? (
          <PinFilledIcon size={11} style={{ color: tab.color }} />
        ) : (
          <PinIcon size={11} style={{ color: 'var(--text-muted)', opacity: 0.5 }} />
        )}
      </TabCornerBtn>
      {editing ? (
        <input
          autoFocus
          value={editText}
          aria-label={t('common.rename')}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setEditText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              commitEdit();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              cancelEdit();
            }
          }}
          onBlur={commitEdit}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={(e) => e.stopPropagation()}
          onDoubleClick={(e) => e.stopPropagation()}
          style={{
            width: '100%',
            minWidth: 0,
            height: 20,
            padding: '0 4px',
            border: 0,
            borderRadius: 3,
            outline: '1px solid var(--border-strong)',
            background: 'rgba(0,0,0,0.25)',
            color: '#fff',
            font: 'inherit',
          }}
        />
      ) : (
        <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{tab.name}</span>
      )}
      {showClose ? (
        <TabCornerBtn
          side="right"
          data-tab-btn="close"
          title={t('common.close')}
          visible={hovered || focused}
          onClick={requestClose}
          hoverStyle={{ background: 'rgba(196,43,28,0.25)', color: '#ff6b6b' }}
        >
          <CloseIcon size={10} strokeWidth={2.5} />
        </TabCornerBtn>
      ) : null}
      {tipDue && workingDirectory !== '' && !editing && !menu && el.current ? (
        <PathTooltip color={tab.color} path={workingDirectory} anchorEl={el.current} />
      ) : null}
      {menu ? (
        <TabContextMenu
          x={menu.x}
          y={menu.y}
          showBroadcast={sessionCount > 0}
          onDetach={() => onDetach(tab.id)}
          onBroadcast={() => openDialog(setBroadcastOpen)}
          onDismiss={() => setMenu(null)}
        />
      ) : null}
      <Suspense fallback={null}>
        {broadcastOpen ? (
          <BroadcastModal workspaceId={tab.id} workspaceName={tab.name} workspaceColor={tab.color} onClose={() => setBroadcastOpen(false)} />
        ) : null}
        {confirmOpen ? (
          <CloseConfirmModal
            count={sessionCount}
            title={t('titlebar.closeWorkspace.title')}
            message={
              sessionCount > 0
                ? t(sessionCount === 1 ? 'titlebar.closeWorkspace.message.one' : 'titlebar.closeWorkspace.message.other', {
                    name: tab.name,
                    count: sessionCount,
                  })
                : ''
            }
            unsaved={unsaved}
            onShowFile={(file) => {
              setConfirmOpen(false);
              showUnsavedFile(file);
            }}
            onCancel={() => setConfirmOpen(false)}
            onConfirm={() => {
              setConfirmOpen(false);
              onClose(tab.id);
            }}
          />
        ) : null}
      </Suspense>
    </div>
  );
});

// ---- the strip ---------------------------------------------------------------------------------

export function AddWorkspaceBtn({ onClick }: { onClick: () => void }) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      title={t('titlebar.newWorkspace')}
      aria-label={t('titlebar.newWorkspace')}
      data-add-workspace
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: 22,
        height: TAB_HEIGHT,
        flex: '0 0 auto',
        padding: 0,
        border: 0,
        borderRadius: 4,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: hover ? 'var(--bg-overlay)' : 'transparent',
        color: hover ? 'var(--text-primary)' : 'var(--text-muted)',
        cursor: 'pointer',
      }}
    >
      <PlusIcon size={13} />
    </button>
  );
}

export interface WorkspaceTabsProps {
  workspaces: readonly WorkspaceTab[];
  activeWorkspaceId: string;
  attentionWorkspaces: ReadonlySet<string>;
  onSwitch: (id: string) => void;
  onClose: (id: string) => void;
  onAdd: () => void;
  onRename: (id: string, name: string) => void;
  onReorder: (from: number, to: number) => void;
  onTogglePin: (id: string) => void;
  onDetach: (id: string) => void;
}

interface DragState {
  from: number;
  to: number | null;
  offsets: number[];
  widths: number[];
  dragWidth: number;
}

export function WorkspaceTabs({
  workspaces,
  activeWorkspaceId,
  attentionWorkspaces,
  onSwitch,
  onClose,
  onAdd,
  onRename,
  onReorder,
  onTogglePin,
  onDetach,
}: WorkspaceTabsProps) {
  const strip = useRef<HTMLDivElement>(null);
  const tabEls = useRef<(HTMLDivElement | null)[]>([]);
  // The drag lives in a reference; the state copy only makes the tabs slide.
  const drag = useRef<DragState | null>(null);
  const [view, setView] = useState<DragState | null>(null);
  const reorder = useRef(onReorder);
  reorder.current = onReorder;

  const setTabRef = useCallback((index: number) => (node: HTMLDivElement | null) => void (tabEls.current[index] = node), []);
  const refSetters = useRef(new Map<number, (node: HTMLDivElement | null) => void>());
  const tabRefFor = (index: number) => {
    let fn = refSetters.current.get(index);
    if (!fn) refSetters.current.set(index, (fn = setTabRef(index)));
    return fn;
  };

  const beginDrag = (index: number) => {
    const offsets: number[] = [];
    const widths: number[] = [];
    for (let i = 0; i < workspaces.length; i++) {
      const node = tabEls.current[i];
      offsets.push(node ? node.offsetLeft : i * (UNMEASURED_TAB_WIDTH + 2));
      widths.push(node && node.offsetWidth > 0 ? node.offsetWidth : UNMEASURED_TAB_WIDTH);
    }
    const state = { from: index, to: null, offsets, widths, dragWidth: widths[index] };
    drag.current = state;
    setView(state);
  };

  const onMove = (e: ReactMouseEvent) => {
    const d = drag.current;
    const s = strip.current;
    if (!d || !s) return;
    const x = e.clientX - s.getBoundingClientRect().left + s.scrollLeft;
    // Spans use each tab's current width from its recorded offset.
    const widths = d.offsets.map((_, i) => {
      const w = tabEls.current[i]?.offsetWidth ?? 0;
      return w > 0 ? w : d.widths[i];
    });
    const to = nextDropTarget(d.to, x, d.from, d.offsets, widths);
    if (to !== d.to) {
      const next = { ...d, to };
      drag.current = next;
      setView(next);
    }
  };

  useEffect(() => {
    const end = (apply: boolean) => {
      const d = drag.current;
      if (!d) return;
      drag.current = null;
      setView(null);
      if (apply && d.to !== null && d.to !== d.from) reorder.current(d.from, d.to);
    };
    const onUp = () => end(true);
    // A drag ends without effect when the window loses the focus or the pointer leaves it.
    const onAbort = () => end(false);
    document.addEventListener('mouseup', onUp);
    window.addEventListener('blur', onAbort);
    document.documentElement.addEventListener('mouseleave', onAbort);
    return () => {
      document.removeEventListener('mouseup', onUp);
      window.removeEventListener('blur', onAbort);
      document.documentElement.removeEventListener('mouseleave', onAbort);
    };
  }, []);

  // The strip scrolls to keep the active tab in sight, and the wheel scrolls it sideways.
  const activeIndex = workspaces.findIndex((w) => w.id === activeWorkspaceId);
  useEffect(() => {
    tabEls.current[activeIndex]?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [activeIndex, workspaces.length]);
  const onWheel = (e: ReactWheelEvent) => {
    const s = strip.current;
    if (s && Math.abs(e.deltaY) > Math.abs(e.deltaX)) s.scrollLeft += e.deltaY;
  };

  // Arrow keys, Home and End move the focus along the tabs, as in any tab list; Enter or
  // Space on a tab then switches to it.
  const onStripKey = (e: ReactKeyboardEvent) => {
    const target = e.target as HTMLElement;
    if (target.getAttribute('role') !== 'tab') return;
    const at = tabEls.current.indexOf(target as HTMLDivElement);
    if (at < 0) return;
    const last = workspaces.length - 1;
    const next =
      e.key === 'ArrowRight' ? (at === last ? 0 : at + 1)
      : e.key === 'ArrowLeft' ? (at === 0 ? last : at - 1)
      : e.key === 'Home' ? 0
      : e.key === 'End' ? last
      : -1;
    if (next < 0) return;
    e.preventDefault();
    tabEls.current[next]?.focus();
  };

  const canClose = workspaces.length > 1;
  const focusableIndex = activeIndex >= 0 ? activeIndex : 0;
  return (
    <div style={{ display: 'flex', alignItems: 'center', minWidth: 0 }}>
      <div
        ref={strip}
        role="tablist"
        className="tab-strip"
        onMouseMove={onMove}
        onWheel={onWheel}
        onKeyDown={onStripKey}
        style={{
          position: 'relative',
          display: 'flex',
          alignItems: 'center',
          gap: 2,
          paddingLeft: 2,
          minWidth: 0,
          overflowX: 'auto',
          overflowY: 'hidden',
        }}
      >
        {workspaces.map((tab, index) => (
          <WorkspaceTabItem
            key={tab.id}
            tab={tab}
            active={tab.id === activeWorkspaceId}
            focusable={index === focusableIndex}
            canClose={canClose}
            isDragOver={view?.to === index}
            isDragging={view?.from === index}
            isDragActive={view !== null}
            translate={view ? tabShift(index, view.from, view.to, view.widths, view.dragWidth) : 0}
            tabRef={tabRefFor(index)}
            hasAttention={attentionWorkspaces.has(tab.id) && tab.id !== activeWorkspaceId}
            onSwitch={onSwitch}
            onClose={onClose}
            onRename={onRename}
            onTogglePin={onTogglePin}
            onDetach={onDetach}
            onTabMouseDown={() => beginDrag(index)}
          />
        ))}
      </div>
      <AddWorkspaceBtn onClick={onAdd} />
    </div>
  );
}
