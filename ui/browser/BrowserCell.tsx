// The grid's browser cell: a header with tabs and an address field around an empty content
// area, over which the back end lays the active tab's view (or, outside the desktop host, an
// inline frame). Views are parked off-screen whenever they must not be seen.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { isDesktopHost } from '../bridge/core';
import { useTranslation } from '../i18n';
import { ChevronLeftIcon, ChevronRightIcon, CloseIcon, PlusIcon, RefreshIcon } from '../app/icons';
import { useAppStore, type GridCell } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import type { CellComponentProps } from '../app/services';
import { BROWSER_HOME_URL, getFaviconUrl, getTabTitle, resolveBrowserUrl } from './address';
import {
  closeBrowserWebview,
  createBrowserWebview,
  navigateBrowserWebview,
  updateBrowserWebviewBounds,
} from './bridge';
import { dropPrefix, getAlive, markAlive, markDead } from './liveness';
import { coveredBy, useWebviewCoversStore } from './webviewCover';
import { BrowserToolbarExtras } from './toolbarExtras';

export const BROWSER_ACCENT = '#9ca3af';
export const MAX_TABS = 6;
const PARK = -9999;

export interface BrowserTab {
  id: string;
  url: string;
  title: string;
}

/** Tabs and the active tab of every cell prefix shown so far, for the life of the page. */
export const tabsCache = new Map<string, { tabs: BrowserTab[]; activeTabId: string }>();

const inHost = isDesktopHost();

function park(label: string): void {
  updateBrowserWebviewBounds(label, PARK, PARK, 1, 1).catch(() => {});
}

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

export const embeddedNavBtnStyle: CSSProperties = {
  width: 18,
  height: 18,
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  background: 'transparent',
  border: 'none',
  borderRadius: 3,
  color: BROWSER_ACCENT,
  cursor: 'default',
  padding: 0,
  flexShrink: 0,
  transition: 'background 0.1s, color 0.1s',
};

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
      style={{ ...embeddedNavBtnStyle, background: hover ? `${BROWSER_ACCENT}33` : 'transparent', color: hover ? '#fff' : BROWSER_ACCENT }}
    >
      {children}
    </button>
  );
}

export function BrowserTabItem({ tab, active, accent, onSwitch, onClose }: {
  tab: BrowserTab;
  active: boolean;
  accent: string;
  onSwitch: (id: string) => void;
  onClose: (id: string) => void;
}) {
  const [hover, setHover] = useState(false);
  const [closeHover, setCloseHover] = useState(false);
  const [iconFailed, setIconFailed] = useState(false);
  const favicon = getFaviconUrl(tab.url);
  return (
    <div
      role="tab"
      aria-selected={active}
      data-browser-tab={tab.id}
      title={tab.title}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={() => !active && onSwitch(tab.id)}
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
      {hover && (
        <button
          type="button"
          data-browser-tab-close={tab.id}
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
          <CloseIcon size={10} />
        </button>
      )}
    </div>
  );
}

export function AddTabBtn({ accent, onClick, disabled }: { accent: string; onClick: () => void; disabled: boolean }) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const title = disabled ? t('browser.tabLimitReached') : t('browser.newTab');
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

export function BrowserTabStrip({ tabs, activeTabId, accent, onSwitch, onClose, onAdd }: {
  tabs: BrowserTab[];
  activeTabId: string;
  accent: string;
  onSwitch: (id: string) => void;
  onClose: (id: string) => void;
  onAdd: () => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  // Keeps the active tab in sight.
  useEffect(() => {
    const el = box.current;
    const tab = el?.querySelector<HTMLElement>(`[data-browser-tab="${activeTabId}"]`);
    if (!el || !tab) return;
    const right = tab.offsetLeft + tab.offsetWidth;
    if (right > el.scrollLeft + el.clientWidth) el.scrollLeft = right - el.clientWidth;
    else if (tab.offsetLeft < el.scrollLeft) el.scrollLeft = tab.offsetLeft;
  }, [activeTabId, tabs]);
  return (
    <div style={{ display: 'flex', justifyContent: 'flex-end', alignItems: 'center', gap: 2, minWidth: 0 }}>
      <div ref={box} role="tablist" style={{ display: 'flex', justifyContent: 'flex-end', gap: 2, overflowX: 'auto', scrollbarWidth: 'none', minWidth: 0 }}>
        {tabs.map((tab) => (
          <BrowserTabItem key={tab.id} tab={tab} active={tab.id === activeTabId} accent={accent} onSwitch={onSwitch} onClose={onClose} />
        ))}
      </div>
      <AddTabBtn accent={accent} onClick={onAdd} disabled={tabs.length >= MAX_TABS} />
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

  const [initial] = useState(() => {
    const cached = tabsCache.get(prefix);
    if (cached) return cached;
    return { tabs: [{ id: 'tab-0', url: defaultUrl, title: getTabTitle(defaultUrl, t('browser.newTabTitle')) }], activeTabId: 'tab-0' };
  });
  const [tabs, setTabs] = useState<BrowserTab[]>(initial.tabs);
  const [activeTabId, setActiveTabId] = useState(initial.activeTabId);
  const activeTab = tabs.find((tab) => tab.id === activeTabId) ?? tabs[0];
  const [address, setAddress] = useState(activeTab.url);
  const [currentUrl, setCurrentUrl] = useState(activeTab.url);
  const [ready, setReady] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [hover, setHover] = useState(false);
  const [frameKey, setFrameKey] = useState(0);
  const [placeTick, setPlaceTick] = useState(0);
  const content = useRef<HTMLDivElement>(null);
  const frame = useRef<HTMLIFrameElement>(null);
  const live = useRef(new Set<string>());
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;
  const mounted = useRef(true);
  const passGen = useRef(0);
  const covers = useWebviewCoversStore((s) => s.covers);

  const labelOf = useCallback((tabId: string) => `${prefix}-${tabId}`, [prefix]);
  const activeLabel = labelOf(activeTab.id);

  const writeCache = useCallback(
    (nextTabs: BrowserTab[], nextActive: string) => tabsCache.set(prefix, { tabs: nextTabs, activeTabId: nextActive }),
    [prefix],
  );
  useEffect(() => {
    writeCache(tabs, activeTabId);
  }, [tabs, activeTabId, writeCache]);

  // Living views of this prefix, left by an earlier showing of the cell, are taken over.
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

  // Creation pass: a view for every tab that has none, created off-screen at the content
  // size; views of tabs that went are closed.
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

  // Placement pass: the active view over the content area, every other view parked; parked
  // while a cover overlaps or while the area changes size.
  useEffect(() => {
    if (!inHost || !ready) return;
    let resizing = false;
    let frameId = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const apply = () => {
      const el = content.current;
      if (!el) return;
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) return;
      for (const tab of tabsRef.current) {
        const label = labelOf(tab.id);
        if (label !== activeLabel && live.current.has(label)) park(label);
      }
      if (!live.current.has(activeLabel)) return;
      const rect = { x: r.left, y: r.top, w: r.width, h: r.height };
      if (coveredBy(useWebviewCoversStore.getState().covers, rect)) park(activeLabel);
      else updateBrowserWebviewBounds(activeLabel, Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)).catch(() => {});
      resizing = false;
    };
    const resizeStep = () => {
      if (!resizing) {
        resizing = true;
        if (live.current.has(activeLabel)) park(activeLabel);
      }
      clearTimeout(timer);
      timer = setTimeout(apply, 60);
    };
    const schedule = () => {
      cancelAnimationFrame(frameId);
      frameId = requestAnimationFrame(resizeStep);
    };
    apply();
    const observer = new ResizeObserver(schedule);
    if (content.current) observer.observe(content.current);
    window.addEventListener('resize', schedule);
    window.addEventListener('quorvale-refit', schedule);
    return () => {
      cancelAnimationFrame(frameId);
      clearTimeout(timer);
      observer.disconnect();
      window.removeEventListener('resize', schedule);
      window.removeEventListener('quorvale-refit', schedule);
    };
  }, [ready, activeLabel, tabs, covers, labelOf, placeTick]);

  // Off the screen: parked while a workspace still holds the cell, else closed for good.
  useEffect(
    () => () => {
      if (!inHost || live.current.size === 0) return;
      if (cellStillUsed(browserId, sessionId)) {
        for (const label of live.current) park(label);
        return;
      }
      const all = new Set([...live.current, ...dropPrefix(prefix)]);
      for (const label of all) closeBrowserWebview(label).catch(() => {});
      live.current.clear();
    },
    [prefix, browserId, sessionId],
  );

  const navigate = useCallback(
    (url: string) => {
      setCurrentUrl(url);
      setAddress(url);
      setError(null);
      const title = getTabTitle(url, t('browser.newTabTitle'));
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
    },
    [activeTab.id, activeLabel, t],
  );

  const reload = () => {
    if (!inHost) {
      setFrameKey((k) => k + 1);
      return;
    }
    if (live.current.has(activeLabel)) navigateBrowserWebview(activeLabel, currentUrl).catch(() => {});
  };

  const step = (direction: 'back' | 'forward') => {
    if (inHost) return;  // the views offer no history navigation
    try {
      const history = frame.current?.contentWindow?.history;
      if (direction === 'back') history?.back();
      else history?.forward();
    } catch {
      // a frame of another origin
    }
  };

  const switchTab = (id: string) => {
    const tab = tabs.find((x) => x.id === id);
    if (!tab || id === activeTabId) return;
    if (inHost && live.current.has(activeLabel)) park(activeLabel);
    setActiveTabId(id);
    setCurrentUrl(tab.url);
    setAddress(tab.url);
  };

  const addTab = () => {
    if (tabs.length >= MAX_TABS) return;
    const tab = { id: `tab-${Date.now()}`, url: defaultUrl, title: getTabTitle(defaultUrl, t('browser.newTabTitle')) };
    if (inHost && live.current.has(activeLabel)) park(activeLabel);
    setTabs((list) => [...list, tab]);
    setActiveTabId(tab.id);
    setCurrentUrl(tab.url);
    setAddress(tab.url);
  };

  const closeTab = (id: string) => {
    if (tabs.length === 1) {
      void useAppStore.getState().closeAgent(cellIndex);
      return;
    }
    const at = tabs.findIndex((x) => x.id === id);
    if (at < 0) return;
    const rest = tabs.filter((x) => x.id !== id);
    setTabs(rest);
    if (id === activeTabId) {
      const next = rest[Math.max(0, at - 1)];
      setActiveTabId(next.id);
      setCurrentUrl(next.url);
      setAddress(next.url);
    }
  };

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
          gridTemplateColumns: '400px 1fr',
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
          <div
            style={{ display: 'flex', alignItems: 'center', gap: 2, height: 22, flex: 1, minWidth: 0, background: `${accent}18`, borderRadius: 4, padding: '0 4px' }}
          >
            <BrowserToolbarExtras prefix={prefix} ready={ready} contentRef={content} />
            <NavButton title={t('common.back')} onClick={() => step('back')}>
              <ChevronLeftIcon size={13} />
            </NavButton>
            <NavButton title={t('browser.forward')} onClick={() => step('forward')}>
              <ChevronRightIcon size={13} />
            </NavButton>
            <NavButton title={t('common.refresh')} onClick={reload}>
              <RefreshIcon size={13} />
            </NavButton>
            <div style={{ width: 1, height: 12, margin: '0 6px', background: `${accent}40`, flexShrink: 0 }} />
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
              style={{ flex: 1, minWidth: 0, background: 'transparent', border: 'none', outline: 'none', fontSize: '0.917rem', fontWeight: 700, color: accent }}
            />
          </div>
        </div>
        <BrowserTabStrip tabs={tabs} activeTabId={activeTab.id} accent={accent} onSwitch={switchTab} onClose={closeTab} onAdd={addTab} />
      </div>
      {error && (
        <div
          data-browser-error
          title={t('browser.dismissError')}
          onClick={() => setError(null)}
          style={{
            fontSize: '0.75rem',
            color: '#fca5a5',
            background: '#7f1d1d33',
            borderBottom: '1px solid #7f1d1d80',
            padding: '2px 8px',
            whiteSpace: 'nowrap',
            overflow: 'hidden',
            textOverflow: 'ellipsis',
          }}
        >
          {error}
        </div>
      )}
      <div ref={content} data-browser-content style={{ flex: 1, position: 'relative', background: '#111', minHeight: 0 }}>
        {inHost ? (
          !ready && (
            <div style={{ position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', color: `${accent}80`, fontSize: '0.8rem' }}>
              {t('common.loading')}
            </div>
          )
        ) : (
          <iframe
            key={frameKey}
            ref={frame}
            src={currentUrl}
            title="browser"
            sandbox="allow-same-origin allow-scripts allow-forms allow-popups allow-pointer-lock allow-downloads"
            style={{ width: '100%', height: '100%', border: 'none', background: '#fff' }}
          />
        )}
      </div>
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
