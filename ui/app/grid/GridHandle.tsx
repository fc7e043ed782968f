// The handle between two tracks of the grid: dragging it moves the boundary, a double click
// makes every track of its axis equal again.
import { memo, useCallback, type RefObject } from 'react';
import { handlePosition, HANDLE_SIZE, resizeTracks } from '../gridLayout';

export interface GridHandleProps {
  containerRef: RefObject<HTMLElement | null>;
  axis: 'column' | 'row';
  index: number;
  tracks: readonly number[];
  gap: number;
  padding: number;
  onTracksChange: (tracks: number[]) => void;
  onReset: () => void;
}

export const GridHandle = memo(function GridHandle({ containerRef, axis, index, tracks, gap, padding, onTracksChange, onReset }: GridHandleProps) {
  const column = axis === 'column';
  const cursor = column ? 'col-resize' : 'row-resize';
  const { fraction, offset } = handlePosition(tracks, index, gap, padding);
  const along = `calc(${fraction * 100}% + ${offset}px)`;

  const onMouseDown = useCallback(
    (e: React.MouseEvent) => {
      if (e.button !== 0) return;
      e.preventDefault();
      const body = document.body.style;
      const saved = { cursor: body.cursor, userSelect: body.userSelect };
      body.cursor = cursor;
      body.userSelect = 'none';
      // The drag works on the weights as they were when it started.
      const start = tracks.slice();
      let frame: number | null = null;
      let last: MouseEvent | null = null;
      const compute = () => {
        frame = null;
        const box = containerRef.current?.getBoundingClientRect();
        if (!box || !last) return;
        const size = column ? box.width : box.height;
        const pos = column ? last.clientX - box.left : last.clientY - box.top;
        const next = resizeTracks(start, index, pos, size, gap, padding);
        if (next) {
          start.splice(0, start.length, ...next);
          onTracksChange(next);
        }
      };
      const onMove = (ev: MouseEvent) => {
        last = ev;
        if (frame !== null) cancelAnimationFrame(frame);
        frame = requestAnimationFrame(compute);
      };
      const onUp = () => {
        if (frame !== null) cancelAnimationFrame(frame);
        window.removeEventListener('mousemove', onMove);
        window.removeEventListener('mouseup', onUp);
        body.cursor = saved.cursor;
        body.userSelect = saved.userSelect;
      };
      window.addEventListener('mousemove', onMove);
      window.addEventListener('mouseup', onUp);
    },
    [containerRef, column, cursor, index, tracks, gap, padding, onTracksChange],
  );

  const style: React.CSSProperties = column
    ? { left: along, top: padding, bottom: padding, width: HANDLE_SIZE }
    : { top: along, left: padding, right: padding, height: HANDLE_SIZE };
  return (
    <div
      data-grid-handle={`${axis}-${index}`}
      role="separator"
      aria-orientation={column ? 'vertical' : 'horizontal'}
      onMouseDown={onMouseDown}
      onDoubleClick={onReset}
      style={{ position: 'absolute', zIndex: 5, cursor, ...style }}
    />
  );
});
