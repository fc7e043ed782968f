// The tabs of a browser (a grid cell or a canvas node) and the native views behind them: which
// views live, their creation when a tab appears, their closing when it goes, their release when
// the browser leaves the screen, and the tab actions. Where the active view is laid is the
// caller's placement pass.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { isDesktopHost } from '../bridge/core';
import { getTabTitle } from './address';
import { closeBrowserWebview, createBrowserWebview, navigateBrowserWebview, updateBrowserWebviewBounds } from './bridge';
import { dropPrefix, getAlive, markAlive, markDead } from './liveness';

export const MAX_TABS = 6;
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
}

export function useBrowserTabs(o: BrowserTabsOptions) {
  const { prefix, cache, newTabUrl, newTabTitle, stillUsed, onReleased } = o;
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
  const content = useRef<HTMLDivElement>(null);
  const live = useRef(new Set<string>());
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;
  const mounted = useRef(true);
  const passGen = useRef(0);

  const labelOf = useCallback((tabId: string) => `${prefix}-${tabId}`, [prefix]);
  const activeLabel = labelOf(activeTab.id);

  useEffect(() => setAddress(currentUrl), [currentUrl]);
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
      for (const tab of tabs) {
        const label = labelOf(tab.id);
        if (live.current.has(label)) continue;
        live.current.add(label);
        createBrowserWebview(label, tab.url, PARK, PARK, w, h).then(
          () => {
            // A view nobody wants any more is closed at once, never left unplaceable.
            const wanted = mounted.current && tabsRef.current.some((x) => labelOf(x.id) === label);
            if (!wanted) {
              live.current.delete(label);
              closeBrowserWebview(label).catch(() => {});
              return;
            }
            markAlive(prefix, label);
            setReady(true);
            setPlaceTick((n) => n + 1);
          },
          (err) => {
            console.error('[browser] createBrowserWebview failed', label, err);
            if (gen === passGen.current || mounted.current) live.current.delete(label);
          },
        );
      }
      const labels = new Set(tabs.map((tab) => labelOf(tab.id)));
      for (const label of [...live.current]) {
        if (labels.has(label)) continue;
        live.current.delete(label);
        markDead(prefix, label);
        closeBrowserWebview(label).catch(() => {});
      }
    });
    return () => cancelAnimationFrame(frameId);
  }, [tabs, prefix, labelOf]);

  // Off the screen: parked while a workspace still holds the browser, else closed for good.
  useEffect(
    () => () => {
      if (!inHost) return;
      if (stillUsed()) {
        for (const label of live.current) park(label);
        return;
      }
      const all = new Set([...live.current, ...dropPrefix(prefix)]);
      for (const label of all) closeBrowserWebview(label).catch(() => {});
      live.current.clear();
      onReleased?.();
    },
    [prefix, stillUsed, onReleased],
  );

  const show = (tab: BrowserTab) => {
    setCurrentUrl(tab.url);
    setAddress(tab.url);
  };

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
    if (live.current.has(activeLabel))
      navigateBrowserWebview(activeLabel, url).then(
        () => setError(null),
        (err) => setError(String(err instanceof Error ? err.message : err)),
      );
  };

  const reload = () => {
    if (!inHost) {
      setFrameKey((k) => k + 1);
      return;
    }
    if (live.current.has(activeLabel)) navigateBrowserWebview(activeLabel, currentUrl).catch(() => {});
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
    tabs,
    tabsRef,
    activeTab,
    activeLabel,
    labelOf,
    live,
    content,
    currentUrl,
    address,
    setAddress,
    ready,
    error,
    setError,
    frameKey,
    placeTick,
    navigate,
    reload,
    switchTab,
    addTab,
    closeTab,
  };
}

export type BrowserTabsHandle = ReturnType<typeof useBrowserTabs>;
