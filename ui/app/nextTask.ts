/**
 * Tasks of their own on the page's queue, after what already waits there: messages the page
 * posts to itself. Timers set from timers are clamped to 4 ms; a MessageChannel is not, but in
 * this web engine every post to one goes through the engine's network process and back, which
 * costs milliseconds of processor time in both processes a post. A window message stays in the
 * page's process.
 */
const WORD = 'quorvale-next-task';
const waiting: Array<() => void> = [];
let listening = false;

/** Runs `fn` as a task of its own, after the tasks already queued. */
export function nextTask(fn: () => void): void {
  if (typeof window === 'undefined' || typeof window.postMessage !== 'function') {
    setTimeout(fn, 0);
    return;
  }
  if (!listening) {
    listening = true;
    window.addEventListener('message', (e) => {
      if (e.data !== WORD) return;
      waiting.shift()?.();
    });
  }
  waiting.push(fn);
  // The message carries nothing but this fixed word: one message, one task, in order.
  window.postMessage(WORD, '*');
}

/**
 * A page-wide `setImmediate` on these tasks, where there is none. The UI library's scheduler
 * takes it when it is there at load (instead of a MessageChannel), so this runs before it loads.
 */
export function provideSetImmediate(): void {
  if (typeof window === 'undefined' || 'setImmediate' in window) return;
  Object.defineProperty(window, 'setImmediate', {
    value: (fn: (...args: unknown[]) => void, ...args: unknown[]) => nextTask(() => fn(...args)),
    configurable: true,
    writable: true,
  });
}
