// A browser on the canvas: tabs of native child web views laid over the window exactly where the
// node lies on screen, clipped to the area between the title bar and the status bar, and parked
// whenever it is dragged, resized, covered, too small to show, or behind another browser node.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { isDesktopHost } from '../bridge/core';
import { useTranslation } from '../i18n';
import { ChevronLeftIcon, ChevronRightIcon, CloseIcon, RefreshIcon } from '../app/icons';
import { useAppStore } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import { BROWSER_HOME_URL, getTabTitle, resolveBrowserUrl } from '../browser/address';
import { BrowserTabStrip, embeddedNavBtnStyle, MAX_TABS, type BrowserTab } from '../browser/BrowserCell';
import { closeBrowserWebview, createBrowserWebview, navigateBrowserWebview, updateBrowserWebviewBounds } from '../browser/bridge';
import { dropPrefix, getAlive, markAlive, markDead } from '../browser/liveness';
import { BrowserToolbarExtras } from '../browser/toolbarExtras';
import { coveredBy, useWebviewCoversStore } from '../browser/webviewCover';
import { TITLEBAR_HEIGHT } from './canvasMath';
import { SELECTED_RING } from './CanvasNode';
import { ResizeHandles } from './ResizeHandles';
import { useItemGestures, type GroupDrag } from './useItemGestures';
import type { StudioBrowser } from './types';

export const ACCENT = '#9ca3af';
export const MIN_WIDTH = 500;
export const MIN_HEIGHT = 300;
export const STATUSBAR_HEIGHT = 22;
const PARK = -9999;
const MIN_SHOWN = 50;

/** Tabs of every canvas browser node shown so far, for the life of the page. */
export const canvasTabsCache = new Map<string, { tabs: BrowserTab[]; activeTabId: string }>();

const inHost = isDesktopHost();

function park(label: string): void {
  updateBrowserWebviewBounds(label, PARK, PARK, 1, 1).catch(() => {});
}

/** True when another browser node with a greater z value overlaps this one (touching edges do not count). */
export function liesBehind(self: StudioBrowser, others: readonly StudioBrowser[]): boolean {
  return others.some(
    (o) =>
      o.id !== self.id &&
      o.zIndex > self.zIndex &&
      self.x < o.x + o.width &&
      o.x < self.x + self.width &&
      self.y < o.y + o.height &&
      o.y < self.y + self.height,
  );
}

/**
 * Where the view goes for a content rectangle on screen: clipped below the title bar and above
 * the status bar, or null when less than 50 pixels of width or height remain.
 */
export function clipToWindow(r: { left: number; top: number; width: number; height: number }, innerHeight: number): { x: number; y: number; w: number; h: number } | null {
  const left = Math.round(r.left);
  const top = Math.round(r.top);
  const width = Math.round(r.width);
  let height = Math.round(r.height);
  const bottom = top + height;
  let y = top;
  if (y < TITLEBAR_HEIGHT) {
    height -= TITLEBAR_HEIGHT - y;
    y = TITLEBAR_HEIGHT;
  }
  const limit = innerHeight - STATUSBAR_HEIGHT;
  if (bottom > limit) height -= bottom - limit;
  if (height < MIN_SHOWN || width < MIN_SHOWN) return null;
  return { x: left, y, w: width, h: height };
}

/** Whether the live studio or a parked workspace still holds the node. */
function nodeStillUsed(id: string): boolean {
  const s = useAppStore.getState();
  if (s.studioBrowsers.some((b) => b.id === id)) return true;
  return Object.values(s.workspaceSnapshots).some((snap) => (snap.studioBrowsers ?? []).some((b) => b.id === id));
}

function NavButton({ title, onClick, children }: { title: string; onClick: () => void; children: ReactNode }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{ ...embeddedNavBtnStyle, background: hover ? `${ACCENT}33` : 'transparent', color: hover ? '#fff' : ACCENT }}
    >
      {children}
    </button>
  );
}

export const CanvasBrowserNode = memo(function CanvasBrowserNode({ browser, zoom, isSelected, groupDrag }: { browser: StudioBrowser; zoom: number; isSelected: boolean; groupDrag: GroupDrag }) {
  const { t } = useTranslation();
  const prefix = browser.id;
  const app = useAppStore.getState;
  const settingUrl = useSettingsStore((s) => s.studioDefaultBrowserUrl);
  const defaultUrl = settingUrl || BROWSER_HOME_URL;
  const newTabTitle = t('canvas.browser.newTab');
  const behind = useAppStore((s) => liesBehind(browser, s.studioBrowsers));
  const viewport = useAppStore((s) => s.studioViewport);
  const covers = useWebviewCoversStore((s) => s.covers);

  const [initial] = useState(() => {
    const cached = canvasTabsCache.get(prefix);
    if (cached) return cached;
    return { tabs: [{ id: 'tab-0', url: browser.url, title: getTabTitle(browser.url, newTabTitle) }], activeTabId: 'tab-0' };
  });
  const [tabs, setTabs] = useState<BrowserTab[]>(initial.tabs);
  const [activeTabId, setActiveTabId] = useState(initial.activeTabId);
  const activeTab = tabs.find((tab) => tab.id === activeTabId) ?? tabs[0];
  const currentUrl = browser.url;
  const [address, setAddress] = useState(currentUrl);
  const [ready, setReady] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [hover, setHover] = useState(false);
  const [frameKey, setFrameKey] = useState(0);
  const [placeTick, setPlaceTick] = useState(0);
  const content = useRef<HTMLDivElement>(null);
  const live = useRef(new Set<string>());
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;
  const mounted = useRef(true);

  const labelOf = useCallback((tabId: string) => `${prefix}-${tabId}`, [prefix]);
  const activeLabel = labelOf(activeTab.id);
  const setCurrentUrl = useCallback((url: string) => app().updateStudioBrowser(prefix, { url }), [app, prefix]);

  const { dragging, resizing, startDrag, startResize } = useItemGestures({
    kind: 'browser',
    record: browser,
    zoom,
    isSelected,
    groupDrag,
    update: (patch) => app().updateStudioBrowser(prefix, patch),
    minWidth: MIN_WIDTH,
    minHeight: MIN_HEIGHT,
  });

  useEffect(() => setAddress(currentUrl), [currentUrl]);
  useEffect(() => {
    canvasTabsCache.set(prefix, { tabs, activeTabId });
  }, [prefix, tabs, activeTabId]);

  // Living views of this node, left by an earlier showing, are taken over.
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

  // Creation pass: a view for every tab that has none, off-screen at the content size; views of tabs that went are closed.
  useEffect(() => {
    if (!inHost) return;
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
            console.error('[canvas-browser] createBrowserWebview failed', label, err);
            live.current.delete(label);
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

  // Placement pass.
  const moving = dragging || resizing;
  useEffect(() => {
    if (!inHost || !ready) return;
    const apply = () => {
      for (const tab of tabsRef.current) {
        const label = labelOf(tab.id);
        if (label !== activeLabel && live.current.has(label)) park(label);
      }
      if (moving || behind) {
        if (live.current.has(activeLabel)) park(activeLabel);
        return;
      }
      if (!live.current.has(activeLabel)) return;
      const r = content.current?.getBoundingClientRect();
      if (!r || r.width < 1 || r.height < 1) {
        park(activeLabel);
        return;
      }
      const rect = { x: r.left, y: r.top, w: r.width, h: r.height };
      if (coveredBy(useWebviewCoversStore.getState().covers, rect)) {
        park(activeLabel);
        return;
      }
      const place = clipToWindow(r, window.innerHeight);
      if (!place) park(activeLabel);
      else updateBrowserWebviewBounds(activeLabel, place.x, place.y, place.w, place.h).catch(() => {});
    };
    const frameId = requestAnimationFrame(apply);
    const observer = new ResizeObserver(apply);
    if (content.current) observer.observe(content.current);
    window.addEventListener('resize', apply);
    window.addEventListener('quorvale-refit', apply);
    return () => {
      cancelAnimationFrame(frameId);
      observer.disconnect();
      window.removeEventListener('resize', apply);
      window.removeEventListener('quorvale-refit', apply);
    };
  }, [ready, activeLabel, tabs, covers, labelOf, placeTick, moving, behind, browser.x, browser.y, browser.width, browser.height, viewport.x, viewport.y, viewport.zoom]);

  // Off the screen: parked while a workspace still holds the node, else closed for good.
  useEffect(
    () => () => {
      if (!inHost) return;
      if (nodeStillUsed(prefix)) {
        for (const label of live.current) park(label);
        return;
      }
      const all = new Set([...live.current, ...dropPrefix(prefix)]);
      for (const label of all) closeBrowserWebview(label).catch(() => {});
      live.current.clear();
      canvasTabsCache.delete(prefix);
    },
    [prefix],
  );

  const showTab = (tab: BrowserTab) => {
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
    showTab(tab);
  };

  const addTab = () => {
    if (tabs.length >= MAX_TABS) return;
    const tab = { id: `tab-${Date.now()}`, url: defaultUrl, title: getTabTitle(defaultUrl, newTabTitle) };
    if (inHost && live.current.has(activeLabel)) park(activeLabel);
    setTabs((list) => [...list, tab]);
    setActiveTabId(tab.id);
    showTab(tab);
  };

  const closeTab = (id: string) => {
    if (tabs.length === 1) {
      app().removeStudioBrowser(prefix);
      return;
    }
    const at = tabs.findIndex((x) => x.id === id);
    if (at < 0) return;
    const rest = tabs.filter((x) => x.id !== id);
    setTabs(rest);
    if (id === activeTabId) {
      const next = rest[Math.max(0, at - 1)];
      setActiveTabId(next.id);
      showTab(next);
    }
  };

  const lit = hover || dragging || isSelected;
  return (
    <div
      data-canvas-node
      data-studio-browser-id={prefix}
      data-selected={isSelected || undefined}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onMouseDown={() => app().bringStudioBrowserToFront(prefix)}
      style={{
        position: 'absolute',
        left: browser.x,
        top: browser.y,
        width: browser.width,
        height: browser.height,
        zIndex: browser.zIndex,
        boxSizing: 'border-box',
        display: 'flex',
        flexDirection: 'column',
        background: 'var(--terminal-bg)',
        border: `2px solid ${ACCENT}${lit ? '30' : '18'}`,
        borderRadius: 4,
        boxShadow: isSelected ? SELECTED_RING : 'none',
        transition: moving ? 'none' : 'border-color 0.2s',
      }}
    >
      <div
        data-browser-header
        onMouseDown={(e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          e.stopPropagation();
          app().bringStudioBrowserToFront(prefix);
          startDrag(e);
        }}
        style={{ display: 'grid', gridTemplateColumns: 'minmax(0, 400px) 1fr', gap: 6, padding: '5px 8px', cursor: dragging ? 'grabbing' : 'grab', background: 'var(--terminal-bg)' }}
      >
        <div style={{ display: 'flex', alignItems: 'center', gap: 6, minWidth: 0 }}>
          <div style={{ display: 'flex', alignItems: 'center', gap: 4, background: `${ACCENT}18`, borderRadius: 4, padding: '2px 4px 2px 6px' }}>
            <span style={{ fontSize: '0.917rem', fontWeight: 700, letterSpacing: '0.02em', color: ACCENT }}>browser</span>
            <NavButton title={t('canvas.browser.close')} onClick={() => app().removeStudioBrowser(prefix)}>
              <CloseIcon size={10} strokeWidth={1.6} />
            </NavButton>
          </div>
          <div style={{ display: 'flex', alignItems: 'center', gap: 2, height: 22, flex: 1, minWidth: 0, background: `${ACCENT}18`, borderRadius: 4, padding: '0 4px' }}>
            <BrowserToolbarExtras prefix={prefix} ready={ready} contentRef={content} />
            <NavButton title={t('canvas.browser.back')} onClick={() => {}}>
              <ChevronLeftIcon size={13} strokeWidth={1.8} />
            </NavButton>
            <NavButton title={t('canvas.browser.forward')} onClick={() => {}}>
              <ChevronRightIcon size={13} strokeWidth={1.8} />
            </NavButton>
            <NavButton title={t('common.refresh')} onClick={reload}>
              <RefreshIcon size={13} strokeWidth={2.2} />
            </NavButton>
            <div style={{ width: 1, height: 12, margin: '0 6px', background: `${ACCENT}40`, flexShrink: 0 }} />
            <input
              data-browser-address
              value={address}
              spellCheck={false}
              onMouseDown={(e) => e.stopPropagation()}
              onFocus={(e) => e.currentTarget.select()}
              onChange={(e) => setAddress(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  if (!address.trim()) return;
                  navigate(resolveBrowserUrl(address));
                } else if (e.key === 'Escape') {
                  setAddress(currentUrl);
                  e.currentTarget.blur();
                }
              }}
              className="qv-browser-address"
              style={{ flex: 1, minWidth: 0, background: 'transparent', border: 'none', outline: 'none', fontSize: '0.917rem', fontWeight: 700, color: ACCENT }}
            />
          </div>
        </div>
        <div style={{ minWidth: 0 }}>
          <BrowserTabStrip tabs={tabs} activeTabId={activeTab.id} accent={ACCENT} onSwitch={switchTab} onClose={closeTab} onAdd={addTab} />
        </div>
      </div>
      {error && (
        <div
          data-browser-error
          title={t('canvas.browser.dismissError')}
          onClick={() => setError(null)}
          style={{ fontSize: '0.75rem', color: '#fca5a5', background: '#7f1d1d33', borderBottom: '1px solid #7f1d1d80', padding: '2px 8px', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}
        >
          {error}
        </div>
      )}
      <div ref={content} data-browser-content style={{ flex: 1, position: 'relative', background: '#111', minHeight: 0 }}>
        {inHost ? (
          !ready && (
            <div style={{ position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', color: `${ACCENT}80`, fontSize: '0.8rem' }}>
              {t('common.loading')}
            </div>
          )
        ) : (
          <iframe
            key={frameKey}
            src={currentUrl}
            title="browser"
            sandbox="allow-same-origin allow-scripts allow-forms allow-popups allow-pointer-lock allow-downloads"
            style={{ width: '100%', height: '100%', border: 'none', background: '#fff' }}
          />
        )}
      </div>
      <ResizeHandles onStart={(dir, e) => {
        app().bringStudioBrowserToFront(prefix);
        startResize(dir, e);
      }} />
    </div>
  );
});
