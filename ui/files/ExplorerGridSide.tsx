// What the grid puts beside its cells: the tab on its edge that shows or hides the explorer, the
// handle that resizes it, the label that follows a row drag, and the sidebar itself, whose code
// (header and tree) is loaded the first time it is open.
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { createPortal } from 'react-dom';
import { ChevronLeftIcon, ChevronRightIcon, FileIcon, FolderIcon } from '../app/icons';
import { afterFirstFrame, holdFirstScreen } from '../app/firstFrame';
import { EXPLORER_WIDTH_MIN, useSettingsStore } from '../app/settingsStore';
import { useTranslation } from '../i18n';
import { useExplorerDragStore } from './dragStore';
import { useExplorerStore } from './explorerStore';

type Side = 'left' | 'right';
const GUTTER = 6;
const COLLAPSE_BELOW = EXPLORER_WIDTH_MIN - 60;
const EXPLORER_WIDTH_DEFAULT = 240;

const loadSidebar = () => import('./ExplorerSidebar');
const ExplorerSidebar = lazy(loadSidebar);
// Fetched once the first screen is drawn, so that the first opening shows the sidebar at once.
afterFirstFrame(() => void loadSidebar().catch(() => {}));

// Keeps the sidebar's place while its code loads. A sidebar open on the first screen is part of
// it: the first frame is not marked before the sidebar is drawn.
function SidebarPlaceholder({ width }: { width: number }) {
  useLayoutEffect(() => holdFirstScreen(), []);
  return <div data-explorer-loading style={{ width, height: '100%', background: 'var(--bg-surface)', borderRadius: 8 }} />;
}

export function ExplorerEdgeTab({ side, open, onClick, tooltip }: { side: Side; open: boolean; onClick: () => void; tooltip: string }) {
  const [hover, setHover] = useState(false);
  const pointsLeft = (side === 'left') === open;
  const round = pointsLeft ? '6px 0 0 6px' : '0 6px 6px 0';
  // Open, it sits on the sidebar's edge facing the grid; closed, on the grid's edge.
  const place: CSSProperties = open ? (side === 'left' ? { right: -14 } : { left: -14 }) : side === 'left' ? { left: 0 } : { right: 0 };
  return (
    <button
      type="button"
      data-explorer-edge-tab={open ? 'open' : 'closed'}
      title={tooltip}
      aria-label={tooltip}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        position: 'absolute',
        top: '50%',
        transform: 'translateY(-50%)',
        ...place,
        width: 14,
        height: 52,
        padding: 0,
        zIndex: 6,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        border: 'none',
        borderRadius: round,
        background: hover ? 'var(--border-strong)' : open ? 'var(--bg-overlay)' : 'var(--bg-elevated)',
        color: hover ? 'var(--text-primary)' : 'var(--text-secondary)',
        cursor: 'pointer',
        transition: 'background 0.12s, color 0.12s',
      }}
    >
      {pointsLeft ? <ChevronLeftIcon size={11} /> : <ChevronRightIcon size={11} />}
    </button>
  );
}

/** The edge that sets the sidebar's width: live while dragged, stored on release. */
export function ExplorerResizeHandle({ side, wrapper, onLive, onCollapse }: { side: Side; wrapper: React.RefObject<HTMLDivElement | null>; onLive: (w: number | null) => void; onCollapse: () => void }) {
  const [hover, setHover] = useState(false);
  const [dragging, setDragging] = useState(false);
  const endRef = useRef<(() => void) | null>(null);

  useEffect(() => () => endRef.current?.(), []);

  const onMouseDown = useCallback(
    (e: React.MouseEvent) => {
      if (e.button !== 0 || !wrapper.current) return;
      e.preventDefault();
      const box = wrapper.current.getBoundingClientRect();
      const anchor = side === 'left' ? box.left : box.right;
      let width = box.width;
      let frame = 0;
      const layer = document.createElement('div');
      layer.setAttribute('data-explorer-resize-layer', '');
      Object.assign(layer.style, { position: 'fixed', inset: '0', zIndex: '30000', cursor: 'col-resize' });
      document.body.appendChild(layer);
      const body = document.body.style;
      const saved = { cursor: body.cursor, userSelect: body.userSelect };
      body.cursor = 'col-resize';
      body.userSelect = 'none';
      setDragging(true);
      const onMove = (ev: MouseEvent) => {
        width = side === 'left' ? ev.clientX - anchor : anchor - ev.clientX;
        if (!frame) {
          frame = requestAnimationFrame(() => {
            frame = 0;
            onLive(width);
          });
        }
      };
      const end = () => {
        endRef.current = null;
        window.removeEventListener('mousemove', onMove, true);
        window.removeEventListener('mouseup', end, true);
        window.removeEventListener('blur', end);
        if (frame) cancelAnimationFrame(frame);
        layer.remove();
        body.cursor = saved.cursor;
        body.userSelect = saved.userSelect;
        setDragging(false);
        useSettingsStore.getState().setExplorerWidth(width);
        requestAnimationFrame(() => onLive(null));
        if (width < COLLAPSE_BELOW) onCollapse();
        window.dispatchEvent(new Event('quorvale-refit'));
      };
      endRef.current = end;
      window.addEventListener('mousemove', onMove, true);
      window.addEventListener('mouseup', end, true);
      window.addEventListener('blur', end);
    },
    [side, wrapper, onLive, onCollapse],
  );

  return (
    <div
      data-explorer-resize-handle
      onMouseDown={onMouseDown}
      onDoubleClick={() => {
        useSettingsStore.getState().setExplorerWidth(EXPLORER_WIDTH_DEFAULT);
        window.dispatchEvent(new Event('quorvale-refit'));
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        position: 'absolute',
        top: GUTTER,
        bottom: GUTTER,
        width: 10,
        [side === 'left' ? 'right' : 'left']: -5,
        zIndex: 5,
        cursor: 'col-resize',
        display: 'flex',
        justifyContent: 'center',
      }}
    >
      <div style={{ width: 3, height: '100%', borderRadius: 2, background: 'var(--accent)', opacity: hover || dragging ? 1 : 0, transition: 'opacity 0.15s' }} />
    </div>
  );
}

function useWindowWidth(): number {
  const [w, setW] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setW(window.innerWidth);
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return w;
}

/** What the grid puts beside its cells: the open sidebar with its handle and tab, or the tab alone. */
export function ExplorerGridSide({ wsId }: { wsId: string }) {
  const { t } = useTranslation();
  const side = useSettingsStore((s) => s.explorerSide);
  const stored = useSettingsStore((s) => s.explorerWidth);
  const open = useExplorerStore((s) => s.byWorkspace[wsId]?.sidebarOpen ?? false);
  const [live, setLive] = useState<number | null>(null);
  const windowW = useWindowWidth();
  const wrapper = useRef<HTMLDivElement>(null);
  const toggle = useCallback(() => useExplorerStore.getState().toggleSidebar(wsId), [wsId]);
  const collapse = useCallback(() => useExplorerStore.getState().setSidebarOpen(wsId, false), [wsId]);
  if (!open) {
    return (
      <div data-explorer-closed style={{ position: 'relative', width: 0, flexShrink: 0 }}>
        <ExplorerEdgeTab side={side} open={false} onClick={toggle} tooltip={t('explorer.toggle')} />
      </div>
    );
  }
  const width = Math.max(0, Math.min(windowW * 0.45, live ?? stored));
  return (
    <div
      ref={wrapper}
      data-explorer-wrapper
      style={{ position: 'relative', flexShrink: 0, width, padding: side === 'left' ? `${GUTTER}px 0 ${GUTTER}px ${GUTTER}px` : `${GUTTER}px ${GUTTER}px ${GUTTER}px 0`, boxSizing: 'content-box' }}
    >
      <Suspense fallback={<SidebarPlaceholder width={width} />}>
        <ExplorerSidebar wsId={wsId} width={width} />
      </Suspense>
      <ExplorerResizeHandle side={side} wrapper={wrapper} onLive={setLive} onCollapse={collapse} />
      <ExplorerEdgeTab side={side} open onClick={toggle} tooltip={t('explorer.toggle')} />
    </div>
  );
}

/** The label that follows the pointer during a row drag. */
export function ExplorerDragGhost() {
  const drag = useExplorerDragStore((s) => s.drag);
  const pos = useExplorerDragStore((s) => s.pos);
  if (!drag) return null;
  return createPortal(
    <div
      data-explorer-drag-ghost
      style={{
        position: 'fixed',
        left: pos.x + 12,
        top: pos.y + 10,
        zIndex: 40000,
        pointerEvents: 'none',
        display: 'flex',
        alignItems: 'center',
        gap: 6,
        padding: '3px 8px',
        borderRadius: 6,
        background: 'var(--bg-elevated)',
        boxShadow: '0 4px 14px rgba(0,0,0,0.35)',
        color: 'var(--text-primary)',
      }}
    >
      {drag.isDir ? <FolderIcon size={13} /> : <FileIcon size={13} />}
      <span style={{ fontSize: 12, maxWidth: 260, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{drag.name}</span>
    </div>,
    document.body,
  );
}
