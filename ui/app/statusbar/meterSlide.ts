// The slide of a meter's fill, drawn one whole pixel at a time. A CSS transition of the width
// draws every frame for its whole duration, even where the edge moves by a fraction of a pixel;
// without compositing each of those frames is a full paint of the window. Here the fill follows
// the same "ease" curve over the same time, but the width is written only when its rounded
// pixel changes: a slide of n pixels costs n frames instead of thirty.

/** Length of a slide. */
export const SLIDE_MS = 500;

// CSS "ease": cubic-bezier(0.25, 0.1, 0.25, 1).
const X1 = 0.25;
const Y1 = 0.1;
const X2 = 0.25;
const Y2 = 1;
const bezier = (s: number, p1: number, p2: number) => 3 * (1 - s) * (1 - s) * s * p1 + 3 * (1 - s) * s * s * p2 + s * s * s;

/** The time (0..1 of the slide) at which the "ease" curve reaches `progress` (0..1). */
export function easeTimeFor(progress: number): number {
  let lo = 0;
  let hi = 1;
  // Both coordinates rise with the curve's parameter: bisect on it, then read the time.
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (bezier(mid, Y1, Y2) < progress) lo = mid;
    else hi = mid;
  }
  return bezier((lo + hi) / 2, X1, X2);
}

export interface SlideStep {
  /** Milliseconds from the start of the slide. */
  at: number;
  /** Whole pixels of fill shown from then on. */
  px: number;
}

/**
 * The writes of a slide from `fromPx` to `toPx`: each whole pixel the eased edge rounds to on
 * the way, at the moment it starts rounding to it.
 */
export function slideSteps(fromPx: number, toPx: number, durationMs = SLIDE_MS): SlideStep[] {
  const distance = toPx - fromPx;
  const dir = Math.sign(distance);
  if (dir === 0) return [];
  const steps: SlideStep[] = [];
  const first = Math.round(fromPx) + dir;
  const last = Math.round(toPx);
  for (let px = first; dir > 0 ? px <= last : px >= last; px += dir) {
    // The shown pixel becomes `px` once the edge passes the half pixel before it.
    const progress = (px - dir / 2 - fromPx) / distance;
    if (progress <= 0 || progress >= 1) continue;
    steps.push({ at: Math.round(easeTimeFor(progress) * durationMs), px });
  }
  return steps;
}
