// The tabs of a browser (a grid cell or a canvas node) and the native views behind them: which
// views live, their creation when a tab appears, their closing when it goes, their release when
// the browser leaves the screen, the tab actions, and the tabs following their pages (links,
// redirects, history steps). Where the active view is laid is the caller's placement pass.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { isDesktopHost } from '../bridge/core';
import { getTabTitle } from './address';
import {
  closeBrowserWebview,
  createBrowserWebview,
  goBackBrowserWebview,
  errText,
  goForwardBrowserWebview,
  isViewGone,
  navigateBrowserWebview,
  updateBrowserWebviewBounds,
} from './bridge';
import { openedViews } from '../app/pageHoldings';
import { dropPrefix, getAlive, markAlive, markCreating, markDead } from './liveness';
import { followBrowserDownloads } from './downloads';
import { followBrowserPages, forgetPage, hasNewPageReport, pageTabTitle, passGate, takePageReport, useBrowserPagesStore } from './pages';

export const MAX_TABS = 6;
/**
 * How often a browser takes its pages' reports in: a few at once (a link, its redirect, its
 * title), then one a second. Each one taken draws the browser again, and while a page changes
 * its address thousands of times a second, the engine is so busy with it that each drawing of
 * the application's page held up the answers to its commands for up to a few hundred ms.
 */
export const FOLLOW_BURST = 4;
export const FOLLOW_EVERY_MS = 1000;
/** Off-screen coordinate of a parked view. */
export const PARK = -9999;

export interface BrowserTab {
  id: string;
  url: string;
  title: string;
}

export interface BrowserTabsState {
  tabs: BrowserTab[];
  activeTabId: string;
}

const inHost = isDesktopHost();

/** Moves a view off the screen, keeping its page. */
export function park(label: string): void {
  updateBrowserWebviewBounds(label, PARK, PARK, 1, 1).catch(() => {});
}

export interface BrowserTabsOptions {
  prefix: string;
  /** Tabs per prefix for the life of the page, so a browser shown again gets its tabs back. */
  cache: Map<string, BrowserTabsState>;
  /** The first tab's address when the cache has none. */
  firstUrl: string;
  /** The address a new tab opens. */
  newTabUrl: string;
  newTabTitle: string;
  /** Where the shown address is kept when the browser's record holds it; else in the component. */
  url?: { value: string; set: (url: string) => void };
  /** Whether a workspace still holds the browser once it leaves the screen (memoised by the caller). */
  stillUsed: () => boolean;
  onLastTabClosed: () => void;
  /** After the views were closed for good. */
  onReleased?: () => void;
  /** The start of the browser's console lines. */
  logTag?: string;
}

/**
 * Closes every view this page made for the given browsers (cells or nodes, by their prefix) and
 * forgets them: their workspace moves to another window, which makes them anew under the same
 * labels.
 */
export async function releaseBrowserViews(prefixes: readonly string[]): Promise<void> {
  if (!inHost || prefixes.length === 0) return;
  const labels = new Set<string>();
  for (const prefix of prefixes) {
    for (const label of dropPrefix(prefix)) labels.add(label);
    for (const label of openedViews()) if (label.startsWith(`${prefix}-tab-`)) labels.add(label);
  }
  await Promise.allSettled(
    [...labels].map((label) => {
      forgetPage(label);
      return closeBrowserWebview(label);
    }),
  );
}

/** Closes a view for good: it leaves the liveness registry and the page reports. */
function closeView(prefix: string, label: string): void {
  markDead(prefix, label);
  forgetPage(label);
  closeBrowserWebview(label).catch(() => {});
}

export function useBrowserTabs(o: BrowserTabsOptions) {
  const { prefix, cache, newTabUrl, newTabTitle, stillUsed, onReleased } = o;
  const logTag = o.logTag ?? '[browser]';
  const [initial] = useState<BrowserTabsState>(
    () => cache.get(prefix) ?? { tabs: [{ id: 'tab-0', url: o.firstUrl, title: getTabTitle(o.firstUrl, newTabTitle) }], activeTabId: 'tab-0' },
  );
  const [tabs, setTabs] = useState<BrowserTab[]>(initial.tabs);
  const [activeTabId, setActiveTabId] = useState(initial.activeTabId);
  const activeTab = tabs.find((tab) => tab.id === activeTabId) ?? tabs[0];
  const [ownUrl, setOwnUrl] = useState(activeTab.url);
  const currentUrl = o.url ? o.url.value : ownUrl;
  const setCurrentUrl = o.url ? o.url.set : setOwnUrl;
  const [address, setAddress] = useState(currentUrl);
  const [ready, setReady] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [frameKey, setFrameKey] = useState(0);
  const [placeTick, setPlaceTick] = useState(0);
  // Bumped when a view turned out gone: the creation pass then makes it anew.
  const [renewTick, setRenewTick] = useState(0);
  const content = useRef<HTMLDivElement>(null);
  const addressField = useRef<HTMLInputElement>(null);
  const frame = useRef<HTMLIFrameElement>(null);
  const live = useRef(new Set<string>());
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;
  const mounted = useRef(true);
  const passGen = useRef(0);

  const labelOf = useCallback((tabId: string) => `${prefix}-${tabId}`, [prefix]);
  const activeLabel = labelOf(activeTab.id);
  // Which tabs there are, in order: what the creation and placement passes follow. A tab's page
  // moving on (its address or title, many times a second for some pages) changes neither.
  const tabIds = tabs.map((tab) => tab.id).join('\n');

  // The field shows the current address, unless the user is typing another into it.
  const shownUrl = useRef(currentUrl);
  useEffect(() => {
    const field = addressField.current;
    const typing = !!field && document.activeElement === field && field.value !== shownUrl.current;
    shownUrl.current = currentUrl;
    if (!typing) setAddress(currentUrl);
  }, [currentUrl]);

  // Tabs follow their pages: a report the back end sent (also while the browser was off the
  // screen) gives its tab the page's address and title.
  useEffect(() => {
    if (!inHost) return;
    followBrowserPages();
    followBrowserDownloads();
    const gate = passGate(FOLLOW_BURST, FOLLOW_EVERY_MS);
    // A later pass takes whatever is latest then, so the last report always wins.
    let later = 0;
    const follow = () => {
      if (later) return;
      if (!tabsRef.current.some((tab) => hasNewPageReport(labelOf(tab.id)))) return;
      const wait = gate.take();
      if (wait > 0) {
        later = window.setTimeout(() => {
          later = 0;
          follow();
        }, wait);
        return;
      }
      const list = tabsRef.current;
      let changed = false;
      const next = list.map((tab) => {
        const page = takePageReport(labelOf(tab.id));
        if (!page?.url) return tab;
        const title = pageTabTitle(page, newTabTitle);
        if (page.url === tab.url && title === tab.title) return tab;
        changed = true;
        return { ...tab, url: page.url, title };
      });
      if (changed) {
        tabsRef.current = next;
        setTabs(next);
      }
    };
    follow();
    const unsubscribe = useBrowserPagesStore.subscribe(follow);
    return () => {
      unsubscribe();
      window.clearTimeout(later);
    };
  }, [labelOf, newTabTitle]);

  // The current address (reload target, the record's address) is the active tab's, also when
  // its page moved on by itself.
  useEffect(() => {
    if (activeTab.url !== currentUrl) setCurrentUrl(activeTab.url);
    // Only a change of the tab's address leads; the current address is set with it elsewhere.
  }, [activeTab.url]);
  // Outside the desktop host the frame's history is unknown, so both steps are offered. Only a
  // change of these two renders the browser again, not every report of its page.
  const canGoBack = useBrowserPagesStore((s) => !inHost || !!s.pages[activeLabel]?.canGoBack);
  const canGoForward = useBrowserPagesStore((s) => !inHost || !!s.pages[activeLabel]?.canGoForward);
  // The active page's process crashed: its view is parked and the browser says so until it loads again.
  const crashed = useBrowserPagesStore((s) => inHost && !!s.pages[activeLabel]?.crashed);
  useEffect(() => {
    cache.set(prefix, { tabs, activeTabId });
  }, [cache, prefix, tabs, activeTabId]);

  // Living views of this prefix, left by an earlier showing, are taken over.
  useLayoutEffect(() => {
    mounted.current = true;
    const alive = getAlive(prefix);
    if (alive.size > 0) {
      live.current = alive;
      setReady(true);
    }
    return () => {
      mounted.current = false;
    };
  }, [prefix]);

  // Creation pass: a view for every tab that has none, created off-screen at the content size;
  // views of tabs that went are closed.
  useEffect(() => {
    if (!inHost) return;
    const gen = ++passGen.current;
    const frameId = requestAnimationFrame(() => {
      const el = content.current;
      if (!el) return;
      const r = el.getBoundingClientRect();
      const w = Math.max(1, Math.round(r.width));
      const h = Math.max(1, Math.round(r.height));
      const tabs = tabsRef.current;
      for (const tab of tabs) {
        const label = labelOf(tab.id);
        if (live.current.has(label)) continue;
        live.current.add(label);
        markCreating(label, true);
        createBrowserWebview(label, tab.url, PARK, PARK, w, h).then(
          () => {
            markCreating(label, false);
            // A view nobody wants any more is closed at once, never left unplaceable.
            const wanted = mounted.current && tabsRef.current.some((x) => labelOf(x.id) === label);
            if (!wanted) {
              live.current.delete(label);
              forgetPage(label);
              closeBrowserWebview(label).catch(() => {});
              return;
            }
            markAlive(prefix, label);
            setReady(true);
            setPlaceTick((n) => n + 1);
          },
          (err) => {
            markCreating(label, false);
            console.error(`${logTag} createBrowserWebview failed`, label, err);
            if (gen === passGen.current || mounted.current) live.current.delete(label);
          },
        );
      }
      const labels = new Set(tabs.map((tab) => labelOf(tab.id)));
      for (const label of [...live.current]) {
        if (labels.has(label)) continue;
        live.current.delete(label);
        closeView(prefix, label);
      }
    });
    return () => cancelAnimationFrame(frameId);
  }, [tabIds, prefix, labelOf, renewTick]);

  // Off the screen: parked while a workspace still holds the browser, else closed for good.
  useEffect(
    () => () => {
      if (!inHost) return;
      if (stillUsed()) {
        for (const label of live.current) park(label);
        return;
      }
      const all = new Set([...live.current, ...dropPrefix(prefix)]);
      for (const label of all) {
        forgetPage(label);
        closeBrowserWebview(label).catch(() => {});
      }
      live.current.clear();
      onReleased?.();
    },
    [prefix, stillUsed, onReleased],
  );

  const show = (tab: BrowserTab) => {
    setCurrentUrl(tab.url);
    setAddress(tab.url);
  };

  // A view closed behind the browser's back (a command, whatever closed it) is forgotten and,
  // once the tab's address is `url`, made anew by the creation pass.
  const renew = (label: string, url: string) => {
    // Only a view that was there: one still being created is not known to the back end yet.
    if (!getAlive(prefix).has(label) || !live.current.delete(label)) return;
    markDead(prefix, label);
    forgetPage(label);
    const list = tabsRef.current.map((tab) => (labelOf(tab.id) === label ? { ...tab, url } : tab));
    tabsRef.current = list;
    setTabs(list);
    setRenewTick((n) => n + 1);
  };
  const navigateView = (label: string, url: string) =>
    navigateBrowserWebview(label, url).then(
      () => setError(null),
      (err) => {
        if (isViewGone(err)) renew(label, url);
        else setError(errText(err));
      },
    );

  // Placing a view that turned out gone (the browser shown again after it was closed) makes it
  // anew at its tab's address.
  const renewRef = useRef(renew);
  renewRef.current = renew;
  const place = useCallback(
    (label: string, x: number, y: number, w: number, h: number) =>
      updateBrowserWebviewBounds(label, x, y, w, h).catch((err) => {
        const tab = tabsRef.current.find((t) => labelOf(t.id) === label);
        if (tab && isViewGone(err)) renewRef.current(label, tab.url);
      }),
    [labelOf],
  );

  const navigate = (url: string) => {
    setCurrentUrl(url);
    setAddress(url);
    setError(null);
    const title = getTabTitle(url, newTabTitle);
    setTabs((list) => list.map((tab) => (tab.id === activeTab.id ? { ...tab, url, title } : tab)));
    if (!inHost) {
      setFrameKey((k) => k + 1);
      return;
    }
    if (live.current.has(activeLabel)) void navigateView(activeLabel, url);
  };

  const reload = () => {
    if (!inHost) {
      setFrameKey((k) => k + 1);
      return;
    }
    if (live.current.has(activeLabel)) void navigateView(activeLabel, currentUrl);
  };

  const step = (direction: 'back' | 'forward') => {
    if (!inHost) {
      try {
        const history = frame.current?.contentWindow?.history;
        if (direction === 'back') history?.back();
        else history?.forward();
      } catch {
        // a frame of another origin
      }
      return;
    }
    if (!live.current.has(activeLabel)) return;
    (direction === 'back' ? goBackBrowserWebview : goForwardBrowserWebview)(activeLabel).catch(() => {});
  };

  const switchTab = (id: string) => {
    const tab = tabs.find((x) => x.id === id);
    if (!tab || id === activeTabId) return;
    if (inHost && live.current.has(activeLabel)) park(activeLabel);
    setActiveTabId(id);
    show(tab);
  };

  const addTab = () => {
    if (tabs.length >= MAX_TABS) return;
    const tab = { id: `tab-${Date.now()}`, url: newTabUrl, title: getTabTitle(newTabUrl, newTabTitle) };
    if (inHost && live.current.has(activeLabel)) park(activeLabel);
    setTabs((list) => [...list, tab]);
    setActiveTabId(tab.id);
    show(tab);
  };

  const closeTab = (id: string) => {
    if (tabs.length === 1) {
      o.onLastTabClosed();
      return;
    }
    const at = tabs.findIndex((x) => x.id === id);
    if (at < 0) return;
    const rest = tabs.filter((x) => x.id !== id);
    setTabs(rest);
    if (id === activeTabId) {
      const next = rest[Math.max(0, at - 1)];
      setActiveTabId(next.id);
      show(next);
    }
  };

  return {
    inHost,
    prefix,
    tabs,
    tabIds,
    tabsRef,
    activeTab,
    activeLabel,
    labelOf,
    live,
    content,
    addressField,
    frame,
    currentUrl,
    address,
    setAddress,
    ready,
    error,
    setError,
    frameKey,
    placeTick,
    place,
    navigate,
    reload,
    step,
    canGoBack,
    canGoForward,
    crashed,
    switchTab,
    addTab,
    closeTab,
  };
}

export type BrowserTabsHandle = ReturnType<typeof useBrowserTabs>;
