// Where each browser view's page stands, as the back end reports it: address, title and whether
// its history can step back or forward. One subscription for the whole page keeps the latest
// report per view, so a browser shown again also follows the pages that moved on meanwhile.
import { create } from 'zustand';
import { getTabTitle } from './address';
import { onBrowserPage, type BrowserPagePayload } from './bridge';

export type BrowserPage = Omit<BrowserPagePayload, 'webviewId'>;

interface PagesState {
  /** By view label. */
  pages: Record<string, BrowserPage>;
}

export const useBrowserPagesStore = create<PagesState>(() => ({ pages: {} }));

/** The reports a browser has already taken into its tabs, by view label. */
const taken = new Map<string, BrowserPage>();
/** The last address other than an empty page's that each view reported. */
const lastAddress = new Map<string, string>();

/** The notice of a page the back end stopped (its memory, its addresses), shown in a view made anew on an empty page. */
const STOPPED_TITLE = 'Page stopped';

export function notePage({ webviewId, ...page }: BrowserPagePayload): void {
  if (page.url && page.url !== 'about:blank') lastAddress.set(webviewId, page.url);
  // A stopped page stands at its own address, so that Refresh brings the page back.
  else if (page.url === 'about:blank' && page.title === STOPPED_TITLE) page = { ...page, url: lastAddress.get(webviewId) ?? page.url };
  useBrowserPagesStore.setState((s) => ({ pages: { ...s.pages, [webviewId]: page } }));
}

/** Forgets a closed view's page. */
export function forgetPage(label: string): void {
  taken.delete(label);
  lastAddress.delete(label);
  if (!(label in useBrowserPagesStore.getState().pages)) return;
  useBrowserPagesStore.setState((s) => {
    const pages = { ...s.pages };
    delete pages[label];
    return { pages };
  });
}

/** Whether the view has a report that no browser has taken yet. */
export function hasNewPageReport(label: string): boolean {
  const page = useBrowserPagesStore.getState().pages[label];
  return !!page && taken.get(label) !== page;
}

/**
 * A gate that lets `burst` passes through at once and then one per `everyMs`: `take()` answers 0
 * and counts a pass when one may go now, else how many milliseconds until one may.
 */
export function passGate(burst: number, everyMs: number, now: () => number = () => performance.now()) {
  // Time saved up, in milliseconds: a pass costs `everyMs` of it.
  let credit = burst * everyMs;
  let at = now();
  return {
    take(): number {
      const t = now();
      credit = Math.min(burst * everyMs, credit + (t - at));
      at = t;
      if (credit >= everyMs) {
        credit -= everyMs;
        return 0;
      }
      return Math.ceil(everyMs - credit);
    },
  };
}

/** The view's latest report if no browser has taken it yet; taking it marks it taken. */
export function takePageReport(label: string): BrowserPage | undefined {
  const page = useBrowserPagesStore.getState().pages[label];
  if (!page || taken.get(label) === page) return undefined;
  taken.set(label, page);
  return page;
}

/** A tab's label for its page: the page's own title, else one made from its address. */
export function pageTabTitle(page: Pick<BrowserPage, 'url' | 'title'>, newTabTitle: string): string {
  return page.title.trim() || getTabTitle(page.url, newTabTitle);
}

let following: Promise<unknown> | null = null;

/** Starts the one subscription to the reports (once; again after a failed start). */
export function followBrowserPages(): void {
  following ??= onBrowserPage(notePage).catch(() => {
    following = null;
  });
}
