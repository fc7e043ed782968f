// A browser on the canvas: tabs of native child web views laid over the window exactly where the
// node lies on screen, clipped to the area between the title bar and the status bar and kept off
// the canvas toolbar, and parked whenever it is dragged, resized, covered, too small to show,
// showing a crashed page's notice, or under another item of the canvas. The views are drawn above the whole page, so an item stacked
// above the node would otherwise lie hidden under its page.
import { memo, useCallback, useEffect, useRef, useState } from 'react';
import { isDesktopHost } from '../bridge/core';
import { useTranslation } from '../i18n';
import { CloseIcon } from '../app/icons';
import { useAppStore } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import { BROWSER_HOME_URL } from '../browser/address';
import { BrowserTabStrip, TAB_STRIP_MIN } from '../browser/BrowserCell';
import { BROWSER_ACCENT, BrowserBody, BrowserNavRow, NavButton } from '../browser/BrowserChrome';
import { coveredBy, useWebviewCoversStore } from '../browser/webviewCover';
import { park, useBrowserTabs, type BrowserTabsState } from '../browser/useBrowserTabs';
import { TITLEBAR_HEIGHT } from './canvasMath';
import { ResizeHandles } from './ResizeHandles';
import { useItemGestures, type GroupDrag } from './useItemGestures';
import type { StudioBrowser, StudioFields } from './types';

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

type Box = { x: number; y: number; w: number; h: number };

const overlaps = (a: Box, b: Box) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/**
 * The placement kept clear of `obstacle` (the canvas toolbar): the page loses its bottom or its
 * right part, whichever leaves more of it, or null when less than 50 pixels would remain.
 */
export function keepClearOf(place: Box, obstacle: Box | null): Box | null {
  if (!obstacle || obstacle.w <= 0 || obstacle.h <= 0 || !overlaps(place, obstacle)) return place;
  const above = { ...place, h: Math.floor(obstacle.y) - place.y };
  const beside = { ...place, w: Math.floor(obstacle.x) - place.x };
  const fits = (b: Box) => b.w >= MIN_SHOWN && b.h >= MIN_SHOWN;
  const options = [above, beside].filter(fits).sort((a, b) => b.w * b.h - a.w * a.h);
  return options[0] ?? null;
}

/**
 * A text that changes whenever an item that may stand above the node comes, goes, moves or
 * changes size: each placement then looks again at what lies over the page.
 */
export function itemsAboveKey(self: StudioBrowser, s: Pick<StudioFields, 'studioNodes' | 'studioGroups' | 'studioNotes' | 'studioTaskLists' | 'studioMedia' | 'studioBrowsers'>): string {
  const parts: string[] = [];
  const add = (kind: string, list: readonly { id: string; x: number; y: number; width: number; height: number; zIndex: number }[], extra?: (i: number) => string | number) =>
    list.forEach((o, i) => {
      if (o.id !== self.id && o.zIndex > self.zIndex) parts.push(`${kind}:${o.id}:${o.x},${o.y},${o.width},${o.height},${o.zIndex}${extra ? `,${extra(i)}` : ''}`);
    });
  add('node', s.studioNodes);
  add('group', s.studioGroups);
  add('note', s.studioNotes);
  // A task list is as tall as its items.
  add('task', s.studioTaskLists, (i) => s.studioTaskLists[i].items.length);
  add('media', s.studioMedia);
  add('browser', s.studioBrowsers);
  return parts.join(';');
}

/**
 * Whether an item of the canvas stacked above the node (a greater z value) overlaps `rect` on
 * screen, measured from the items as drawn (a task list has no stored height).
 */
function itemAboveOverlaps(node: Element | null, zIndex: number, rect: Box): boolean {
  const layer = node?.parentElement;
  if (!node || !layer) return false;
  for (const el of Array.from(layer.children)) {
    if (el === node || !(el instanceof HTMLElement) || !el.hasAttribute('data-canvas-node')) continue;
    const z = Number(el.style.zIndex);
    if (!Number.isFinite(z) || z <= zIndex) continue;
    const r = el.getBoundingClientRect();
    if (r.width >= 1 && r.height >= 1 && overlaps(rect, { x: r.left, y: r.top, w: r.width, h: r.height })) return true;
  }
  return false;
}

/** The canvas toolbar's rectangle on screen, or null when there is none. */
function toolbarRect(): Box | null {
  const r = document.querySelector('[data-canvas-toolbar]')?.getBoundingClientRect();
  return r && r.width >= 1 && r.height >= 1 ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;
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
  const aboveKey = useAppStore((s) => itemsAboveKey(browser, s));
  const nodeRef = useRef<HTMLDivElement>(null);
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
  const { ready, activeLabel, tabs, tabIds, labelOf, placeTick, live, tabsRef, content, place: placeView, crashed } = b;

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
      if (moving || behind || crashed) {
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
      if (coveredBy(useWebviewCoversStore.getState().covers, rect) || itemAboveOverlaps(nodeRef.current, browser.zIndex, rect)) {
        park(activeLabel);
        return;
      }
      const clipped = clipToWindow(r, window.innerHeight);
      const place = clipped && keepClearOf(clipped, toolbarRect());
      if (!place) park(activeLabel);
      else void placeView(activeLabel, place.x, place.y, place.w, place.h);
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
  }, [ready, activeLabel, tabIds, covers, labelOf, placeTick, moving, behind, aboveKey, browser.x, browser.y, browser.width, browser.height, browser.zIndex, viewport.x, viewport.y, viewport.zoom, content, live, tabsRef, placeView, crashed]);

  const lit = hover || dragging || isSelected;
  return (
    <div
      ref={nodeRef}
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
