// The end of a window's work: which sessions it holds, the confirmation's figures, the
// orderly teardown that saves scrollback before anything is closed, and the pinned workspaces
// a workspace's own window gives back to the main window as it closes.
import { currentWindowLabel, emitTo, isDesktopHost, listen } from '../bridge/core';
import { closePty } from '../terminal/ptyBridge';
import { useAppStore } from './appStore';
import { saveAllSessionBuffersToDisk } from '../terminal/sessionBuffers';
import { sessionIdKind } from './sessionControl';
import { windowAgentSessions } from './agentSessions';
import { shellServices } from './services';
import { settleStudioSaves } from '../studio/pinnedStudioQueue';

// How long the teardown waits at most for the studio snapshots it started to be written.
const STUDIO_SAVE_WAIT_MS = 3000;

function allWorkspaceIds(): string[] {
  const s = useAppStore.getState();
  const ids: string[] = [];
  for (const w of s.workspaces) for (const id of s.getWorkspaceSessionIds(w.id)) ids.push(id);
  return Array.from(new Set(ids));
}

/**
 * The terminal sessions of every workspace of this window, grid and studio alike. Browser,
 * task-board and file cells are not sessions: they are neither counted nor closed as such.
 */
export function collectLiveSessionIds(): string[] {
  return windowAgentSessions(useAppStore.getState());
}

/** The browser views that this window's browser cells placed on the main window. */
function collectBrowserViewIds(): string[] {
  return allWorkspaceIds().filter((id) => sessionIdKind(id) === 'browser');
}

export function countUnpinnedWorkspaces(): number {
  return useAppStore.getState().workspaces.filter((w) => !w.pinned).length;
}

/** True for editable content and for INPUT, TEXTAREA and SELECT elements. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT';
}

/**
 * The part of the teardown that ends nothing: writes the pins through, saves every session's
 * scrollback, the conversation registry and pending task-board changes, and waits a bounded
 * time for the pinned studios' snapshots. No failure stops it.
 */
export async function saveBeforeRestart(): Promise<void> {
  try {
    useAppStore.getState().syncPinnedWorkspacesOnClose();
  } catch (err) {
    console.error('[teardown] pins', err);
  }
  await Promise.allSettled([
    saveAllSessionBuffersToDisk(),
    shellServices().conversations.saveNow(),
    shellServices().flushBeforeClose(),
    settleStudioSaves(STUDIO_SAVE_WAIT_MS),
  ]);
}

/**
 * Saves everything (saveBeforeRestart) while the sessions still exist, then closes the
 * sessions and browser views of this window. No failure stops it.
 */
export async function gracefulTeardown(): Promise<void> {
  const sessions = collectLiveSessionIds();
  const views = collectBrowserViewIds();
  await saveBeforeRestart();
  const close = shellServices().closeBrowserWebview;
  await Promise.allSettled([...sessions.map((id) => closePty(id)), ...views.map((id) => close(id))]);
}

/** Sent to the main window by a closing window of its own workspaces: {ids} of its pinned ones. */
export const PINS_RETURNED_EVENT = 'pinned-workspaces-returned';

/**
 * After its teardown, a window other than the main one hands its pinned workspaces back to the
 * main window, which shows them again as a start would (their pins and saved canvases are
 * written by then). Unpinned workspaces end with their window.
 */
export async function returnPinnedWorkspaces(): Promise<void> {
  if (!isDesktopHost() || currentWindowLabel() === 'main') return;
  const ids = useAppStore.getState().workspaces.filter((w) => w.pinned).map((w) => w.id);
  if (ids.length === 0) return;
  await emitTo('main', PINS_RETURNED_EVENT, { ids }).catch(() => {});
}

/** In the main window: takes back the pinned workspaces of windows that close. */
export function takeBackReturnedPins(): Promise<() => void> | null {
  if (!isDesktopHost() || currentWindowLabel() !== 'main') return null;
  return listen<{ ids?: unknown }>(PINS_RETURNED_EVENT, (e) => {
    const ids = Array.isArray(e.payload?.ids) ? e.payload.ids.filter((id): id is string => typeof id === 'string') : [];
    if (ids.length > 0) void useAppStore.getState().restorePinnedWorkspaces(ids);
  });
}
