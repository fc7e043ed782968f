// What the terminal views use of the desktop host besides the session commands: the
// clipboard, opening links, and the window's scale, focus and file-drop events.

import { invoke, isDesktopHost } from '../bridge/core';

export type Unsubscribe = () => void;

export interface FileDrop {
  paths: string[];
  /** Drop position in physical pixels of the window's client area. */
  position: { x: number; y: number };
}

export function writeClipboardText(text: string): Promise<void> {
  return invoke<void>('plugin:clipboard-manager|write_text', { text });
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
  const f = await invoke<number>('plugin:window|scale_factor');
  return typeof f === 'number' && f > 0 ? f : 1;
}

export async function onScaleChanged(_cb: (scale: number) => void): Promise<Unsubscribe> {
  return () => {};
}

export async function onWindowFocusChanged(_cb: (focused: boolean) => void): Promise<Unsubscribe> {
  return () => {};
}

export async function onFileDrop(_cb: (drop: FileDrop) => void): Promise<Unsubscribe> {
  return () => {};
}
