// Resize strips along the window's edges: along the top, where the title bar would otherwise take
// every press; along the other edges while the window is not maximised, as the host draws no
// frame around the page to grab.
import { useEffect, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import { isPlainPrimaryPress, windowControls, type ResizeDirection } from './windowControls';

export const RESIZE_BAND = 5;
export const RESIZE_CORNER = 12;

function startResize(e: ReactMouseEvent, direction: ResizeDirection) {
  if (!isPlainPrimaryPress(e)) return;
  e.stopPropagation();
  e.preventDefault();
  windowControls.startResizeDragging(direction).catch((err) => console.error('[titlebar] resize drag failed', err));
}

type Strip = { direction: ResizeDirection; cursor: string; place: CSSProperties };

const along = (edge: 'top' | 'bottom'): CSSProperties => ({ [edge]: 0, height: RESIZE_BAND });
const TOP: Strip[] = [
  { direction: 'NorthWest', cursor: 'nwse-resize', place: { ...along('top'), left: 0, width: RESIZE_CORNER } },
  { direction: 'North', cursor: 'ns-resize', place: { ...along('top'), left: RESIZE_CORNER, right: RESIZE_CORNER } },
  { direction: 'NorthEast', cursor: 'nesw-resize', place: { ...along('top'), right: 0, width: RESIZE_CORNER } },
];
const OTHERS: Strip[] = [
  { direction: 'West', cursor: 'ew-resize', place: { left: 0, width: RESIZE_BAND, top: RESIZE_CORNER, bottom: RESIZE_CORNER } },
  { direction: 'East', cursor: 'ew-resize', place: { right: 0, width: RESIZE_BAND, top: RESIZE_CORNER, bottom: RESIZE_CORNER } },
  { direction: 'SouthWest', cursor: 'nesw-resize', place: { ...along('bottom'), left: 0, width: RESIZE_CORNER } },
  { direction: 'South', cursor: 'ns-resize', place: { ...along('bottom'), left: RESIZE_CORNER, right: RESIZE_CORNER } },
  { direction: 'SouthEast', cursor: 'nwse-resize', place: { ...along('bottom'), right: 0, width: RESIZE_CORNER } },
];

/** Whether the window fills the screen's work area, as a maximised one does: its edges stay the page's. */
function fillsScreen(): boolean {
  return window.outerWidth >= window.screen.availWidth && window.outerHeight >= window.screen.availHeight;
}

export function WindowResizeHandles() {
  const [filled, setFilled] = useState(fillsScreen);
  useEffect(() => {
    const update = () => setFilled(fillsScreen());
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  return (
    <>
      {(filled ? TOP : [...TOP, ...OTHERS]).map(({ direction, cursor, place }) => (
        <div
          key={direction}
          data-resize-handle={direction}
          onMouseDown={(e) => startResize(e, direction)}
          style={{ position: 'fixed', cursor, zIndex: 2147483647, ...place }}
        />
      ))}
    </>
  );
}
