// Resize strips along the window's top edge, where the title bar would otherwise take every press.
import type { CSSProperties, MouseEvent as ReactMouseEvent } from 'react';
import { isPlainPrimaryPress, windowControls, type ResizeDirection } from './windowControls';

export const RESIZE_BAND = 5;
export const RESIZE_CORNER = 12;

function startResize(e: ReactMouseEvent, direction: ResizeDirection) {
  if (!isPlainPrimaryPress(e)) return;
  e.stopPropagation();
  e.preventDefault();
  windowControls.startResizeDragging(direction).catch((err) => console.error('[titlebar] resize drag failed', err));
}

const STRIPS: { direction: ResizeDirection; cursor: string; place: CSSProperties }[] = [
  { direction: 'NorthWest', cursor: 'nwse-resize', place: { left: 0, width: RESIZE_CORNER } },
  { direction: 'North', cursor: 'ns-resize', place: { left: RESIZE_CORNER, right: RESIZE_CORNER } },
  { direction: 'NorthEast', cursor: 'nesw-resize', place: { right: 0, width: RESIZE_CORNER } },
];

export function TopResizeHandles() {
  return (
    <>
      {STRIPS.map(({ direction, cursor, place }) => (
        <div
          key={direction}
          data-resize-handle={direction}
          onMouseDown={(e) => startResize(e, direction)}
          style={{ position: 'fixed', top: 0, height: RESIZE_BAND, cursor, zIndex: 2147483647, ...place }}
        />
      ))}
    </>
  );
}
