// The grid's browser cell: a header with tabs and an address field around an empty content
// area, over which the back end lays the active tab's view (or, outside the desktop host, an
// inline frame). Views are parked off-screen whenever they must not be seen.
import { memo, useCallback, useEffect, useRef, useState } from 'react';
import { isDesktopHost } from '../bridge/core';
import { useTranslation } from '../i18n';
import { CloseIcon, PlusIcon } from '../app/icons';
import { useAppStore, type GridCell } from '../app/appStore';
import { handedOverBrowsers } from '../app/handover';
import { useGridShown } from '../app/screenFocus';
import { useSettingsStore } from '../app/settingsStore';
import type { CellComponentProps } from '../app/services';
import { BROWSER_HOME_URL, getFaviconUrl } from './address';
import { coveredBy, useWebviewCoversStore } from './webviewCover';
import { BROWSER_ACCENT, BrowserBody, BrowserNavRow } from './BrowserChrome';
import { MAX_TABS, PARK, useBrowserTabs, type BrowserTab, type BrowserTabsState } from './useBrowserTabs';

export { BROWSER_ACCENT } from './BrowserChrome';
export { MAX_TABS, type BrowserTab } from './useBrowserTabs';

/**
 * Tabs and the active tab of every cell prefix shown so far, for the life of the page; a window
 * that took a workspace over starts with the tabs its browsers showed in the other window.
 */
export const tabsCache = new Map<string, BrowserTabsState>(Object.entries(handedOverBrowsers()));

/** The tabs of the cells with these prefixes, for those shown so far. */
export function tabsOf(prefixes: readonly string[]): Record<string, BrowserTabsState> {
  const out: Record<string, BrowserTabsState> = {};
  for (const prefix of prefixes) {
    const state = tabsCache.get(prefix);
    if (state) out[prefix] = { tabs: state.tabs.map(({ id, url, title }) => ({ id, url, title })), activeTabId: state.activeTabId };
  }
  return out;
}

const inHost = isDesktopHost();

/** Frames the content area must hold still after a change before the placement stops measuring. */
export const SETTLE_FRAMES = 10;

/**
 * How often a settled placement looks again whether its content area moved. A size observer sees
 * no shift that keeps the size (a cell moved down by a late re-flow around it); the view would
 * then hang over the header and leave a band at the area's bottom until the next re-flow.
 */
export const RECHECK_MS = 250;

/** The prefix of a cell's view labels. */
export function cellPrefixOf(cell: Pick<GridCell, 'browserId' | 'cellIndex'>, sessionId: string | undefined): string {
  return cell.browserId || sessionId || `browser-${cell.cellIndex}`;
}

// Whether some workspace still holds the cell (by its browserId, else by its session id). A
// workspace whose last cell was closed keeps the cell records but no sessions: such a record
// holds nothing, or the closed cell's views would stay parked for good.
function cellStillUsed(browserId: string | undefined, sessionId: string | undefined): boolean {
  const { cells, sessions, workspaceSnapshots } = useAppStore.getState();
  const snapshots = Object.values(workspaceSnapshots);
  if (browserId) {
    const holds = (list: GridCell[] | undefined, map: Record<number, string> | undefined) =>
      (list ?? []).some((c) => c.browserId === browserId && map?.[c.cellIndex] !== undefined);
    return holds(cells, sessions) || snapshots.some((s) => holds(s.cells, s.sessions));
  }
  if (!sessionId) return false;
  const has = (map: Record<number, string> | undefined) => Object.values(map ?? {}).includes(sessionId);
  return has(sessions) || snapshots.some((s) => has(s.sessions));
}

/** The least width of a tab strip beside the navigation row. */
export const TAB_STRIP_MIN = 96;

/** The tooltips of a tab strip's buttons. */
export interface TabStripTexts {
  closeTab: string;
  newTab: string;
  tabLimit: string;
}

/**
 * Where a scrolling box must stand so that an item lies wholly in sight: unchanged when it does,
 * else the nearest position that shows it: its right edge at the box's right edge when it lies beyond,
 * its left edge at the box's left edge when it lies before.
 */
export function scrollToReveal(scrollLeft: number, clientWidth: number, itemLeft: number, itemWidth: number): number {
  const right = itemLeft + itemWidth;
  if (right > scrollLeft + clientWidth) return right - clientWidth;
  if (itemLeft < scrollLeft) return itemLeft;
  return scrollLeft;
}

function reveal(box: HTMLElement | null, item: HTMLElement | null): void {
  if (!box || !item) return;
  const next = scrollToReveal(box.scrollLeft, box.clientWidth, item.offsetLeft, item.offsetWidth);
  if (next !== box.scrollLeft) box.scrollLeft = next;
}

/**
 * A vertical wheel over a strip that overflows scrolls it sideways; the strip keeps that wheel to
 * itself. Answers whether it did.
 */
export function wheelStrip(box: HTMLElement, e: Pick<WheelEvent, 'deltaX' | 'deltaY' | 'deltaMode' | 'ctrlKey' | 'metaKey'>): boolean {
  const room = box.scrollWidth - box.clientWidth;
  if (room <= 0 || e.ctrlKey || e.metaKey) return false;  // Ctrl with the wheel zooms
  const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
  if (delta === 0) return false;
  // Lines and pages (delta modes 1 and 2) in pixels of about a tab's width.
  const px = e.deltaMode === 1 ? delta * 40 : e.deltaMode === 2 ? delta * box.clientWidth : delta;
  box.scrollLeft = Math.min(room, Math.max(0, box.scrollLeft + px));
  return true;
}

export function BrowserTabItem({ tab, active, accent, closeTitle, closeStroke, onSwitch, onClose, onFocus }: {
  tab: BrowserTab;
  active: boolean;
  accent: string;
  closeTitle: string;
  closeStroke?: number;
  onSwitch: (id: string) => void;
  onClose: (id: string) => void;
  onFocus?: (el: HTMLElement) => void;
}) {
  const [hover, setHover] = useState(false);
  const [focused, setFocused] = useState(false);
  const [closeHover, setCloseHover] = useState(false);
  const [iconFailed, setIconFailed] = useState(false);
  const favicon = getFaviconUrl(tab.url);
  return (
    <div
      role="tab"
      tabIndex={0}
      aria-selected={active}
      data-browser-tab={tab.id}
      className="qv-browser-tab"
      title={tab.title}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={() => !active && onSwitch(tab.id)}
      onKeyDown={(e) => {
        // The tab's own keys; its close button handles its own.
        if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
        e.preventDefault();
        if (!active) onSwitch(tab.id);
      }}
      onFocus={(e) => {
        setFocused(true);
        onFocus?.(e.currentTarget);
      }}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        position: 'relative',
        height: 22,
        width: active ? 96 : 76,
        flexShrink: 0,
        transition: 'width 0.15s',
        padding: '0 20px 0 6px',
        borderRadius: 4,
        boxSizing: 'border-box',
        display: 'flex',
        alignItems: 'center',
        gap: 4,
        background: active ? `${accent}b3` : hover ? `${accent}55` : `${accent}33`,
        cursor: 'default',
      }}
    >
      {favicon && !iconFailed && (
        <img src={favicon} alt="" width={12} height={12} style={{ borderRadius: 2, flexShrink: 0 }} onError={() => setIconFailed(true)} />
      )}
      <span
        style={{
          fontSize: '0.833rem',
          fontWeight: active ? 600 : 400,
          color: active ? '#fff' : 'var(--text-secondary)',
          overflow: 'hidden',
          textOverflow: 'ellipsis',
          whiteSpace: 'nowrap',
        }}
      >
        {tab.title}
      </span>
      {(hover || focused) && (
        <button
          type="button"
          data-browser-tab-close={tab.id}
          className="qv-browser-tab-close"
          title={closeTitle}
          aria-label={closeTitle}
          onClick={(e) => {
            e.stopPropagation();
            onClose(tab.id);
          }}
          onMouseEnter={() => setCloseHover(true)}
          onMouseLeave={() => setCloseHover(false)}
          style={{
            position: 'absolute',
            right: 3,
            top: '50%',
            transform: 'translateY(-50%)',
            width: 14,
            height: 14,
            padding: 0,
            border: 'none',
            borderRadius: 3,
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            background: closeHover ? 'rgba(196,43,28,0.25)' : 'transparent',
            color: closeHover ? '#ff6b6b' : 'var(--text-muted)',
          }}
        >
          <CloseIcon size={10} strokeWidth={closeStroke} />
        </button>
      )}
    </div>
  );
}

export function AddTabBtn({ accent, onClick, disabled, titles }: { accent: string; onClick: () => void; disabled: boolean; titles: { newTab: string; tabLimit: string } }) {
  const [hover, setHover] = useState(false);
  const title = disabled ? titles.tabLimit : titles.newTab;
  return (
    <button
      type="button"
      data-browser-add-tab
      title={title}
      aria-label={title}
      disabled={disabled}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={() => !disabled && onClick()}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: 22,
        height: 22,
        flexShrink: 0,
        padding: 0,
        border: 'none',
        borderRadius: 4,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: !disabled && hover ? `${accent}33` : `${accent}18`,
        color: disabled ? `${accent}40` : hover ? '#fff' : accent,
        opacity: disabled ? 0.4 : 1,
        cursor: disabled ? 'not-allowed' : 'default',
      }}
    >
      <PlusIcon size={11} strokeWidth={1.5} />
    </button>
  );
}

export function BrowserTabStrip({ tabs, activeTabId, accent, texts, closeStroke, onSwitch, onClose, onAdd }: {
  tabs: BrowserTab[];
  activeTabId: string;
  accent: string;
  texts: TabStripTexts;
  /** Stroke width of the tabs' close icons (the icon's own by default). */
  closeStroke?: number;
  onSwitch: (id: string) => void;
  onClose: (id: string) => void;
  onAdd: () => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  // Set when a tab is closed from the keyboard: the focus then goes to the tab that is active after.
  const refocus = useRef(false);
  // Keeps the active tab in sight when it changes or a tab comes or goes; a page's new title
  // must not scroll back a strip the user has scrolled.
  useEffect(() => {
    const el = box.current;
    const tab = el?.querySelector<HTMLElement>(`[data-browser-tab="${activeTabId}"]`) ?? null;
    reveal(el, tab);
    if (refocus.current) {
      refocus.current = false;
      tab?.focus();
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeTabId, tabs.length]);
  // The wheel scrolls the strip sideways (a listener of its own: the page's are passive).
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (!wheelStrip(el, e)) return;
      e.preventDefault();
      e.stopPropagation();
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, []);
  const close = (id: string) => {
    refocus.current = !!box.current?.contains(document.activeElement);
    onClose(id);
  };
  const onTabFocus = useCallback((el: HTMLElement) => reveal(box.current, el), []);
  return (
    <div data-browser-tab-strip style={{ display: 'flex', justifyContent: 'flex-end', alignItems: 'center', gap: 2, minWidth: 0 }}>
      {/* Tabs start at the box's left edge so that an overflow runs to the right, where it scrolls. */}
      <div ref={box} role="tablist" style={{ display: 'flex', gap: 2, overflowX: 'auto', scrollbarWidth: 'none', minWidth: 0 }}>
        {tabs.map((tab) => (
          <BrowserTabItem
            key={tab.id}
            tab={tab}
            active={tab.id === activeTabId}
            accent={accent}
            closeTitle={texts.closeTab}
            closeStroke={closeStroke}
            onSwitch={onSwitch}
            onClose={close}
            onFocus={onTabFocus}
          />
        ))}
      </div>
      <AddTabBtn accent={accent} onClick={onAdd} disabled={tabs.length >= MAX_TABS} titles={texts} />
    </div>
  );
}

interface BodyProps extends CellComponentProps {
  prefix: string;
  browserId: string | undefined;
}

const BrowserCellBody = memo(function BrowserCellBody(props: BodyProps) {
  const { prefix, browserId, sessionId, cellIndex, isDragging, isDragOver, onTabMouseDown } = props;
  const { t } = useTranslation();
  const settingUrl = useSettingsStore((s) => s.studioDefaultBrowserUrl);
  const presetUrl = (props.cell as GridCell).preset?.defaultUrl;
  const defaultUrl = settingUrl || presetUrl || BROWSER_HOME_URL;
  const [hover, setHover] = useState(false);
  const covers = useWebviewCoversStore((s) => s.covers);
  const stillUsed = useCallback(() => cellStillUsed(browserId, sessionId), [browserId, sessionId]);
  const b = useBrowserTabs({
    prefix,
    cache: tabsCache,
    firstUrl: defaultUrl,
    newTabUrl: defaultUrl,
    newTabTitle: t('browser.newTabTitle'),
    stillUsed,
    onLastTabClosed: () => void useAppStore.getState().closeAgent(cellIndex),
  });
  const { ready, activeLabel, tabs, tabIds, labelOf, placeTick, live, tabsRef, content, place, crashed } = b;

  // A view is drawn above the page: it comes out only once a frame of the page with its cell
  // shown has been painted, so that it never stands over the screen still shown before, and it
  // goes at once when the cell's grid is no longer shown (another workspace's kept grid).
  const shown = useGridShown();
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    setPainted(false);
    if (!shown) return;
    let live = true;
    const frame = requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => live && setPainted(true);
      channel.port2.postMessage(0);
    });
    return () => {
      live = false;
      cancelAnimationFrame(frame);
    };
  }, [shown]);
  const showing = shown && painted;

  // Placement pass: the active view over the content area, every other view parked, and the
  // active one too while a cover overlaps it or its crashed page's notice shows. The view follows
  // every re-flow within a frame: a change of the area's size, of the window's or of the display
  // scale moves it at the next frame, and the frames after that keep measuring until the area has
  // held still for a while, so that a shift without a size change (the grid settling) is followed too.
  useEffect(() => {
    if (!inHost || !ready) return;
    if (!showing) {
      for (const tab of tabsRef.current) {
        const label = labelOf(tab.id);
        if (live.current.has(label)) void place(label, PARK, PARK, 1, 1);
      }
      return;
    }
    const sent = new Map<string, string>();
    const send = (label: string, x: number, y: number, w: number, h: number): boolean => {
      const key = `${x},${y},${w},${h}`;
      if (sent.get(label) === key) return false;
      sent.set(label, key);
      void place(label, x, y, w, h);
      return true;
    };
    // The content area's rectangle at the last placement.
    let placed = '';
    const rectKey = (r: DOMRect) => `${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.width)},${Math.round(r.height)}`;
    // Answers whether anything had to be sent.
    const apply = (): boolean => {
      const el = content.current;
      if (!el) return false;
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) return false;
      placed = rectKey(r);
      let moved = false;
      for (const tab of tabsRef.current) {
        const label = labelOf(tab.id);
        if (label !== activeLabel && live.current.has(label)) moved = send(label, PARK, PARK, 1, 1) || moved;
      }
      if (!live.current.has(activeLabel)) return moved;
      const rect = { x: r.left, y: r.top, w: r.width, h: r.height };
      if (crashed || coveredBy(useWebviewCoversStore.getState().covers, rect)) return send(activeLabel, PARK, PARK, 1, 1) || moved;
      return send(activeLabel, Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)) || moved;
    };
    let frameId = 0;
    let still = 0;
    const step = () => {
      frameId = 0;
      still = apply() ? 0 : still + 1;
      if (still < SETTLE_FRAMES) frameId = requestAnimationFrame(step);
    };
    const schedule = () => {
      still = 0;
      if (!frameId) frameId = requestAnimationFrame(step);
    };
    apply();
    schedule();
    const observer = new ResizeObserver(schedule);
    if (content.current) observer.observe(content.current);
    window.addEventListener('resize', schedule);
    window.addEventListener('quorvale-refit', schedule);
    const recheck = window.setInterval(() => {
      const el = content.current;
      if (frameId || !el) return;
      const r = el.getBoundingClientRect();
      if (r.width >= 1 && r.height >= 1 && rectKey(r) !== placed) schedule();
    }, RECHECK_MS);
    return () => {
      cancelAnimationFrame(frameId);
      window.clearInterval(recheck);
      observer.disconnect();
      window.removeEventListener('resize', schedule);
      window.removeEventListener('quorvale-refit', schedule);
    };
  }, [ready, activeLabel, tabIds, covers, labelOf, placeTick, content, live, tabsRef, place, showing, crashed]);

  const accent = BROWSER_ACCENT;
  return (
    <div
      data-browser-cell={prefix}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: 'flex',
        flexDirection: 'column',
        height: '100%',
        background: 'var(--terminal-bg)',
        border: `1px solid ${accent}${hover ? 'cc' : '80'}`,
        borderRadius: 4,
        boxShadow: isDragOver ? `0 0 0 1px ${accent}40` : hover ? `0 0 10px 1px ${accent}30` : 'none',
        outline: isDragOver ? `1px solid ${accent}80` : 'none',
        opacity: isDragging ? 0.45 : 1,
        transition: 'border-color 0.2s, box-shadow 0.2s',
        overflow: 'hidden',
        boxSizing: 'border-box',
      }}
    >
      <div
        onMouseDown={() => onTabMouseDown(cellIndex)}
        style={{
          display: 'grid',
          // The tab strip keeps room for "+" and part of a tab however narrow the cell.
          gridTemplateColumns: `minmax(0, 400px) minmax(${TAB_STRIP_MIN}px, 1fr)`,
          gap: 6,
          padding: '5px 8px',
          cursor: isDragging ? 'grabbing' : 'grab',
          background: isDragOver ? `${accent}12` : 'var(--terminal-bg)',
        }}
      >
        <div style={{ display: 'flex', alignItems: 'center', gap: 6, minWidth: 0 }}>
          <div style={{ display: 'flex', alignItems: 'center', gap: 4, background: `${accent}18`, borderRadius: 4, padding: '2px 4px 2px 6px' }}>
            <span style={{ fontSize: '0.917rem', fontWeight: 700, letterSpacing: '0.02em', color: accent }}>browser</span>
            <CloseCellButton title={t('browser.closeBrowser')} onClose={() => void useAppStore.getState().closeAgent(cellIndex)} />
          </div>
          <BrowserNavRow b={b} prefix={prefix} titles={{ back: t('common.back'), forward: t('browser.forward') }} />
        </div>
        <BrowserTabStrip
          tabs={tabs}
          activeTabId={b.activeTab.id}
          accent={accent}
          texts={{ closeTab: t('common.close'), newTab: t('browser.newTab'), tabLimit: t('browser.tabLimitReached') }}
          onSwitch={b.switchTab}
          onClose={b.closeTab}
          onAdd={b.addTab}
        />
      </div>
      <BrowserBody b={b} dismissTitle={t('browser.dismissError')} />
    </div>
  );
});

function CloseCellButton({ title, onClose }: { title: string; onClose: () => void }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      data-browser-close-cell
      onMouseDown={(e) => e.stopPropagation()}
      onClick={onClose}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: 14,
        height: 14,
        padding: 0,
        border: 'none',
        borderRadius: 3,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: hover ? '#c42b1c' : 'transparent',
        color: hover ? '#fff' : BROWSER_ACCENT,
      }}
    >
      <CloseIcon size={11} />
    </button>
  );
}

/**
 * The cell view. A frame handed another cell's record (the grid keys frames by position) is
 * treated as the old cell going away and the new one being shown.
 */
export const BrowserCell = memo(function BrowserCell(props: CellComponentProps) {
  const cell = props.cell as GridCell;
  const prefix = cellPrefixOf(cell, props.sessionId);
  return <BrowserCellBody key={prefix} {...props} prefix={prefix} browserId={cell.browserId} />;
});
