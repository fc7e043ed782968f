// Page hooks for the end-to-end suite. Loaded only when the page is driven by WebDriver, which
// only test builds of the host allow.

import { resolveTheme, appThemes } from '../themes';
import { getSessionBuffer } from '../terminal/ptyBridge';
import { useAppStore } from './appStore';
import { startupRelaunchSettled } from './App';
import { collectLiveSessionIds } from './lifecycle';
import { usePinnedWorkspacesStore } from './pinnedWorkspaces';
import { resolveSessionPresetId } from './sessionPresets';
import { useSettingsStore } from './settingsStore';
import { useExplorerStore } from '../files/explorerStore';
import { useExplorerDragStore } from '../files/dragStore';
import { lastPeaks } from '../files/MediaViewer';
import { keptMedia } from './keptMedia';
import { useKanbanStore } from '../kanban/kanbanStore';

function terminalPalette() {
  const { themeName, customThemes } = useSettingsStore.getState();
  return resolveTheme(themeName, customThemes).xterm;
}

Object.assign(window, {
  __quorvaleTest: {
    settings: useSettingsStore,
    app: useAppStore,
    pins: usePinnedWorkspacesStore,
    explorer: useExplorerStore,
    explorerDrag: useExplorerDragStore,
    kanban: useKanbanStore,
    waveform: () => lastPeaks,
    keptMediaTotal: () => keptMedia.total(),
    terminalPalette,
    appThemes,
    sessionBuffer: getSessionBuffer,
    liveSessions: collectLiveSessionIds,
    startupRelaunchSettled,
    sessionPreset: resolveSessionPresetId,
  },
});
