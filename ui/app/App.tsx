// The root view of every window: the shell's layout, the screen of the active view, the
// start-up work, the close request and its teardown, the vault banner, the document's theme,
// language and text size, and the window-wide keys.
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ComponentType, type ReactNode } from 'react';
import { listen, isDesktopHost, currentWindowLabel } from '../bridge/core';
import { disposerOf } from '../bridge/subscription';
import { presetMap } from '../agents/presets';
import { destroyUsagePoller, initUsagePoller } from '../agents/usagePoller';
import { useTranslation } from '../i18n';
import { syncThemeToDom } from '../themes';
import { ensureGlobalListener } from '../terminal/ptyBridge';
import { useAppStore, type View } from './appStore';
import { CloseConfirm } from './CloseConfirm';
import { ErrorBoundary } from './ErrorBoundary';
import { AgentGrid } from './grid/AgentGrid';
import { destroyWindow, onCloseRequested } from './hostWindow';
import { collectLiveSessionIds, countUnpinnedWorkspaces, gracefulTeardown, returnPinnedWorkspaces, takeBackReturnedPins } from './lifecycle';
import { installOutputInterceptor } from './outputInterceptor';
import { usePinnedWorkspacesStore } from './pinnedWorkspaces';
import { resolveSessionPresetId } from './sessionPresets';
import { cleanupSessionBuffers } from '../terminal/sessionBuffers';
import { shellServices, subscribeShellServices } from './services';
import { useSettingsStore } from './settingsStore';
import { VaultBanner, type VaultBannerContent } from './VaultBanner';
import { useWebviewCover } from '../browser/webviewCover';
import { useWindowKeys } from './windowKeys';
import { keepGrids, NO_KEPT_GRIDS, type KeptGrids } from './keptGrids';
import { forgetScreenFocus, ScreenInSight, SHOWN_SCREEN_ATTR, useScreenFocus } from './screenFocus';
import { entriesSince, type ChangelogEntry } from './releaseNotes/changelog';
import { getAppVersion } from './version';
import { runStartupUpdateCheck } from '../update/startupCheck';
import { StatusBar } from './statusbar/StatusBar';
import { afterFirstFrame, firstScreenCommitted } from './firstFrame';
import { Titlebar } from './titlebar/Titlebar';
import { WindowResizeHandles } from './titlebar/WindowResizeHandles';
import { reopenUnsavedWorkspaces, showUnsavedFile, unsavedFilesOf, type UnsavedFile } from './UnsavedFiles';
import { answerOtherWindows } from './otherWindowsUnsaved';
// The screen a start lands on is part of the first script, so that it is shown without a further load.
import { WelcomeScreen } from './welcome/WelcomeScreen';

const LaunchRoute = lazy(() => import('./LaunchRoute'));
const OnboardingScreen = lazy(() => import('./onboarding/OnboardingScreen'));
const ChangelogOverlay = lazy(() => import('./releaseNotes/ChangelogOverlay'));

// The start-up relaunch of pinned workspaces runs once per window, even if the effect runs again.
let relaunchStarted = false;
let relaunchSettled = false;
let unsavedReopened = false;

/** Whether this window's start-up work on its pins (registry load, relaunch) has finished or was not needed. */
export function startupRelaunchSettled(): boolean {
  return !relaunchStarted || relaunchSettled;
}

function Unavailable() {
  const { t } = useTranslation();
  return (
    <div data-screen-unavailable style={{ height: '100%', display: 'grid', placeItems: 'center', color: 'var(--text-muted)' }}>
      {t('app.screenUnavailable')}
    </div>
  );
}

// Rendered beside the screen in its suspense boundary, so that its effect runs only once the
// screen itself (and every part of it loaded on demand) is in the document.
function FirstScreenMark() {
  useLayoutEffect(firstScreenCommitted, []);
  return null;
}

function useScreens() {
  return useSyncExternalStore(subscribeShellServices, () => shellServices().screens);
}

function Screen({ view }: { view: View }) {
  const screens = useScreens();
  const pick = (given: ComponentType | undefined, fallback: ReactNode) => {
    const Given = given;
    return Given ? <Given /> : fallback;
  };
  switch (view) {
    case 'welcome':
      return pick(screens.welcome, <WelcomeScreen />);
    case 'settings':
      return pick(screens.settings, <Unavailable />);
    case 'launch':
      return pick(screens.launch, <LaunchRoute />);
    case 'studio':
      return pick(screens.studio, <Unavailable />);
    default:
      return <AgentGrid />;
  }
}

function useDocumentSync() {
  const { lang } = useTranslation();
  const themeName = useSettingsStore((s) => s.themeName);
  const customThemes = useSettingsStore((s) => s.customThemes);
  const appFontSize = useSettingsStore((s) => s.appFontSize);

  useLayoutEffect(() => {
    syncThemeToDom(themeName, customThemes);
  }, [themeName, customThemes]);

  useLayoutEffect(() => {
    document.documentElement.lang = lang;
    document.documentElement.dir = 'ltr';
  }, [lang]);

  useLayoutEffect(() => {
    const root = document.documentElement.style;
    root.removeProperty('zoom');
    root.setProperty('--app-font-size', `${appFontSize}px`);
  }, [appFontSize]);

  // Terminals measure themselves again whenever the device pixel ratio really changes.
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    let query: MediaQueryList | null = null;
    const arm = () => {
      query = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
      query.addEventListener('change', onChange, { once: true });
    };
    const onChange = () => {
      window.dispatchEvent(new Event('quorvale-refit'));
      arm();
    };
    arm();
    return () => query?.removeEventListener('change', onChange);
  }, []);
}

/** The views the grid shows. */
const isGridView = (view: View) => view === 'grid' || view === 'forge';

/**
 * The workspaces whose grids stay mounted, in document order: the shown one and the few shown
 * just before it that are still grids (`keepGrids`).
 */
function useKeptGrids(activeId: string, base: View): readonly string[] {
  const workspaces = useAppStore((s) => s.workspaces);
  const snapshots = useAppStore((s) => s.workspaceSnapshots);
  const kept = useRef<KeptGrids>(NO_KEPT_GRIDS);
  const isGrid = (id: string) => id !== activeId && workspaces.some((w) => w.id === id) && !!snapshots[id] && isGridView(snapshots[id].view);
  const next = keepGrids(kept.current, isGridView(base) ? activeId : null, isGrid);
  for (const id of kept.current.mounted) if (!next.mounted.includes(id)) forgetScreenFocus(id);
  kept.current = next;
  return next.mounted;
}

// One screen of the main area: the shown one opaque above the others and within the keyboard's
// reach (but for the settings page over it), every other one beneath it and out of reach.
function ScreenLayer({ screenKey, view, shown, settingsShown, children }: { screenKey: string; view: View; shown: boolean; settingsShown: boolean; children: ReactNode }) {
  const layer = useRef<HTMLDivElement>(null);
  const reachable = shown && !settingsShown;
  useScreenFocus(layer, screenKey, reachable);
  return (
    <div
      ref={layer}
      data-screen={view}
      {...{ [SHOWN_SCREEN_ATTR]: reachable || undefined }}
      inert={!reachable}
      aria-hidden={!reachable || undefined}
      // One beneath is moved out of the window's sight as well: the engine paints every layer a
      // repaint touches, also those under an opaque one, and a terminal's widget stops drawing
      // by itself once it is out of sight. A move changes no layout inside it.
      style={{ position: 'absolute', inset: 0, zIndex: shown ? 1 : 0, background: shown ? 'var(--bg-base)' : undefined, transform: shown ? undefined : 'translateX(-200vw)' }}
    >
      <ScreenInSight.Provider value={reachable}>
        <ErrorBoundary kind="screen" resetKey={screenKey}>
          <Suspense fallback={null}>
            {children}
            {reachable ? <FirstScreenMark /> : null}
          </Suspense>
        </ErrorBoundary>
      </ScreenInSight.Provider>
    </div>
  );
}

// The settings page over the screen it was opened from. It parks the browser views of that
// screen, which would otherwise be drawn over it.
function SettingsLayer() {
  const layer = useRef<HTMLDivElement>(null);
  useWebviewCover(layer, true);
  return (
    <div ref={layer} data-settings-layer style={{ position: 'absolute', inset: 0, zIndex: 2, background: 'var(--bg-base)' }}>
      <ErrorBoundary kind="screen" resetKey="settings">
        <Suspense fallback={null}>
          <Screen view="settings" />
          <FirstScreenMark />
        </Suspense>
      </ErrorBoundary>
    </div>
  );
}

export function App() {
  const view = useAppStore((s) => s.view);
  const previousView = useAppStore((s) => s.previousView);
  const settingsShown = view === 'settings';
  const base = settingsShown ? previousView : view;
  const showStatusBar = useSettingsStore((s) => s.showStatusBar);
  const showOnboarding = useAppStore((s) => s.showOnboarding);
  const changelogEntries = useAppStore((s) => s.changelogEntries);
  const changelogFrom = useAppStore((s) => s.changelogFrom);
  const closeChangelog = useAppStore((s) => s.closeChangelog);
  const [closeConfirm, setCloseConfirm] = useState<{ agents: number; unpinnedWorkspaces: number; unsaved: UnsavedFile[] } | null>(null);
  const [vaultError, setVaultError] = useState<VaultBannerContent | null>(null);
  const confirmAction = useRef<(() => Promise<void>) | null>(null);
  const closing = useRef(false);
  const activeWorkspaceId = useAppStore((s) => s.activeWorkspaceId);
  const keptGrids = useKeptGrids(activeWorkspaceId, base);

  // 1. The onboarding opens in the main window until it has been completed. Its overlay loads
  // on demand, so it is opened once the first screen is drawn: opening it at once only rendered
  // the shell a second time before the first frame.
  useEffect(() => {
    if (currentWindowLabel() !== 'main') return;
    afterFirstFrame(() => {
      if (!useSettingsStore.getState().onboardingCompleted) useAppStore.getState().openOnboarding();
    });
  }, []);

  // 2. The document follows the settings.
  useDocumentSync();

  // 3. This window takes in the output of every session from the start, so the scrollback of
  // sessions that no view shows yet (background workspaces) is there to save at the end, and the
  // output interceptor watches all of it; the usage poller starts. Output analysis is dropped and
  // the poller stops when the view goes.
  useEffect(() => {
    const removeInterceptor = installOutputInterceptor();
    initUsagePoller();
    ensureGlobalListener().catch(() => {});
    return () => {
      removeInterceptor();
      destroyUsagePoller();
    };
  }, []);

  // 4 and 7. The registry load (only with pins) and the removal of old scrollback files are both
  // sent now, the load first; only the relaunch of the pins waits for the load. Once the pins are
  // back, the workspaces whose unsaved files outlived a page of this window that ended open again.
  useEffect(() => {
    const anyPinned = useAppStore.getState().workspaces.some((w) => w.pinned);
    let pins: Promise<unknown> = Promise.resolve();
    if (anyPinned && !relaunchStarted) {
      relaunchStarted = true;
      const conversations = shellServices().conversations;
      pins = conversations
        .load()
        .catch(() => {})
        .then(async () => {
          conversations.pruneStaleEntries(new Set(usePinnedWorkspacesStore.getState().pinned.map((p) => p.id)));
          const store = useAppStore.getState();
          await Promise.allSettled([store.autoLaunchPinnedWorkspaces(), store.hydratePinnedStudios()]);
        })
        .finally(() => (relaunchSettled = true));
    }
    if (!unsavedReopened) {
      unsavedReopened = true;
      void pins
        .catch(() => {})
        .then(reopenUnsavedWorkspaces)
        .catch((e) => console.error('[explorer] unsaved files of the page before', e));
    }
    cleanupSessionBuffers(7).catch(() => {});
  }, []);

  // 5. The close request is held by the page: confirmation, then the orderly teardown.
  const closeNow = useCallback(async () => {
    await gracefulTeardown();
    await returnPinnedWorkspaces();
    await destroyWindow().catch((err) => console.error('[window] destroy failed', err));
  }, []);

  useEffect(() => {
    if (!isDesktopHost()) return;
    return disposerOf(
      onCloseRequested(async (request) => {
        if (closing.current) {
          request.preventDefault();
          return;
        }
        const agents = collectLiveSessionIds().length;
        // Unsaved edits are always named before the window goes, whatever the setting says.
        const unsaved = await unsavedFilesOf();
        if (agents === 0 && unsaved.length === 0) {
          closing.current = true;
          await gracefulTeardown();
          await returnPinnedWorkspaces();
          return;
        }
        request.preventDefault();
        if (unsaved.length > 0 || useSettingsStore.getState().confirmBeforeClosingWorkspace) {
          confirmAction.current = closeNow;
          setCloseConfirm({ agents, unpinnedWorkspaces: countUnpinnedWorkspaces(), unsaved });
          return;
        }
        closing.current = true;
        await closeNow();
      }),
    );
  }, [closeNow]);

  // Another window's update names what this window holds too: its restart ends every window.
  useEffect(() => {
    if (!isDesktopHost()) return;
    return disposerOf(
      answerOtherWindows(
        async () => {
          // The asker reads the files from the back end once this window's edits are there.
          await shellServices().explorer.unsavedEverywhere();
          const names = Object.fromEntries(useAppStore.getState().workspaces.map((w) => [w.id, w.name]));
          return { agents: collectLiveSessionIds().length, unpinnedWorkspaces: countUnpinnedWorkspaces(), names };
        },
        showUnsavedFile,
      ),
    );
  }, []);

  // The main window takes back the pinned workspaces of a workspace window that closes.
  useEffect(() => {
    const pending = takeBackReturnedPins();
    return pending ? disposerOf(pending) : undefined;
  }, []);

  // 6. The vault banner.
  useEffect(() => {
    if (!isDesktopHost()) return;
    return disposerOf(
      listen<{ sessionId?: string; message?: string }>('vault-error', (e) => {
        const sessionId = typeof e.payload?.sessionId === 'string' ? e.payload.sessionId : '';
        const presetId = sessionId ? resolveSessionPresetId(sessionId) : null;
        const agent = presetId ? (presetMap[presetId]?.name ?? presetId) : null;
        setVaultError({ message: typeof e.payload?.message === 'string' ? e.payload.message : '', agent });
      }),
    );
  }, []);

  // 8. A reload or unload still writes the pins through and saves the registry.
  useEffect(() => {
    const onUnload = () => {
      useAppStore.getState().syncPinnedWorkspacesOnClose();
      void shellServices().conversations.saveNow().catch(() => {});
    };
    window.addEventListener('beforeunload', onUnload);
    return () => window.removeEventListener('beforeunload', onUnload);
  }, []);

  // 10. The release notes of a new version, once: the running version is recorded before
  // anything is shown, so a fresh profile, a downgrade or any failure shows nothing.
  useEffect(() => {
    void getAppVersion()
      .then((running) => {
        const settings = useSettingsStore.getState();
        const previous = settings.lastSeenVersion;
        if (previous === running) return;
        settings.setLastSeenVersion(running);
        const entries = entriesSince(previous, running, shellServices().releaseNotes as ChangelogEntry[]);
        if (previous && entries.length > 0) useAppStore.getState().openChangelog(entries, previous);
      })
      .catch(() => {});
  }, []);

  // 11. The update check, once per load.
  useEffect(() => {
    void runStartupUpdateCheck();
  }, []);

  // 12. Window-wide keys and copying.
  useWindowKeys();

  const onConfirmClose = useCallback(async () => {
    const action = confirmAction.current;
    confirmAction.current = null;
    setCloseConfirm(null);
    if (!action || closing.current) return;
    closing.current = true;
    await action();
  }, []);
  const onCancelClose = useCallback(() => {
    confirmAction.current = null;
    setCloseConfirm(null);
  }, []);
  const onShowUnsaved = useCallback(
    (file: UnsavedFile) => {
      onCancelClose();
      showUnsavedFile(file);
    },
    [onCancelClose],
  );

  return (
    <div className="app-shell" style={{ display: 'flex', flexDirection: 'column', height: '100%', background: 'var(--bg-base)', color: 'var(--text-primary)' }}>
      <WindowResizeHandles />
      <Titlebar />
      <main data-view={view} style={{ flex: 1, minHeight: 0, overflow: 'hidden', position: 'relative' }}>
        {/* The grids of the workspaces shown last stay mounted, laid out as they were, under
            the screen that is shown, and so does the screen under the settings page: a switch
            or Back shows it again as it was (terminals, open editors, decoded sounds), without
            making or laying out anything anew. It is not hidden by style: that would change the
            style of everything in it, and showing it again would lay a large open file out
            anew; it is moved out of sight instead. The shown screen is opaque, above the others; each has its own stacking
            context, so whatever it raises stays inside it. */}
        {keptGrids.map((id) => (
          <ScreenLayer key={id} screenKey={id} view="grid" shown={id === activeWorkspaceId} settingsShown={settingsShown}>
            {/* Under the settings page the grid counts as shown: the page's cover parks its views. */}
            <AgentGrid wsId={id} shown={id === activeWorkspaceId} />
          </ScreenLayer>
        ))}
        {isGridView(base) ? null : (
          <ScreenLayer key="screen" screenKey={`${activeWorkspaceId}:${base}`} view={base} shown settingsShown={settingsShown}>
            <Screen view={base} />
          </ScreenLayer>
        )}
        {settingsShown ? <SettingsLayer /> : null}
      </main>
      {showStatusBar ? <StatusBar /> : null}
      {vaultError ? <VaultBanner content={vaultError} statusBarShown={showStatusBar} onDismiss={() => setVaultError(null)} /> : null}
      <Suspense fallback={null}>
        {changelogEntries && !showOnboarding ? (
          <ChangelogOverlay entries={changelogEntries as ChangelogEntry[]} from={changelogFrom} onClose={closeChangelog} />
        ) : null}
        {showOnboarding ? <OnboardingScreen /> : null}
      </Suspense>
      {closeConfirm ? (
        <CloseConfirm {...closeConfirm} ownWindow={currentWindowLabel() !== 'main'} onConfirm={onConfirmClose} onCancel={onCancelClose} onShowFile={onShowUnsaved} />
      ) : null}
    </div>
  );
}
