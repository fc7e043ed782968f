// The window operations the shell needs of the desktop host: its close request, which the page
// may hold back, destroying the window, focus changes and focusing the web view.
import { invoke, isDesktopHost, listen, type UnlistenFn } from '../bridge/core';

const CLOSE_REQUESTED = 'window:close-requested';
const FOCUS_CHANGED = 'window:focus-changed';

export interface CloseRequest {
  /** Keeps the window open; the handler then destroys it itself when it is done. */
  preventDefault(): void;
}

/**
 * Runs `handler` on every close request of this window. Unless it held the request back, the
 * window is destroyed once the handler has finished; a handler that throws leaves it open.
 */
export function onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): Promise<UnlistenFn> {
  return listen<null>(CLOSE_REQUESTED, async () => {
    let held = false;
    try {
      await handler({ preventDefault: () => (held = true) });
    } catch (err) {
      console.error('[window] close handler failed', err);
      return;
    }
    if (!held) await destroyWindow();
  });
}

/** Closes this window at once, without asking. */
export async function destroyWindow(): Promise<void> {
  await invoke('plugin:window|destroy');
}

/** Asks this window to close, as its close button does. */
export async function requestWindowClose(): Promise<void> {
  await invoke('plugin:window|close');
}

/** Subscribes to this window gaining (true) or losing (false) the focus. */
export function onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
  return listen<boolean>(FOCUS_CHANGED, (e) => handler(e.payload === true));
}

/** Gives this window's web view the keyboard focus. */
export async function focusWebview(): Promise<void> {
  await invoke('plugin:webview|set_webview_focus');
}

export { isDesktopHost };
