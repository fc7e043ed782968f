// Dragging an explorer row onto a terminal cell, which receives the entry's path as pasted
// text. The drag starts after 5 px of movement, so a shorter press stays a click.
import { useCallback } from 'react';
import { create } from 'zustand';
import { useAppStore, type GridCell } from '../app/appStore';
import { formatDroppedPaths, wrapPasteForSession, writePty } from '../terminal/ptyBridge';

export interface ExplorerDragPayload {
  root: string;
  rel: string;
  name: string;
  isDir: boolean;
}

interface Point {
  x: number;
  y: number;
}

interface ExplorerDragState {
  drag: ExplorerDragPayload | null;
  pos: Point;
  overCellIndex: number | null;
  startDrag(payload: ExplorerDragPayload, pos: Point): void;
  moveDrag(pos: Point): void;
  setOverCell(cellIndex: number | null): void;
  endDrag(): void;
}

export const useExplorerDragStore = create<ExplorerDragState>()((set) => ({
  drag: null,
  pos: { x: 0, y: 0 },
  overCellIndex: null,
  startDrag: (drag, pos) => set({ drag, pos, overCellIndex: null }),
  moveDrag: (pos) => set({ pos }),
  setOverCell: (overCellIndex) => set((s) => (s.overCellIndex === overCellIndex ? s : { overCellIndex })),
  endDrag: () => set({ drag: null, overCellIndex: null }),
}));

export const DRAG_THRESHOLD_PX = 5;

/** Whether a press that moved by (dx, dy) has become a drag. */
export function passesDragThreshold(dx: number, dy: number): boolean {
  return Math.abs(dx) >= DRAG_THRESHOLD_PX || Math.abs(dy) >= DRAG_THRESHOLD_PX;
}

/** True while a row drag is over that cell. */
export function useIsFileDropTarget(cellIndex: number): boolean {
  return useExplorerDragStore((s) => s.drag !== null && s.overCellIndex === cellIndex);
}

/** Only terminal and agent cells take dropped paths. */
export function cellAcceptsFileDrop(cell: GridCell): boolean {
  return cell.preset.type === undefined;
}

export function absolutePathOf(root: string, rel: string): string {
  const base = root.replace(/\/+$/, '');
  return rel === '' ? base || '/' : `${base}/${rel}`;
}

/** Delivers a finished drag to the cell under the pointer: its path typed, not submitted. */
export function completeDrag(): void {
  const { drag, overCellIndex } = useExplorerDragStore.getState();
  if (!drag || overCellIndex === null) return;
  const app = useAppStore.getState();
  const cell = app.cells.find((c) => c.cellIndex === overCellIndex);
  const sessionId = app.sessions[overCellIndex];
  if (!cell || sessionId === undefined || !cellAcceptsFileDrop(cell)) return;
  const text = wrapPasteForSession(sessionId, formatDroppedPaths([absolutePathOf(drag.root, drag.rel)]));
  void writePty(sessionId, text).catch(() => {});
  app.setFocusCellIndex(overCellIndex);
}

/** The mouse-down handler of a row: a primary press starts watching for a drag. */
export function useExplorerRowDrag(root: string): (e: React.MouseEvent, payload: Omit<ExplorerDragPayload, 'root'>) => void {
  return useCallback(
    (e, payload) => {
      if (e.button !== 0 || root === '') return;
      // No text selection from the press: a later press on selected text would start the web
      // view's own drag, which takes the pointer and never lets this one end.
      e.preventDefault();
      const start = { x: e.clientX, y: e.clientY };
      let active = false;
      const body = document.body.style;
      let saved = { cursor: '', userSelect: '' };
      const finish = (deliver: boolean) => {
        window.removeEventListener('mousemove', onMove, true);
        window.removeEventListener('mouseup', onUp, true);
        window.removeEventListener('keydown', onKey, true);
        window.removeEventListener('blur', onBlur);
        if (!active) return;
        body.cursor = saved.cursor;
        body.userSelect = saved.userSelect;
        if (deliver) completeDrag();
        useExplorerDragStore.getState().endDrag();
        // The click that follows the release must not open what lies under the pointer.
        const swallow = (ev: MouseEvent) => {
          ev.stopPropagation();
          ev.preventDefault();
        };
        window.addEventListener('click', swallow, true);
        setTimeout(() => window.removeEventListener('click', swallow, true), 0);
      };
      const onMove = (ev: MouseEvent) => {
        const pos = { x: ev.clientX, y: ev.clientY };
        if (!active) {
          if (!passesDragThreshold(pos.x - start.x, pos.y - start.y)) return;
          active = true;
          saved = { cursor: body.cursor, userSelect: body.userSelect };
          body.cursor = 'grabbing';
          body.userSelect = 'none';
          useExplorerDragStore.getState().startDrag({ root, ...payload }, pos);
          // A fast move can reach a cell within one frame, before the drag began: its enter
          // event went by unseen, so the cell under the pointer is taken from the page.
          const slot = ev.target instanceof Element ? ev.target.closest('[data-cell-slot]') : null;
          if (slot) useExplorerDragStore.getState().setOverCell(Number(slot.getAttribute('data-cell-slot')));
          return;
        }
        useExplorerDragStore.getState().moveDrag(pos);
      };
      const onUp = () => finish(true);
      const onKey = (ev: KeyboardEvent) => {
        if (ev.key !== 'Escape') return;
        if (active) {
          ev.stopPropagation();
          ev.preventDefault();
        }
        finish(false);
      };
      const onBlur = () => finish(false);
      window.addEventListener('mousemove', onMove, true);
      window.addEventListener('mouseup', onUp, true);
      window.addEventListener('keydown', onKey, true);
      window.addEventListener('blur', onBlur);
    },
    [root],
  );
}
