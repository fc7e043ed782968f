// Rectangles of page overlays (drop-downs, dialogs, the snip overlay) that browser views must
// keep clear of: those views are drawn above the page, so an overlay under them would be hidden.
// A browser surface parks its view while any cover overlaps its content area.
import { useEffect, useId, type RefObject } from 'react';
import { create } from 'zustand';

export interface CoverRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

interface CoversState {
  covers: Record<string, CoverRect>;
  setCover(id: string, rect: CoverRect): void;
  removeCover(id: string): void;
}

export const useWebviewCoversStore = create<CoversState>((set, get) => ({
  covers: {},
  setCover(id, rect) {
    const prev = get().covers[id];
    if (prev && prev.x === rect.x && prev.y === rect.y && prev.w === rect.w && prev.h === rect.h) return;
    set({ covers: { ...get().covers, [id]: rect } });
  },
  removeCover(id) {
    if (!(id in get().covers)) return;
    const next = { ...get().covers };
    delete next[id];
    set({ covers: next });
  },
}));

/** True when the rectangles share an area; touching edges do not count. */
export function rectsOverlap(a: CoverRect, b: CoverRect): boolean {
  return !(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y);
}

/** True when `rect` overlaps any published cover. */
export function coveredBy(covers: Record<string, CoverRect>, rect: CoverRect): boolean {
  return Object.values(covers).some((c) => rectsOverlap(rect, c));
}

/**
 * The rectangle an overlay takes on screen: its own box joined with the boxes of its direct
 * children, since a panel may stand out of its parent (a menu's flyout beside the menu). Parts
 * under 1 × 1 px count for nothing; null when nothing is laid out.
 */
export function overlayRect(el: Element): CoverRect | null {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  const join = (r: DOMRect) => {
    if (r.width < 1 || r.height < 1) return;
    left = Math.min(left, r.left);
    top = Math.min(top, r.top);
    right = Math.max(right, r.right);
    bottom = Math.max(bottom, r.bottom);
  };
  join(el.getBoundingClientRect());
  for (const child of Array.from(el.children)) join(child.getBoundingClientRect());
  return left === Infinity ? null : { x: left, y: top, w: right - left, h: bottom - top };
}

/**
 * While `active`, measures the element every animation frame and publishes its rectangle as a
 * cover (nothing below 1 × 1 px); the cover goes when `active` turns false or the overlay goes.
 * Dialogs and menus get this from `useModalFocus` and `usePopover`; other overlays call it.
 */
export function useWebviewCover(ref: RefObject<HTMLElement | null>, active: boolean): void {
  const id = useId();
  useEffect(() => {
    const { setCover, removeCover } = useWebviewCoversStore.getState();
    if (!active) {
      removeCover(id);
      return;
    }
    let frame = 0;
    const measure = () => {
      const rect = ref.current ? overlayRect(ref.current) : null;
      if (rect) setCover(id, rect);
      frame = requestAnimationFrame(measure);
    };
    measure();
    return () => {
      cancelAnimationFrame(frame);
      removeCover(id);
    };
  }, [id, ref, active]);
}
