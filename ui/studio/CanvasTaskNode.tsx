// A task list on the canvas: a checklist with a progress strip and a "done / total" count, every
// inner measure scaled with the list's width.
import { memo, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from '../i18n';
import { CheckIcon, CloseIcon, PlusIcon, TaskCheckIcon } from '../app/icons';
import { useAppStore } from '../app/appStore';
import { SELECTED_RING } from './CanvasNode';
import { ResizeHandles } from './ResizeHandles';
import { useItemGestures, type GroupDrag } from './useItemGestures';
import type { Box, ResizeDir } from './gestures';
import type { StudioTaskItem, StudioTaskList } from './types';

export const BASE_WIDTH = 240;
export const TASK_MIN_W = 160;
const TASK_DIRS: readonly ResizeDir[] = ['l', 'r', 'tl', 'tr', 'bl', 'br'];

/** The list's inner measures at its width: base × max(0.5, width / 240), rounded, with their floors. */
export function taskMetrics(width: number) {
  const s = Math.max(0.5, width / BASE_WIDTH);
  const m = (base: number, floor = 0) => Math.max(floor, Math.round(base * s));
  const rem = (base: number) => `${Math.round(base * s * 1000) / 1000}rem`;
  return {
    scale: s,
    strip: m(3, 2),
    header: m(26),
    headerPad: m(6),
    row: m(34),
    rowGap: m(4),
    outerPad: m(6),
    rowPad: m(10),
    rowGapInner: m(8),
    check: m(14),
    checkRadius: m(3),
    checkBorder: Math.max(1, Math.round(1.5 * s)),
    headerClose: m(16),
    rowClose: m(14),
    closeIcon: m(7, 10),
    checkMark: m(8, 10),
    headerIcon: m(10),
    addHeight: m(30),
    addTop: m(4),
    addPad: m(6),
    plusIcon: m(10, 12),
    radius: m(10),
    rowRadius: m(6),
    itemText: rem(0.8),
    countText: rem(0.72),
  };
}

/** Width-only resizing: the right side or the left side moves, vertical motion is ignored. */
export function resizeTaskList(start: Box, dir: ResizeDir, dx: number): Box {
  if (dir.includes('r')) return { ...start, width: Math.max(TASK_MIN_W, start.width + dx) };
  if (dir.includes('l')) {
    const width = Math.max(TASK_MIN_W, start.width - dx);
    return { ...start, width, x: start.x + (start.width - width) };
  }
  return start;
}

function ItemRow({ list, item, metrics, register }: { list: StudioTaskList; item: StudioTaskItem; metrics: ReturnType<typeof taskMetrics>; register: (id: string, el: HTMLInputElement | null) => void }) {
  const { t } = useTranslation();
  const app = useAppStore.getState;
  const k = metrics;
  return (
    <div
      data-task-item={item.id}
      data-done={item.done || undefined}
      onMouseDown={(e) => e.stopPropagation()}
      style={{
        height: k.row,
        boxSizing: 'border-box',
        display: 'flex',
        alignItems: 'center',
        gap: k.rowGapInner,
        padding: `0 ${k.rowPad}px`,
        background: 'var(--bg-elevated)',
        border: '1px solid var(--border)',
        borderRadius: k.rowRadius,
      }}
    >
      <button
        type="button"
        data-task-check
        title={t(item.done ? 'canvas.task.markIncomplete' : 'canvas.task.markComplete')}
        aria-label={t(item.done ? 'canvas.task.markIncomplete' : 'canvas.task.markComplete')}
        onClick={() => app().updateTaskItem(list.id, item.id, { done: !item.done })}
        style={{
          width: k.check,
          height: k.check,
          flexShrink: 0,
          padding: 0,
          boxSizing: 'border-box',
          display: 'inline-flex',
          alignItems: 'center',
          justifyContent: 'center',
          borderRadius: k.checkRadius,
          border: item.done ? 'none' : `${k.checkBorder}px solid var(--text-muted)`,
          background: item.done ? 'var(--accent)' : 'transparent',
          color: 'var(--bg-base)',
          cursor: 'pointer',
        }}
      >
        {item.done && <CheckIcon size={k.checkMark} />}
      </button>
      <input
        ref={(el) => register(item.id, el)}
        data-task-text
        value={item.text}
        placeholder={t('canvas.task.placeholder')}
        onChange={(e) => app().updateTaskItem(list.id, item.id, { text: e.target.value })}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            addAndFocus(list.id);
          } else if (e.key === 'Backspace' && item.text === '') {
            e.preventDefault();
            app().removeTaskItem(list.id, item.id);
          }
        }}
        style={{
          flex: 1,
          minWidth: 0,
          border: 'none',
          outline: 'none',
          background: 'transparent',
          font: 'inherit',
          fontSize: k.itemText,
          color: item.done ? 'var(--text-muted)' : 'var(--text-primary)',
          opacity: item.done ? 0.5 : 1,
          textDecoration: item.done ? 'line-through' : 'none',
        }}
      />
      <button
        type="button"
        data-task-remove
        title={t('canvas.task.deleteItem')}
        aria-label={t('canvas.task.deleteItem')}
        onClick={() => app().removeTaskItem(list.id, item.id)}
        style={{
          width: k.rowClose,
          height: k.rowClose,
          flexShrink: 0,
          padding: 0,
          display: 'inline-flex',
          alignItems: 'center',
          justifyContent: 'center',
          border: 'none',
          background: 'transparent',
          color: 'var(--text-secondary)',
          opacity: 0.35,
          cursor: 'pointer',
        }}
      >
        <CloseIcon size={k.closeIcon} />
      </button>
    </div>
  );
}

// The text fields of every shown list, by item id, so that a new item can be focused.
const fields = new Map<string, HTMLInputElement>();

/** Appends an item and, on the next frame, focuses the first field whose item is new. */
function addAndFocus(listId: string): void {
  const app = useAppStore.getState;
  const before = new Set(app().studioTaskLists.find((l) => l.id === listId)?.items.map((i) => i.id) ?? []);
  app().addTaskItem(listId);
  requestAnimationFrame(() => {
    const items = app().studioTaskLists.find((l) => l.id === listId)?.items ?? [];
    const fresh = items.find((i) => !before.has(i.id) && fields.has(i.id));
    if (fresh) fields.get(fresh.id)!.focus();
  });
}

export const CanvasTaskNode = memo(function CanvasTaskNode({ list, zoom, isSelected, groupDrag }: { list: StudioTaskList; zoom: number; isSelected: boolean; groupDrag: GroupDrag }) {
  const { t } = useTranslation();
  const app = useAppStore.getState;
  const [addHover, setAddHover] = useState(false);
  const focused = useRef(false);
  const k = taskMetrics(list.width);
  const { dragging, startDrag, startResize } = useItemGestures({
    kind: 'task',
    record: list,
    zoom,
    isSelected,
    groupDrag,
    update: (patch) => app().updateStudioTaskList(list.id, patch),
    minWidth: TASK_MIN_W,
    minHeight: 0,
    resize: (start, dir, dx) => resizeTaskList(start, dir, dx),
  });
  const register = (id: string, el: HTMLInputElement | null) => {
    if (el) fields.set(id, el);
    else fields.delete(id);
  };

  // The first item takes the focus once each time the list is shown.
  useLayoutEffect(() => {
    if (focused.current) return;
    const first = list.items[0];
    const el = first && fields.get(first.id);
    if (el) {
      el.focus();
      focused.current = true;
    }
  });

  // An empty row waiting for its text is no task yet: it counts once it has text or is ticked.
  const tasks = list.items.filter((i) => i.done || i.text.trim() !== '');
  const done = tasks.filter((i) => i.done).length;
  const total = tasks.length;
  return (
    <div
      data-canvas-node
      data-studio-task-id={list.id}
      data-selected={isSelected || undefined}
      onMouseDown={() => app().bringStudioTaskListToFront(list.id)}
      style={{
        position: 'absolute',
        left: list.x,
        top: list.y,
        width: list.width,
        zIndex: list.zIndex,
        boxSizing: 'border-box',
        display: 'flex',
        flexDirection: 'column',
        background: 'var(--bg-surface)',
        border: `1px solid ${isSelected ? 'rgba(255,255,255,0.3)' : 'var(--border)'}`,
        borderRadius: k.radius,
        overflow: 'visible',
        boxShadow: isSelected ? SELECTED_RING : dragging ? '0 8px 28px rgba(0,0,0,0.45)' : '0 2px 12px rgba(0,0,0,0.25)',
      }}
    >
      <div data-task-progress style={{ height: k.strip, background: 'var(--bg-overlay)', borderRadius: `${k.radius}px ${k.radius}px 0 0`, overflow: 'hidden' }}>
        <div data-task-fill style={{ height: '100%', width: total > 0 ? `${(done / total) * 100}%` : 0, background: 'var(--accent)', transition: 'width 0.25s' }} />
      </div>
      <div
        data-task-header
        onMouseDown={(e) => {
          if (e.button !== 0 || (e.target instanceof Element && e.target.closest('button, input'))) return;
          e.preventDefault();
          e.stopPropagation();
          app().bringStudioTaskListToFront(list.id);
          startDrag(e);
        }}
        style={{
          height: k.header,
          boxSizing: 'border-box',
          display: 'flex',
          alignItems: 'center',
          gap: k.headerPad,
          padding: `0 ${k.headerPad}px`,
          background: 'var(--bg-elevated)',
          borderBottom: '1px solid var(--border)',
          cursor: dragging ? 'grabbing' : 'grab',
          userSelect: 'none',
        }}
      >
        <TaskCheckIcon size={k.headerIcon} style={{ color: 'var(--accent)', flexShrink: 0 }} />
        <span data-task-count style={{ flex: 1, fontSize: k.countText, fontWeight: 600, color: 'var(--text-muted)' }}>{`${done} / ${total}`}</span>
        <button
          type="button"
          data-close
          title={t('canvas.task.deleteList')}
          aria-label={t('canvas.task.deleteList')}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={() => app().removeStudioTaskList(list.id)}
          style={{
            width: k.headerClose,
            height: k.headerClose,
            padding: 0,
            display: 'inline-flex',
            alignItems: 'center',
            justifyContent: 'center',
            border: 'none',
            background: 'transparent',
            color: 'var(--text-secondary)',
            opacity: 0.5,
            cursor: 'pointer',
          }}
        >
          <CloseIcon size={k.closeIcon} />
        </button>
      </div>
      <div style={{ display: 'flex', flexDirection: 'column', gap: k.rowGap, padding: `${k.outerPad}px ${k.outerPad}px 0` }}>
        {list.items.map((item) => (
          <ItemRow key={item.id} list={list} item={item} metrics={k} register={register} />
        ))}
      </div>
      <div onMouseDown={(e) => e.stopPropagation()} style={{ padding: `${k.addTop}px ${k.addPad}px ${k.addPad}px` }}>
        <button
          type="button"
          data-task-add
          title={t('canvas.task.addItem')}
          aria-label={t('canvas.task.addItem')}
          onClick={() => addAndFocus(list.id)}
          onMouseEnter={() => setAddHover(true)}
          onMouseLeave={() => setAddHover(false)}
          style={{
            width: '100%',
            height: k.addHeight,
            display: 'inline-flex',
            alignItems: 'center',
            justifyContent: 'center',
            borderRadius: k.rowRadius,
            border: `1px solid ${addHover ? 'color-mix(in srgb, var(--accent) 25%, transparent)' : 'transparent'}`,
            background: addHover ? 'var(--bg-overlay)' : 'transparent',
            color: addHover ? 'var(--accent)' : 'var(--text-muted)',
            cursor: 'pointer',
          }}
        >
          <PlusIcon size={k.plusIcon} />
        </button>
      </div>
      <ResizeHandles dirs={TASK_DIRS} onStart={startResize} />
    </div>
  );
});
