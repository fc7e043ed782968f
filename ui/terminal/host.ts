// What the terminal views use of the desktop host besides the session commands: the
// clipboard, opening links, and the window's scale, focus and file-drop events.

import { getCurrentWebview, getCurrentWindow, invoke, isDesktopHost, type UnlistenFn } from '../bridge/core';

export type Unsubscribe = UnlistenFn;

export interface FileDrop {
  paths: string[];
  /** Drop position in physical pixels of the web view. */
  position: { x: number; y: number };
}

export function writeClipboardText(text: string): Promise<unknown> {
  return invoke('plugin:clipboard-manager|write_text', { text });
}

export async function readClipboardTextFromHost(): Promise<string> {
  const text = await invoke<string | null>('plugin:clipboard-manager|read_text');
  return typeof text === 'string' ? text : '';
}

/** Opens a link with the system's handler. Failures are dropped. */
export function openLink(uri: string): void {
  if (!isDesktopHost()) {
    window.open(uri, '_blank', 'noopener');
    return;
  }
  invoke('plugin:shell|open', { path: uri }).catch(() => {});
}

export async function windowScaleFactor(): Promise<number> {
  if (!isDesktopHost()) return window.devicePixelRatio || 1;
  const f = await getCurrentWindow().scaleFactor();
  return typeof f === 'number' && f > 0 ? f : 1;
}

export function onScaleChanged(cb: (scale: number) => void): Promise<Unsubscribe> {
  return getCurrentWindow().onScaleChanged((e) => cb(e.payload.scaleFactor));
}

export function onWindowFocusChanged(cb: (focused: boolean) => void): Promise<Unsubscribe> {
  return getCurrentWindow().onFocusChanged((e) => cb(e.payload === true));
}

export function onFileDrop(cb: (drop: FileDrop) => void): Promise<Unsubscribe> {
  return getCurrentWebview().onDragDropEvent((e) => {
    const { paths, position } = e.payload ?? {};
    if (Array.isArray(paths) && position) cb({ paths: paths.filter((p) => typeof p === 'string'), position });
  });
}
