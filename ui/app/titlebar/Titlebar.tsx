// The window's own title bar: logo, workspace tabs, the current view's buttons and the window
// buttons. The bar is the window's caption: a press on its bare parts moves the window.
import { memo, useCallback, useEffect, useMemo, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useTranslation } from '../../i18n';
import { MAX_CELLS, useAppStore } from '../appStore';
import { CanvasNodesIcon, ChevronLeftIcon, CloseIcon, SlidersIcon, WinMaximizeIcon, WinMinimizeIcon } from '../icons';
import { LIGHT_LOGO_FILTER, logoWhite, useLightTheme } from '../logo';
import { AgentPicker } from './AgentPicker';
import { TitlebarActionBtn, WinBtn } from './buttons';
import { WorkspaceTabs } from './WorkspaceTabs';
import { DRAG_REGION_ATTRIBUTE, isPlainPrimaryPress, windowControls } from './windowControls';

export const TITLEBAR_HEIGHT = 40;
export const COMPACT_WIDTH = 1000;

// Presses here belong to a control, not to the caption.
const NOT_CAPTION = 'button, input, textarea, select, [role="tab"], [data-picker], [data-resize-handle]';

function useCompact(): boolean {
  const [compact, setCompact] = useState(() => window.innerWidth < COMPACT_WIDTH);
  useEffect(() => {
    const onResize = () => setCompact(window.innerWidth < COMPACT_WIDTH);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return compact;
}

function report(what: string) {
  return (err: unknown) => console.error(`[titlebar] ${what} failed`, err);
}

/** Minimise, maximise and close: the window's own buttons. */
export function WindowButtons() {
  const { t } = useTranslation();
  return (
    <>
      <WinBtn label={t('titlebar.window.minimize')} onClick={() => void windowControls.minimize().catch(report('minimize'))}>
        <WinMinimizeIcon size={14} strokeWidth={1.5} />
      </WinBtn>
      <WinBtn label={t('titlebar.window.maximize')} onClick={() => void windowControls.toggleMaximize().catch(report('maximize'))}>
        <WinMaximizeIcon size={12} strokeWidth={1.5} />
      </WinBtn>
      <WinBtn label={t('common.close')} isClose onClick={() => void windowControls.close().catch(report('close'))}>
        <CloseIcon size={14} strokeWidth={1.5} />
      </WinBtn>
    </>
  );
}

export const Titlebar = memo(function Titlebar() {
  const { t } = useTranslation();
  const view = useAppStore((s) => s.view);
  const gridSize = useAppStore((s) => s.gridSize);
  const workspaces = useAppStore((s) => s.workspaces);
  const activeWorkspaceId = useAppStore((s) => s.activeWorkspaceId);
  const attentionWorkspaces = useAppStore((s) => s.attentionWorkspaces);
  const light = useLightTheme();
  const compact = useCompact();

  const actions = useMemo(() => {
    const store = () => useAppStore.getState();
    return {
      onSwitch: (id: string) => {
        // From the settings page a press on the workspace under it goes back to it.
        const s = store();
        if (s.view === 'settings' && id === s.activeWorkspaceId) s.closeSettings();
        else s.switchWorkspace(id);
      },
      onClose: (id: string) => void store().closeWorkspace(id),
      onAdd: () => store().addWorkspace(),
      onRename: (id: string, name: string) => store().renameWorkspace(id, name),
      onReorder: (from: number, to: number) => store().reorderWorkspaces(from, to),
      onTogglePin: (id: string) => {
        const s = store();
        if (s.workspaces.find((w) => w.id === id)?.pinned) s.unpinWorkspace(id);
        else s.pinWorkspace(id);
      },
      onDetach: (id: string) => void store().detachWorkspace(id),
    };
  }, []);

  const onCaptionPress = useCallback((e: ReactMouseEvent<HTMLDivElement>) => {
    if (!isPlainPrimaryPress(e)) return;
    const target = e.target;
    // Presses from portals (menus, dialogs) bubble here through React but are not the bar's.
    if (!(target instanceof Element) || !e.currentTarget.contains(target)) return;
    // The bar's own element carries the framework's caption marker: the framework handles it.
    if (target === e.currentTarget) return;
    if (target.closest(NOT_CAPTION)) return;
    e.preventDefault();
    if (e.detail === 2) windowControls.toggleMaximize().catch(report('maximize'));
    else windowControls.startDragging().catch(report('window drag'));
  }, []);

  const inSettings = view === 'settings';
  const captionMarker = { [DRAG_REGION_ATTRIBUTE]: '' };
  return (
    <div
      data-titlebar
      {...captionMarker}
      onMouseDown={onCaptionPress}
      style={{
        display: 'grid',
        gridTemplateColumns: 'auto 1fr auto',
        alignItems: 'center',
        columnGap: 8,
        height: TITLEBAR_HEIGHT,
        flexShrink: 0,
        padding: '0 6px 0 8px',
        boxSizing: 'border-box',
        background: 'var(--bg-surface)',
        userSelect: 'none',
        WebkitUserSelect: 'none',
        position: 'relative',
        zIndex: 40,
      }}
    >
      <div
        data-logo
        style={{
          height: 26,
          boxSizing: 'border-box',
          padding: '0 8px',
          display: 'flex',
          alignItems: 'center',
          background: 'var(--bg-elevated)',
          border: '1px solid var(--border)',
          borderRadius: 6,
        }}
      >
        <img
          src={logoWhite}
          alt="Quorvale"
          draggable={false}
          style={{ height: 13, opacity: 0.9, filter: light ? LIGHT_LOGO_FILTER : undefined, pointerEvents: 'none' }}
        />
      </div>
      <WorkspaceTabs workspaces={workspaces} activeWorkspaceId={inSettings ? '' : activeWorkspaceId} attentionWorkspaces={attentionWorkspaces} {...actions} />
      <div style={{ display: 'flex', alignItems: 'center', gap: 4 }}>
        {inSettings ? (
          <TitlebarActionBtn onClick={() => useAppStore.getState().closeSettings()} data-action="back">
            <ChevronLeftIcon size={13} />
            <span>{t('common.back')}</span>
          </TitlebarActionBtn>
        ) : null}
        {(view === 'grid' && gridSize < MAX_CELLS) || view === 'studio' ? <AgentPicker compact={compact} /> : null}
        {!inSettings ? (
          <TitlebarActionBtn onClick={() => useAppStore.getState().openStudio()} data-action="studio">
            <CanvasNodesIcon size={13} />
            <span>{t('titlebar.studio')}</span>
          </TitlebarActionBtn>
        ) : null}
        {!inSettings ? (
          <TitlebarActionBtn onClick={() => useAppStore.getState().openSettings()} data-action="settings" aria-label={t('common.settings')}>
            <SlidersIcon size={13} />
            {compact ? null : <span>{t('common.settings')}</span>}
          </TitlebarActionBtn>
        ) : null}
        <span style={{ width: 4 }} />
        <WindowButtons />
      </div>
    </div>
  );
});
