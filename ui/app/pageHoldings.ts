// What this page holds in the back end: its terminal sessions and the browser views it placed.
// The list is kept in the view's session storage, which outlives the page when the same view
// loads a page again (a reload in a development build, a restart after the page's process
// died). The page that comes next ends what its predecessor held: nothing would ever show or
// close it, and pinned workspaces start their sessions again anyway.
import { invoke, isDesktopHost } from '../bridge/core';

export const PAGE_HOLDINGS_KEY = 'quorvale-page-holdings';

export interface PageHoldings {
  sessions: string[];
  views: string[];
}

const views = new Set<string>();
let sessionsOf: (() => string[]) | null = null;
let written = '';

function storage(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

function strings(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

/** Writes the current holdings when they changed since the last write. */
export function recordPageHoldings(): void {
  const store = storage();
  if (!store || !sessionsOf) return;
  const text = JSON.stringify({ sessions: Array.from(new Set(sessionsOf())).sort(), views: Array.from(views).sort() });
  if (text === written) return;
  written = text;
  try {
    store.setItem(PAGE_HOLDINGS_KEY, text);
  } catch {
    // A full or refused storage only loses the clean-up after a reload.
  }
}

/** A browser view this page created. */
export function noteViewOpened(id: string): void {
  views.add(id);
  recordPageHoldings();
}

/** The browser views this page created and has not closed. */
export function openedViews(): string[] {
  return Array.from(views);
}

/** A browser view this page closed; without an id, all of them. */
export function noteViewClosed(id?: string): void {
  if (id === undefined ? views.size > 0 : views.has(id)) {
    if (id === undefined) views.clear();
    else views.delete(id);
    recordPageHoldings();
  }
}

/**
 * Run once when the page loads, before it creates anything: ends what a predecessor in this
 * view left (failures ignored: a session may have ended meanwhile), then keeps this page's own
 * holdings, read through `sessions`, in the same place. Answers what was ended.
 */
export function takeOverPageHoldings(sessions: () => string[]): Promise<PageHoldings> {
  sessionsOf = sessions;
  const store = storage();
  let left: PageHoldings = { sessions: [], views: [] };
  const text = store?.getItem(PAGE_HOLDINGS_KEY) ?? null;
  if (text) {
    try {
      const parsed = JSON.parse(text) as Partial<PageHoldings> | null;
      left = { sessions: strings(parsed?.sessions), views: strings(parsed?.views) };
    } catch {
      // An unreadable record holds nothing we could end.
    }
  }
  written = '';
  recordPageHoldings();
  if (!isDesktopHost()) return Promise.resolve(left);
  const ends = [
    ...left.sessions.map((sessionId) => invoke('close_pty', { sessionId })),
    ...left.views.map((id) => invoke('close_browser_webview', { id })),
  ];
  return Promise.allSettled(ends).then(() => left);
}
