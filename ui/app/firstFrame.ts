// The first frame that shows the window's first screen: marked for the host (start-up benchmark
// and end-to-end checks), and the moment from which work the first screen does not need may
// start without slowing it down.

const waiting: (() => void)[] = [];
let committed = false;
let holds = 0;
let shown = false;

/** Runs `fn` once the first screen has been drawn (at once if it has). */
export function afterFirstFrame(fn: () => void): void {
  if (shown) setTimeout(fn, 0);
  else waiting.push(fn);
}

function markWhenComplete(): void {
  if (shown || !committed || holds > 0) return;
  shown = true;
  requestAnimationFrame(() => {
    (window as unknown as { __quorvaleFirstPaint?: number }).__quorvaleFirstPaint = performance.now();
    // After this frame has been drawn, not before it.
    setTimeout(() => waiting.splice(0).forEach((fn) => fn()), 0);
  });
}

/**
 * Called when the first screen has been committed to the document: the next frame is the first
 * that shows it, unless a part of it still loads (see holdFirstScreen). Later calls do nothing.
 */
export function firstScreenCommitted(): void {
  committed = true;
  markWhenComplete();
}

/**
 * A part of the first screen that loads behind its own suspense boundary holds the mark until it
 * is in the document: called when its placeholder is committed, released when the placeholder
 * goes. Once the first screen has been drawn, holding does nothing.
 */
export function holdFirstScreen(): () => void {
  if (shown) return () => {};
  holds += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds -= 1;
    markWhenComplete();
  };
}
