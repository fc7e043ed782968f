// Rectangles of page overlays (drop-downs, dialogs) that browser cells' native web views must
// keep clear of: those views are drawn above the page, so an overlay under them would be hidden.
import { useEffect, type RefObject } from 'react';

export interface CoverRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const covers = new Map<number, CoverRect>();
const listeners = new Set<() => void>();
let nextId = 1;

function notify(): void {
  for (const l of listeners) l();
}

/** The rectangles covered at this moment, in page pixels. */
export function webviewCovers(): CoverRect[] {
  return [...covers.values()];
}

/** Called whenever a cover appears, moves or goes away; answers the unsubscribe function. */
export function subscribeWebviewCovers(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * While `active`, measures the element on every animation frame and keeps its rectangle
 * registered as a cover; the cover goes when `active` turns false or the element goes away.
 */
export function useWebviewCover(ref: RefObject<HTMLElement | null>, active: boolean): void {
  useEffect(() => {
    if (!active) return;
    const id = nextId++;
    let frame = 0;
    const measure = () => {
      const el = ref.current;
      if (!el || !el.isConnected) {
        if (covers.delete(id)) notify();
      } else {
        const r = el.getBoundingClientRect();
        const prev = covers.get(id);
        if (!prev || prev.x !== r.left || prev.y !== r.top || prev.width !== r.width || prev.height !== r.height) {
          covers.set(id, { x: r.left, y: r.top, width: r.width, height: r.height });
          notify();
        }
      }
      frame = requestAnimationFrame(measure);
    };
    measure();
    return () => {
      cancelAnimationFrame(frame);
      if (covers.delete(id)) notify();
    };
  }, [ref, active]);
}
