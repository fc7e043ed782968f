// The window operations the shell needs of the desktop host: its close request, which the page
// may hold back, destroying the window, focus changes and focusing the web view.
import { getCurrentWebview, getCurrentWindow, type CloseRequestedEvent, type UnlistenFn } from '../bridge/core';

/**
 * Runs `handler` on every close request of this window. Unless it held the request back, the
 * window is destroyed once the handler has finished; a handler that throws leaves it open.
 */
export function onCloseRequested(handler: (request: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
  return getCurrentWindow().onCloseRequested(handler);
}

/** Closes this window at once, without asking. */
export async function destroyWindow(): Promise<void> {
  await getCurrentWindow().destroy();
}

/** Subscribes to this window gaining (true) or losing (false) the focus. */
export function onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
  return getCurrentWindow().onFocusChanged((e) => handler(e.payload === true));
}

/** Gives this window's web view the keyboard focus. */
export async function focusWebview(): Promise<void> {
  await getCurrentWebview().setFocus();
}
