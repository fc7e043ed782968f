// The first frame that shows the window's first screen: marked for the host (start-up benchmark
// and end-to-end checks), and the moment from which work the first screen does not need may
// start without slowing it down.

const waiting: (() => void)[] = [];
let shown = false;

/** Runs `fn` once the first screen has been drawn (at once if it has). */
export function afterFirstFrame(fn: () => void): void {
  if (shown) setTimeout(fn, 0);
  else waiting.push(fn);
}

/**
 * Called when the first screen has been committed to the document: the next frame is the first
 * that shows it. Later calls do nothing.
 */
export function firstScreenCommitted(): void {
  if (shown) return;
  shown = true;
  requestAnimationFrame(() => {
    (window as unknown as { __quorvaleFirstPaint?: number }).__quorvaleFirstPaint = performance.now();
    // After this frame has been drawn, not before it.
    setTimeout(() => waiting.splice(0).forEach((fn) => fn()), 0);
  });
}
