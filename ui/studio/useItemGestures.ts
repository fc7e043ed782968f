// Dragging by the header and resizing by the handles, as every canvas item does them: pointer
// movement divided by the zoom, a selected item dragging the rest of the selection with it.
import { useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { SelectionKind } from './canvasMath';
import { resizeBox, throttledRefit, trackPointer, type Box, type ResizeDir } from './gestures';

/** The screen's handle for moving a whole selection with the item being dragged. */
export interface GroupDrag {
  onStart(kind: SelectionKind, id: string): void;
  onMove(dx: number, dy: number): void;
  onEnd(): void;
}

export interface ItemGestureOptions {
  kind: SelectionKind;
  record: Box & { id: string };
  zoom: number;
  isSelected: boolean;
  groupDrag: GroupDrag;
  update: (patch: Partial<Box>) => void;
  minWidth: number;
  minHeight: number;
  /** Terminals inside re-measure while the item is resized. */
  refit?: boolean;
  /** A resize rule of the item's own (pictures keep their ratio); the plain rule otherwise. */
  resize?: (start: Box, dir: ResizeDir, dx: number, dy: number) => Box;
}

export function useItemGestures(options: ItemGestureOptions) {
  const [dragging, setDragging] = useState(false);
  const [resizing, setResizing] = useState(false);
  const ref = useRef(options);
  ref.current = options;

  const startDrag = (e: ReactMouseEvent) => {
    const o = ref.current;
    const { x: x0, y: y0, id } = o.record;
    const zoom = o.zoom;
    const selected = o.isSelected;
    setDragging(true);
    if (selected) o.groupDrag.onStart(o.kind, id);
    trackPointer(
      e,
      (dx, dy) => {
        const cx = dx / zoom;
        const cy = dy / zoom;
        ref.current.update({ x: x0 + cx, y: y0 + cy });
        if (selected) ref.current.groupDrag.onMove(cx, cy);
      },
      () => {
        setDragging(false);
        if (selected) ref.current.groupDrag.onEnd();
      },
    );
  };

  const startResize = (dir: ResizeDir, e: ReactMouseEvent) => {
    const o = ref.current;
    const start: Box = { x: o.record.x, y: o.record.y, width: o.record.width, height: o.record.height };
    const zoom = o.zoom;
    const refit = o.refit ? throttledRefit() : null;
    setResizing(true);
    trackPointer(
      e,
      (dx, dy) => {
        const cur = ref.current;
        const box = cur.resize ? cur.resize(start, dir, dx / zoom, dy / zoom) : resizeBox(start, dir, dx / zoom, dy / zoom, cur.minWidth, cur.minHeight);
        cur.update(box);
        refit?.tick();
      },
      () => {
        setResizing(false);
        refit?.flush();
      },
    );
  };

  return { dragging, resizing, startDrag, startResize };
}
