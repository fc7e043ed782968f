// A window into the terminal views for the end-to-end checks and the rendering benchmark.
// The widget draws on a canvas, so its text is read from its buffer through this probe. It
// exists only while the page is driven by automation, which only test builds allow.

import type { ProbedTerminalView } from './terminalProbe';

export function automationActive(): boolean {
  return typeof navigator !== 'undefined' && navigator.webdriver === true;
}

/** Lists the view on the page while automation runs; answers whether it did. */
export function registerTerminalProbe(view: ProbedTerminalView, cleanups: (() => void)[]): boolean {
  if (!automationActive()) return false;
  const views = (window.__quorvaleTerminalViews ??= new Set());
  views.add(view);
  cleanups.push(() => views.delete(view));
  return true;
}
