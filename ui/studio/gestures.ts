// The pointer gestures every canvas item shares: a drag or resize that listens on the window
// from press to release, the resize arithmetic with the opposite side fixed, and the throttled
// refit terminals need while their frame changes size.

export type ResizeDir = 't' | 'b' | 'l' | 'r' | 'tl' | 'tr' | 'bl' | 'br';

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The box after moving a handle by (dx, dy) canvas units from where the resize began: each edge
 * named by the direction moves, the opposite one stays, and neither dimension drops below its minimum.
 */
export function resizeBox(start: Box, dir: ResizeDir, dx: number, dy: number, minW: number, minH: number): Box {
  let { x, y, width, height } = start;
  if (dir.includes('r')) width = Math.max(minW, start.width + dx);
  if (dir.includes('l')) {
    width = Math.max(minW, start.width - dx);
    x = start.x + (start.width - width);
  }
  if (dir.includes('b')) height = Math.max(minH, start.height + dy);
  if (dir.includes('t')) {
    height = Math.max(minH, start.height - dy);
    y = start.y + (start.height - height);
  }
  return { x, y, width, height };
}

/**
 * Follows the pointer from a press until the left button is released: `onMove` gets the movement
 * in screen pixels since the press. The listeners live on the window only for that time.
 */
export function trackPointer(start: { clientX: number; clientY: number }, onMove: (dx: number, dy: number) => void, onEnd?: () => void): void {
  const move = (e: MouseEvent) => onMove(e.clientX - start.clientX, e.clientY - start.clientY);
  const up = (e: MouseEvent) => {
    if (e.button !== 0) return;
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
    onEnd?.();
  };
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
}

export const REFIT_INTERVAL_MS = 200;

export function sendRefit(): void {
  window.dispatchEvent(new Event('quorvale-refit'));
}

/** Sends "quorvale-refit" on the first call and then at most once every 200 ms. */
export function throttledRefit(): { tick(): void; flush(): void } {
  let last = -Infinity;
  return {
    tick() {
      const now = Date.now();
      if (now - last >= REFIT_INTERVAL_MS) {
        last = now;
        sendRefit();
      }
    },
    flush() {
      sendRefit();
    },
  };
}
