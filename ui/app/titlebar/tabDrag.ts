// Geometry of reordering tabs by dragging: which tab the pointer is over and how far each tab
// slides while the drag is in progress. Tabs keep their order until the release.

/** Space between two tabs of the strip. */
export const TAB_GAP = 2;
/** Width assumed for a tab that was never measured. */
export const UNMEASURED_TAB_WIDTH = 90;

/** The index of the tab whose span [offset, offset + width) holds `x`, or null. */
export function tabAt(x: number, offsets: readonly number[], widths: readonly number[]): number | null {
  for (let i = 0; i < offsets.length; i++) {
    const w = widths[i] ?? UNMEASURED_TAB_WIDTH;
    if (x >= offsets[i] && x < offsets[i] + w) return i;
  }
  return null;
}

/**
 * The drop target after the pointer moved to `x`: the tab under it; none over the dragged tab
 * itself; the previous target when the pointer is over no tab.
 */
export function nextDropTarget(
  current: number | null,
  x: number,
  dragIndex: number,
  offsets: readonly number[],
  widths: readonly number[],
): number | null {
  const hit = tabAt(x, offsets, widths);
  if (hit === null) return current;
  return hit === dragIndex ? null : hit;
}

/**
 * How far tab `index` slides (px, positive to the right) while tab `from` is dragged onto tab
 * `to`: the dragged tab moves past the tabs between them (the target included), and each of
 * those moves the other way by the dragged tab's width.
 */
export function tabShift(
  index: number,
  from: number | null,
  to: number | null,
  widths: readonly number[],
  dragWidth: number,
): number {
  if (from === null || to === null || from === to) return 0;
  const lo = Math.min(from, to);
  const hi = Math.max(from, to);
  const forward = to > from;
  if (index === from) {
    let d = 0;
    for (let i = forward ? from + 1 : to; forward ? i <= to : i < from; i++) d += (widths[i] ?? UNMEASURED_TAB_WIDTH) + TAB_GAP;
    return forward ? d : -d;
  }
  if (index < lo || index > hi) return 0;
  return forward ? -(dragWidth + TAB_GAP) : dragWidth + TAB_GAP;
}
