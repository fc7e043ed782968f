// A browser on the canvas: tabs of native child web views laid over the window exactly where the
// node lies on screen, clipped to the area between the title bar and the status bar, and parked
// whenever it is dragged, resized, covered, too small to show, or behind another browser node.
import { memo, useCallback, useEffect, useState } from 'react';
import { isDesktopHost } from '../bridge/core';
import { useTranslation } from '../i18n';
import { CloseIcon } from '../app/icons';
import { useAppStore } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import { BROWSER_HOME_URL } from '../browser/address';
import { BrowserTabStrip, TAB_STRIP_MIN } from '../browser/BrowserCell';
import { BROWSER_ACCENT, BrowserBody, BrowserNavRow, NavButton } from '../browser/BrowserChrome';
import { updateBrowserWebviewBounds } from '../browser/bridge';
import { coveredBy, useWebviewCoversStore } from '../browser/webviewCover';
import { park, useBrowserTabs, type BrowserTabsState } from '../browser/useBrowserTabs';
import { TITLEBAR_HEIGHT } from './canvasMath';
import { ResizeHandles } from './ResizeHandles';
import { useItemGestures, type GroupDrag } from './useItemGestures';
import type { StudioBrowser } from './types';

export const ACCENT = BROWSER_ACCENT;
export const MIN_WIDTH = 500;
export const MIN_HEIGHT = 300;
export const STATUSBAR_HEIGHT = 22;
const MIN_SHOWN = 50;

/** Tabs of every canvas browser node shown so far, for the life of the page. */
export const canvasTabsCache = new Map<string, BrowserTabsState>();

const inHost = isDesktopHost();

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

export const CanvasBrowserNode = memo(function CanvasBrowserNode({ browser, zoom, isSelected, groupDrag }: { browser: StudioBrowser; zoom: number; isSelected: boolean; groupDrag: GroupDrag }) {
  const { t } = useTranslation();
  const prefix = browser.id;
  const app = useAppStore.getState;
  const settingUrl = useSettingsStore((s) => s.studioDefaultBrowserUrl);
  const defaultUrl = settingUrl || BROWSER_HOME_URL;
  const behind = useAppStore((s) => liesBehind(browser, s.studioBrowsers));
  const viewport = useAppStore((s) => s.studioViewport);
  const covers = useWebviewCoversStore((s) => s.covers);
  const [hover, setHover] = useState(false);
  const stillUsed = useCallback(() => nodeStillUsed(prefix), [prefix]);
  const released = useCallback(() => void canvasTabsCache.delete(prefix), [prefix]);
  const b = useBrowserTabs({
    prefix,
    cache: canvasTabsCache,
    firstUrl: browser.url,
    newTabUrl: defaultUrl,
    newTabTitle: t('canvas.browser.newTab'),
    // The node's record keeps the shown address, so a saved studio reopens on it.
    url: { value: browser.url, set: (url) => app().updateStudioBrowser(prefix, { url }) },
    stillUsed,
    onLastTabClosed: () => app().removeStudioBrowser(prefix),
    onReleased: released,
    logTag: '[canvas-browser]',
  });
  const { ready, activeLabel, tabs, labelOf, placeTick, live, tabsRef, content } = b;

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
  }, [ready, activeLabel, tabs, covers, labelOf, placeTick, moving, behind, browser.x, browser.y, browser.width, browser.height, viewport.x, viewport.y, viewport.zoom, content, live, tabsRef]);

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
        boxShadow: 'none',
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
        style={{ display: 'grid', gridTemplateColumns: `minmax(0, 400px) minmax(${TAB_STRIP_MIN}px, 1fr)`, gap: 6, padding: '5px 8px', cursor: dragging ? 'grabbing' : 'grab', background: 'var(--terminal-bg)' }}
      >
        <div style={{ display: 'flex', alignItems: 'center', gap: 6, minWidth: 0 }}>
          <div style={{ display: 'flex', alignItems: 'center', gap: 4, background: `${ACCENT}18`, borderRadius: 4, padding: '2px 4px 2px 6px' }}>
            <span style={{ fontSize: '0.917rem', fontWeight: 700, letterSpacing: '0.02em', color: ACCENT }}>browser</span>
            <NavButton title={t('canvas.browser.close')} onClick={() => app().removeStudioBrowser(prefix)}>
              <CloseIcon size={10} strokeWidth={1.6} />
            </NavButton>
          </div>
          <BrowserNavRow
            b={b}
            prefix={prefix}
            titles={{ back: t('canvas.browser.back'), forward: t('canvas.browser.forward') }}
            strokes={{ step: 1.8, reload: 2.2 }}
          />
        </div>
        <div style={{ minWidth: 0 }}>
          <BrowserTabStrip
            tabs={tabs}
            activeTabId={b.activeTab.id}
            accent={ACCENT}
            texts={{ closeTab: t('canvas.browser.closeTab'), newTab: t('canvas.browser.newTab'), tabLimit: t('canvas.browser.tabLimit') }}
            closeStroke={1.4}
            onSwitch={b.switchTab}
            onClose={b.closeTab}
            onAdd={b.addTab}
          />
        </div>
      </div>
      <BrowserBody b={b} dismissTitle={t('canvas.browser.dismissError')} />
      <ResizeHandles onStart={(dir, e) => {
        app().bringStudioBrowserToFront(prefix);
        startResize(dir, e);
      }} />
    </div>
  );
});
