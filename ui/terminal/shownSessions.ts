// The sessions this page shows a view of, told to the back end: the output of a session that no
// page shows may wait a moment there, to come with others in one call, as nothing of it is drawn.

import { invoke } from '../bridge/core';
import { isDesktopApp } from './ptyBridge';

const shownViews = new Map<string, number>();
let told = '';
let telling = false;

function tell(): void {
  telling = false;
  const sessionIds = [...shownViews.keys()].sort();
  const key = sessionIds.join('\n');
  if (key === told) return;
  told = key;
  // A window whose page cannot say so simply gets all output at once.
  Promise.resolve(invoke('set_shown_sessions', { sessionIds })).catch(() => {});
}

/** One more (`+1`) or one fewer (`-1`) view of `sessionId` is shown. */
export function countShownView(sessionId: string, change: 1 | -1): void {
  const n = (shownViews.get(sessionId) ?? 0) + change;
  if (n > 0) shownViews.set(sessionId, n);
  else shownViews.delete(sessionId);
  if (!isDesktopApp() || telling) return;
  // Views shown and hidden in one go (a workspace switch) are told together.
  telling = true;
  queueMicrotask(tell);
}

/** The sessions shown now, as last told (tests). */
export function shownSessionsTold(): string[] {
  return told ? told.split('\n') : [];
}
