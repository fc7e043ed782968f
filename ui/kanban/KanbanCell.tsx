// The board cell: the workspace folder's kanban.json as four columns, with mouse drags, keyboard
// moves, animated reordering and the card panel.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type MouseEvent as ReactMouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { useAppStore } from '../app/appStore';
import { CloseIcon, PlusIcon } from '../app/icons';
import type { CellComponentProps } from '../app/services';
import { useSettingsStore } from '../app/settingsStore';
import { onFileChange, unwatchFile, watchFile } from '../files/explorerApi';
import { useTranslation } from '../i18n';
import { DEFAULT_KANBAN_COLUMNS, DEFAULT_PRIORITY, PRIORITY_META, boardPath, columnOf, type KanbanCard, type KanbanColumn } from './board';
import { Chip, KanbanCardModal, tint } from './KanbanCardModal';
import { useKanbanStore } from './kanbanStore';

export const DRAG_THRESHOLD = 4;
export const DRAG_EDGE_ZONE = 36;
export const DRAG_SCROLL_STEP = 14;
export const MIN_COLUMN_WIDTH = 150;
export const CARD_MOVE_MS = 160;
export const CARD_MOVE_EASING = 'cubic-bezier(0.2, 0, 0, 1)';
const KANBAN_ACCENT = 'var(--kanban-accent)';
const NO_CARDS: KanbanCard[] = [];

interface DragTarget {
  id: string;
  status: string;
  beforeId: string | null;
  width: number;
  height: number;
}

interface Press {
  x: number;
  y: number;
  id: string;
  offsetX: number;
  offsetY: number;
  width: number;
  height: number;
}

/** The cards of each column in board order, a card of no column in the first. */
export function groupByColumn(cards: readonly KanbanCard[]): Record<string, KanbanCard[]> {
  const out: Record<string, KanbanCard[]> = Object.fromEntries(DEFAULT_KANBAN_COLUMNS.map((c) => [c.id, [] as KanbanCard[]]));
  for (const card of cards) out[columnOf(card.status).id].push(card);
  return out;
}

/** Where Ctrl+arrow moves a card: its new column and the card it goes before; null when it stays. */
export function keyboardMove(columns: Record<string, KanbanCard[]>, id: string, key: string): { status: string; beforeId: string | null } | null {
  const colIndex = DEFAULT_KANBAN_COLUMNS.findIndex((c) => columns[c.id].some((card) => card.id === id));
  if (colIndex < 0) return null;
  const status = DEFAULT_KANBAN_COLUMNS[colIndex].id;
  const list = columns[status];
  const at = list.findIndex((c) => c.id === id);
  switch (key) {
    case 'ArrowUp':
      return at === 0 ? null : { status, beforeId: list[at - 1].id };
    case 'ArrowDown':
      return at === list.length - 1 ? null : { status, beforeId: list[at + 2]?.id ?? null };
    case 'ArrowLeft':
    case 'ArrowRight': {
      const to = colIndex + (key === 'ArrowLeft' ? -1 : 1);
      if (to < 0 || to >= DEFAULT_KANBAN_COLUMNS.length) return null;
      const target = DEFAULT_KANBAN_COLUMNS[to].id;
      return { status: target, beforeId: columns[target][at]?.id ?? null };
    }
    default:
      return null;
  }
}

/** How far a column's list scrolls this frame with the pointer at `y` (negative: up). */
export function edgeScrollStep(top: number, bottom: number, y: number): number {
  if (y > bottom - DRAG_EDGE_ZONE) return Math.min((y - (bottom - DRAG_EDGE_ZONE)) / DRAG_EDGE_ZONE, 1) * DRAG_SCROLL_STEP;
  if (y < top + DRAG_EDGE_ZONE) return -Math.min((top + DRAG_EDGE_ZONE - y) / DRAG_EDGE_ZONE, 1) * DRAG_SCROLL_STEP;
  return 0;
}

const reducedMotion = () => typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;

function CardFace({ card, showPriority }: { card: KanbanCard; showPriority: boolean }) {
  const { t } = useTranslation();
  return (
    <>
      <div style={{ fontWeight: 600, color: 'var(--text-primary)', overflowWrap: 'anywhere' }}>{card.title}</div>
      {card.description ? (
        <div
          style={{
            marginTop: 4,
            fontSize: '0.85rem',
            color: 'var(--text-secondary)',
            display: '-webkit-box',
            WebkitLineClamp: 2,
            WebkitBoxOrient: 'vertical',
            overflow: 'hidden',
            overflowWrap: 'anywhere',
          }}
        >
          {card.description}
        </div>
      ) : null}
      {showPriority ? (
        <div style={{ marginTop: 6 }}>
          <Chip color={PRIORITY_META[card.priority].color}>{t(`kanban.priority.${card.priority}`)}</Chip>
        </div>
      ) : null}
    </>
  );
}

const tileStyle: CSSProperties = {
  padding: '8px 10px',
  borderRadius: 6,
  background: 'var(--bg-elevated)',
  border: '1px solid var(--border)',
  cursor: 'pointer',
  userSelect: 'none',
  flexShrink: 0,
};

interface CardTileProps {
  card: KanbanCard;
  showPriority: boolean;
  onPress: (e: ReactMouseEvent<HTMLDivElement>, card: KanbanCard) => void;
  onOpen: (card: KanbanCard) => void;
  onClick: (card: KanbanCard) => void;
  onMoveKey: (e: KeyboardEvent<HTMLDivElement>, card: KanbanCard) => void;
}

const CardTile = memo(function CardTile({ card, showPriority, onPress, onOpen, onClick, onMoveKey }: CardTileProps) {
  return (
    <div
      className="kanban-card"
      data-card-id={card.id}
      role="button"
      tabIndex={0}
      aria-keyshortcuts="Control+ArrowUp Control+ArrowDown Control+ArrowLeft Control+ArrowRight"
      onMouseDown={(e) => onPress(e, card)}
      onClick={() => onClick(card)}
      onKeyDown={(e) => {
        if ((e.ctrlKey || e.metaKey) && e.key.startsWith('Arrow')) onMoveKey(e, card);
        else if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          onOpen(card);
        }
      }}
      style={tileStyle}
    >
      <CardFace card={card} showPriority={showPriority} />
    </div>
  );
});

function DragGap({ color, height }: { color: string; height: number }) {
  return <div data-kanban-gap style={{ height, flexShrink: 0, boxSizing: 'border-box', borderRadius: 6, border: `1px dashed ${tint(color, 40)}`, background: tint(color, 5) }} />;
}

function KanbanCellView({ cellIndex, isDragging, isDragOver, onTabMouseDown }: CellComponentProps) {
  const { t } = useTranslation();
  const folder = useAppStore((s) => s.workingDirectory);
  const cards = useKanbanStore((s) => s.boards[folder] ?? NO_CARDS);
  const saveError = useKanbanStore((s) => s.saveErrors[folder] ?? null);
  const readError = useKanbanStore((s) => s.readErrors[folder] ?? null);
  const showPriority = useSettingsStore((s) => s.kanbanShowPriority);
  const [hovered, setHovered] = useState(false);
  const [drag, setDrag] = useState<DragTarget | null>(null);
  const [creating, setCreating] = useState<string | null>(null);
  const [viewing, setViewing] = useState<string | null>(null);
  const [preview, setPreview] = useState<{ x: number; y: number } | null>(null);
  const press = useRef<Press | null>(null);
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const frame = useRef(0);
  const dragRef = useRef<DragTarget | null>(null);
  const suppressClick = useRef(false);
  const columnEls = useRef(new Map<string, HTMLElement>());
  const listEls = useRef(new Map<string, HTMLElement>());
  const positions = useRef(new Map<string, { col: string; x: number; y: number }>());
  const refocus = useRef<string | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const readOnly = readError !== null;
  const store = useKanbanStore.getState;

  // The board of the folder, and the triggers that pick up changes made elsewhere.
  useEffect(() => {
    if (!folder) return;
    let gone = false;
    void store()
      .loadBoard(folder)
      .then(() => {
        if (gone) return;
        store().reconcileColumns(folder);
        void store().refreshBoard(folder);
      });
    const refresh = () => void store().refreshBoard(folder);
    const path = boardPath(folder);
    window.addEventListener('focus', refresh);
    document.addEventListener('visibilitychange', refresh);
    const stop = onFileChange((changed) => {
      if (changed === path) refresh();
    });
    void watchFile(path).catch(() => {});
    return () => {
      gone = true;
      window.removeEventListener('focus', refresh);
      document.removeEventListener('visibilitychange', refresh);
      stop();
      void unwatchFile(path).catch(() => {});
    };
  }, [folder, store]);

  const columns = useMemo(() => groupByColumn(cards), [cards]);

  // The columns as drawn: during a drag the card stands in its target column.
  const shown = useMemo(() => {
    if (!drag) return columns;
    const card = cards.find((c) => c.id === drag.id);
    if (!card) return columns;
    const out: Record<string, KanbanCard[]> = {};
    for (const col of DEFAULT_KANBAN_COLUMNS) out[col.id] = columns[col.id].filter((c) => c.id !== drag.id);
    const list = out[drag.status];
    const at = drag.beforeId === null ? -1 : list.findIndex((c) => c.id === drag.beforeId);
    if (at < 0) list.push(card);
    else list.splice(at, 0, card);
    return out;
  }, [columns, cards, drag]);

  // ---- the move animation -------------------------------------------------------------------

  useLayoutEffect(() => {
    const animate = !dragRef.current && !reducedMotion();
    const next = new Map<string, { col: string; x: number; y: number }>();
    const moved: HTMLElement[] = [];
    for (const [colId, list] of listEls.current) {
      const box = list.getBoundingClientRect();
      const originX = box.left - list.scrollLeft;
      const originY = box.top - list.scrollTop;
      for (const el of list.querySelectorAll<HTMLElement>('.kanban-card')) {
        const id = el.dataset.cardId!;
        el.style.transition = '';
        el.style.transform = '';
        const r = el.getBoundingClientRect();
        const pos = { col: colId, x: r.left - originX, y: r.top - originY };
        next.set(id, pos);
        const before = positions.current.get(id);
        if (!animate || !before) continue;
        // A card from another column starts where it stood there.
        let dx = before.x - pos.x;
        let dy = before.y - pos.y;
        if (before.col !== colId) {
          const old = listEls.current.get(before.col);
          if (!old) continue;
          const ob = old.getBoundingClientRect();
          dx = ob.left - old.scrollLeft + before.x - r.left;
          dy = ob.top - old.scrollTop + before.y - r.top;
        }
        if (Math.abs(dx) < 1 && Math.abs(dy) < 1) continue;
        el.style.transform = `translate(${dx}px, ${dy}px)`;
        moved.push(el);
      }
    }
    positions.current = next;
    if (moved.length === 0) return;
    const raf = requestAnimationFrame(() => {
      for (const el of moved) {
        el.style.transition = `transform ${CARD_MOVE_MS}ms ${CARD_MOVE_EASING}`;
        el.style.transform = '';
      }
    });
    return () => cancelAnimationFrame(raf);
  });

  // A card moved from the keyboard takes the focus again and is scrolled into its column's view.
  useLayoutEffect(() => {
    const id = refocus.current;
    if (!id) return;
    refocus.current = null;
    // Looked up in this cell: other workspaces' grids stay mounted, with cells at the same places.
    const el = root.current?.querySelector<HTMLElement>(`[data-card-id="${CSS.escape(id)}"]`);
    if (!el) return;
    el.focus({ preventScroll: true });
    const list = el.closest<HTMLElement>('[data-kanban-list]');
    if (!list) return;
    const lb = list.getBoundingClientRect();
    const eb = el.getBoundingClientRect();
    if (eb.top < lb.top) list.scrollTop -= lb.top - eb.top + 4;
    else if (eb.bottom > lb.bottom) list.scrollTop += eb.bottom - lb.bottom + 4;
  });

  // ---- mouse drags --------------------------------------------------------------------------

  const endDrag = useCallback(
    (commit: boolean) => {
      cancelAnimationFrame(frame.current);
      frame.current = 0;
      const target = dragRef.current;
      if (target) {
        if (commit) store().moveCard(folder, target.id, target.status, target.beforeId);
        suppressClick.current = true;
      }
      press.current = null;
      pointer.current = null;
      dragRef.current = null;
      setDrag(null);
      setPreview(null);
    },
    [folder, store],
  );

  // Places the preview and finds the target under the pointer.
  const locate = useCallback(() => {
    const p = press.current;
    const at = pointer.current;
    if (!p || !at) return;
    setPreview({ x: at.x - p.offsetX, y: at.y - p.offsetY });
    const col = DEFAULT_KANBAN_COLUMNS.find((c) => {
      const r = columnEls.current.get(c.id)?.getBoundingClientRect();
      return r && at.x >= r.left && at.x <= r.right && at.y >= r.top && at.y <= r.bottom;
    });
    if (col) {
      const list = listEls.current.get(col.id);
      if (list) {
        const lb = list.getBoundingClientRect();
        const step = edgeScrollStep(lb.top, lb.bottom, at.y);
        if (step !== 0) list.scrollTop += step;
      }
      let beforeId: string | null = null;
      for (const el of list?.querySelectorAll<HTMLElement>('.kanban-card') ?? []) {
        if (el.dataset.cardId === p.id) continue;
        const r = el.getBoundingClientRect();
        if (r.top + r.height / 2 > at.y) {
          beforeId = el.dataset.cardId!;
          break;
        }
      }
      const prev = dragRef.current;
      if (!prev || prev.status !== col.id || prev.beforeId !== beforeId) {
        const next = { id: p.id, status: col.id, beforeId, width: p.width, height: p.height };
        dragRef.current = next;
        setDrag(next);
      }
    }
  }, []);

  const update = useCallback(() => {
    frame.current = 0;
    locate();
    // While a target exists the frame repeats, so a pointer resting in an edge band keeps scrolling.
    if (dragRef.current) frame.current = requestAnimationFrame(update);
  }, [locate]);

  useEffect(() => {
    const onMove = (e: MouseEvent) => {
      const p = press.current;
      if (!p) return;
      if ((e.buttons & 1) === 0) {
        endDrag(true);
        return;
      }
      if (!dragRef.current && Math.abs(e.clientX - p.x) < DRAG_THRESHOLD && Math.abs(e.clientY - p.y) < DRAG_THRESHOLD) return;
      pointer.current = { x: e.clientX, y: e.clientY };
      if (!frame.current) frame.current = requestAnimationFrame(update);
    };
    // The drop goes where the button is let go, also when no frame has shown that place yet.
    const onUp = (e: MouseEvent) => {
      if (!press.current) return;
      if (pointer.current) {
        pointer.current = { x: e.clientX, y: e.clientY };
        locate();
      }
      endDrag(true);
    };
    const onBlur = () => {
      if (press.current) endDrag(false);
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape' || !dragRef.current) return;
      e.preventDefault();
      e.stopPropagation();
      endDrag(false);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    window.addEventListener('blur', onBlur);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('keydown', onKey, true);
      cancelAnimationFrame(frame.current);
    };
  }, [endDrag, update, locate]);

  const onPress = useCallback(
    (e: ReactMouseEvent<HTMLDivElement>, card: KanbanCard) => {
      suppressClick.current = false;
      if (e.button !== 0 || readOnly || (e.target as Element).closest('button, input, textarea')) return;
      e.stopPropagation();
      // A drag never selects text or starts the page's own drag; the tile still takes the focus.
      e.preventDefault();
      e.currentTarget.focus({ preventScroll: true });
      const r = e.currentTarget.getBoundingClientRect();
      press.current = { x: e.clientX, y: e.clientY, id: card.id, offsetX: e.clientX - r.left, offsetY: e.clientY - r.top, width: r.width, height: r.height };
    },
    [readOnly],
  );

  const onOpen = useCallback((card: KanbanCard) => setViewing(card.id), []);
  const onClick = useCallback((card: KanbanCard) => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    setViewing(card.id);
  }, []);

  const onMoveKey = useCallback(
    (e: KeyboardEvent<HTMLDivElement>, card: KanbanCard) => {
      e.preventDefault();
      e.stopPropagation();
      if (readOnly) return;
      const move = keyboardMove(columns, card.id, e.key);
      if (!move) return;
      refocus.current = card.id;
      store().moveCard(folder, card.id, move.status, move.beforeId);
    },
    [columns, folder, readOnly, store],
  );

  // ---- the panel ------------------------------------------------------------------------------

  const viewed = viewing ? cards.find((c) => c.id === viewing) : undefined;
  useEffect(() => {
    if (viewing && !viewed) setViewing(null);
  }, [viewing, viewed]);

  let modal = null;
  if (creating) {
    const col = columnOf(creating);
    modal = (
      <KanbanCardModal
        key={`new-${creating}`}
        create
        card={{ id: '', title: '', description: '', priority: DEFAULT_PRIORITY, status: creating }}
        columnLabel={col.label}
        columnColor={col.color}
        onClose={() => setCreating(null)}
        onSave={(fields) => store().addCard(folder, creating, fields)}
      />
    );
  } else if (viewed) {
    const col = columnOf(viewed.status);
    modal = (
      <KanbanCardModal
        key={viewed.id}
        card={viewed}
        columnLabel={col.label}
        columnColor={col.color}
        readOnly={readOnly}
        onClose={() => setViewing(null)}
        onSave={(fields) => store().updateCard(folder, viewed.id, fields)}
        onDelete={() => {
          store().deleteCard(folder, viewed.id);
          setViewing(null);
        }}
      />
    );
  }

  const draggedCard = drag ? cards.find((c) => c.id === drag.id) : undefined;
  const count = cards.length;

  return (
    <div
      ref={root}
      data-kanban-cell={cellIndex}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      style={{
        position: 'relative',
        height: '100%',
        display: 'flex',
        flexDirection: 'column',
        boxSizing: 'border-box',
        background: 'var(--bg-base)',
        border: `1px solid ${tint(KANBAN_ACCENT, hovered ? 80 : 50)}`,
        borderRadius: 4,
        boxShadow: hovered ? `0 0 12px ${tint(KANBAN_ACCENT, 25)}` : undefined,
        outline: isDragOver ? `1px solid ${KANBAN_ACCENT}` : undefined,
        opacity: isDragging ? 0.45 : 1,
        overflow: 'hidden',
        userSelect: 'none',
      }}
    >
      <div
        data-kanban-header
        onMouseDown={(e) => {
          if (e.button === 0) onTabMouseDown(cellIndex);
        }}
        style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '6px 8px', flexShrink: 0, cursor: 'grab' }}
      >
        <span
          onMouseDown={(e) => e.stopPropagation()}
          style={{ display: 'inline-flex', alignItems: 'center', gap: 6, padding: '2px 4px 2px 8px', borderRadius: 4, background: tint(KANBAN_ACCENT, 14), cursor: 'default' }}
        >
          <span style={{ color: KANBAN_ACCENT, fontWeight: 700, fontSize: '0.8rem', letterSpacing: '0.04em' }}>kanban</span>
          <CloseButton title={t('kanban.closeBoard')} onClick={() => void useAppStore.getState().closeAgent(cellIndex)} />
        </span>
        <span style={{ flex: 1 }} />
        {readError ? (
          <span data-kanban-readonly title={t('kanban.readOnlyDetail', { error: readError })} style={badge('#ecc94b')}>
            {t('kanban.readOnly')}
          </span>
        ) : null}
        {saveError ? (
          <span data-kanban-save-failed title={t('kanban.saveFailedDetail', { error: saveError })} style={badge('#f56565')}>
            {t('kanban.saveFailed')}
          </span>
        ) : null}
        <span data-kanban-count style={badge('var(--text-secondary)')}>
          {t(count === 1 ? 'kanban.taskCount.one' : 'kanban.taskCount.other', { count })}
        </span>
      </div>
      <div style={{ flex: 1, minHeight: 0, display: 'flex', gap: 8, padding: '0 8px 8px', overflowX: 'auto' }}>
        {DEFAULT_KANBAN_COLUMNS.map((col) => (
          <Column
            key={col.id}
            col={col}
            cards={shown[col.id]}
            dragId={drag?.id ?? null}
            isTarget={drag?.status === col.id}
            dragHeight={drag?.height ?? 0}
            showPriority={showPriority}
            readOnly={readOnly}
            columnRef={(el) => (el ? columnEls.current.set(col.id, el) : columnEls.current.delete(col.id))}
            listRef={(el) => (el ? listEls.current.set(col.id, el) : listEls.current.delete(col.id))}
            onAdd={() => setCreating(col.id)}
            tile={{ onPress, onOpen, onClick, onMoveKey }}
          />
        ))}
      </div>
      {modal}
      {drag && draggedCard && preview
        ? createPortal(
            <div
              data-kanban-preview
              style={{
                position: 'fixed',
                left: preview.x,
                top: preview.y,
                width: drag.width,
                zIndex: 2000,
                pointerEvents: 'none',
                boxSizing: 'border-box',
                ...tileStyle,
                background: 'var(--bg-overlay)',
                border: '1px solid var(--border-strong, var(--border))',
                boxShadow: '0 12px 32px rgba(0,0,0,0.45)',
              }}
            >
              <CardFace card={draggedCard} showPriority={showPriority} />
            </div>,
            document.body,
          )
        : null}
    </div>
  );
}

const badge = (color: string): CSSProperties => ({
  fontSize: '0.75rem',
  fontWeight: 600,
  padding: '2px 8px',
  borderRadius: 10,
  color,
  background: tint(color, 14),
  whiteSpace: 'nowrap',
});

function CloseButton({ title, onClick }: { title: string; onClick: () => void }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      data-kanban-close
      title={title}
      aria-label={title}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: 14,
        height: 14,
        padding: 0,
        border: 'none',
        borderRadius: 3,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: hover ? '#c42b1c' : 'transparent',
        color: hover ? '#fff' : 'var(--text-secondary)',
        cursor: 'pointer',
      }}
    >
      <CloseIcon size={9} />
    </button>
  );
}

interface ColumnProps {
  col: KanbanColumn;
  cards: KanbanCard[];
  dragId: string | null;
  isTarget: boolean;
  dragHeight: number;
  showPriority: boolean;
  readOnly: boolean;
  columnRef: (el: HTMLElement | null) => void;
  listRef: (el: HTMLElement | null) => void;
  onAdd: () => void;
  tile: Omit<CardTileProps, 'card' | 'showPriority'>;
}

function Column({ col, cards, dragId, isTarget, dragHeight, showPriority, readOnly, columnRef, listRef, onAdd, tile }: ColumnProps) {
  const { t } = useTranslation();
  const visible = cards.filter((c) => c.id !== dragId).length;
  return (
    <div
      ref={columnRef}
      role="group"
      aria-label={col.label}
      data-kanban-column={col.id}
      style={{ flex: '1 1 0', minWidth: MIN_COLUMN_WIDTH, display: 'flex', flexDirection: 'column', minHeight: 0, borderRadius: 6, background: tint(col.color, 5) }}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 6, padding: '6px 6px 6px 8px', flexShrink: 0 }}>
        <Chip color={col.color}>{col.label}</Chip>
        <span style={{ fontSize: '0.8rem', color: 'var(--text-muted)' }}>{visible}</span>
        <span style={{ flex: 1 }} />
        {readOnly ? null : (
          <button
            type="button"
            data-kanban-add={col.id}
            title={t('kanban.addToColumn', { column: col.label })}
            aria-label={t('kanban.addToColumn', { column: col.label })}
            onClick={onAdd}
            style={{ width: 20, height: 20, padding: 0, border: 'none', borderRadius: 4, display: 'inline-flex', alignItems: 'center', justifyContent: 'center', background: 'transparent', color: col.color, cursor: 'pointer' }}
          >
            <PlusIcon size={12} />
          </button>
        )}
      </div>
      <div ref={listRef} data-kanban-list={col.id} style={{ flex: 1, minHeight: 0, overflowY: 'auto', display: 'flex', flexDirection: 'column', gap: 5, padding: '0 6px 6px' }}>
        {cards.length === 0 && !isTarget && !readOnly ? (
          <button
            type="button"
            data-kanban-add-task={col.id}
            onClick={onAdd}
            style={{ padding: '10px 8px', borderRadius: 6, border: `1px dashed ${tint(col.color, 40)}`, background: 'transparent', color: 'var(--text-muted)', font: 'inherit', cursor: 'pointer' }}
          >
            {t('kanban.addTask')}
          </button>
        ) : null}
        {cards.map((card) => (card.id === dragId ? <DragGap key={card.id} color={col.color} height={dragHeight} /> : <CardTile key={card.id} card={card} showPriority={showPriority} {...tile} />))}
      </div>
    </div>
  );
}

export default memo(KanbanCellView);
