// Resize strips along the window's edges: along the top, where the title bar would otherwise take
// every press; along the other edges while the window is not maximised, as the host draws no
// frame around the page to grab. The strips of the other edges lie over the page's own controls
// and scroll bars, so each takes presses only where the pointer has come to rest on nothing that
// takes them itself: a press on a scroll bar at the window's right edge scrolls.
import { useEffect, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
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

/** What takes a press itself. */
const CONTROL = [
  'button',
  'a[href]',
  'input',
  'select',
  'textarea',
  'summary',
  '[contenteditable="true"]',
  ...['button', 'link', 'tab', 'menuitem', 'option', 'checkbox', 'radio', 'switch', 'slider', 'scrollbar'].map((r) => `[role="${r}"]`),
].join(', ');

/** Whether (x, y) lies on a scroll bar of `el` or of an element around it. */
function onScrollBar(el: Element, x: number, y: number): boolean {
  for (let e: Element | null = el; e && e !== document.documentElement; e = e.parentElement) {
    if (!(e instanceof HTMLElement) || (e.scrollHeight <= e.clientHeight && e.scrollWidth <= e.clientWidth)) continue;
    const style = getComputedStyle(e);
    const r = e.getBoundingClientRect();
    const left = r.left + e.clientLeft;
    const top = r.top + e.clientTop;
    const right = r.right - parseFloat(style.borderRightWidth || '0');
    const bottom = r.bottom - parseFloat(style.borderBottomWidth || '0');
    // A scroll bar is what lies inside the borders but beyond the client area.
    if (y >= top && y < bottom && x >= left + e.clientWidth && x < right) return true;
    if (x >= left && x < right && y >= top + e.clientHeight && y < bottom) return true;
  }
  return false;
}

/** Whether a press at (x, y) that no strip took would reach a control or a scroll bar of the page. */
export function takesPressItself(x: number, y: number): boolean {
  const under = document.elementsFromPoint(x, y).find((e) => !e.hasAttribute('data-resize-handle'));
  if (!under) return false;
  return !!under.closest(CONTROL) || onScrollBar(under, x, y);
}

export function WindowResizeHandles() {
  const [filled, setFilled] = useState(fillsScreen);
  const edges = useRef(new Map<ResizeDirection, HTMLDivElement>());
  useEffect(() => {
    const update = () => setFilled(fillsScreen());
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  // Each move decides whether the strip under the pointer takes the next press. It is written on
  // the strip at once, not rendered, so that a press right after the move already finds it.
  useEffect(() => {
    if (filled) return;
    const onMove = (e: MouseEvent) => {
      const { clientX: x, clientY: y } = e;
      const near = x < RESIZE_BAND || x >= window.innerWidth - RESIZE_BAND || y >= window.innerHeight - RESIZE_BAND;
      for (const strip of edges.current.values()) {
        const r = strip.getBoundingClientRect();
        const over = near && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        strip.style.pointerEvents = over && !takesPressItself(x, y) ? 'auto' : 'none';
      }
    };
    window.addEventListener('mousemove', onMove, { capture: true, passive: true });
    return () => window.removeEventListener('mousemove', onMove, true);
  }, [filled]);
  return (
    <>
      {TOP.map(({ direction, cursor, place }) => (
        <div
          key={direction}
          data-resize-handle={direction}
          onMouseDown={(e) => startResize(e, direction)}
          style={{ position: 'fixed', cursor, zIndex: 2147483647, ...place }}
        />
      ))}
      {filled
        ? null
        : OTHERS.map(({ direction, cursor, place }) => (
            <div
              key={direction}
              ref={(el) => {
                if (el) edges.current.set(direction, el);
                else edges.current.delete(direction);
              }}
              data-resize-handle={direction}
              onMouseDown={(e) => startResize(e, direction)}
              style={{ position: 'fixed', cursor, zIndex: 2147483647, pointerEvents: 'none', ...place }}
            />
          ))}
    </>
  );
}
