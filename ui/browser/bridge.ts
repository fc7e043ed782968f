// The browser commands as the cells call them: CSS pixels in, physical pixels to the back end,
// and nothing at all sent outside the desktop host.
import { invoke, isDesktopHost, listen, type UnlistenFn } from '../bridge/core';
import { noteViewClosed, noteViewOpened, openedViews } from '../app/pageHoldings';

/** Tested once, when the module loads. */
const inHost = isDesktopHost();

/** CSS pixels to the window's physical pixels, rounded with halves towards +∞. */
export function cssToPhysical(value: number): number {
  const ratio = typeof window !== 'undefined' && window.devicePixelRatio ? window.devicePixelRatio : 1;
  return Math.floor(value * ratio + 0.5);
}

/** Where parked views go (CSS px); a parking request is this spot with a size of 1 × 1. */
const PARK_SPOT = -9999;

// The size each view was last given. A parked view keeps it: shrunk to 1 × 1 its page would
// have to be laid out and drawn again at its full size when it comes back, and until the page's
// process has done so (seconds on a busy machine) the view shows black where the page belongs.
const lastSize = new Map<string, { w: number; h: number }>();

/** The bounds actually sent for a request: a parking request keeps the view's last size, off screen. */
export function boundsToSend(id: string, x: number, y: number, w: number, h: number): [number, number, number, number] {
  if (x === PARK_SPOT && y === PARK_SPOT && w === 1 && h === 1) {
    const size = lastSize.get(id);
    if (!size) return [x, y, w, h];
    // Wholly left of and above the window, however large the view.
    return [Math.min(PARK_SPOT, -size.w - 1), Math.min(PARK_SPOT, -size.h - 1), size.w, size.h];
  }
  if (w >= 1 && h >= 1) lastSize.set(id, { w, h });
  return [x, y, w, h];
}

export async function createBrowserWebview(id: string, url: string, x: number, y: number, w: number, h: number): Promise<void> {
  if (!inHost) return;
  if (w >= 1 && h >= 1) lastSize.set(id, { w, h });
  await invoke('create_browser_webview', {
    id, url, x: cssToPhysical(x), y: cssToPhysical(y), w: cssToPhysical(w), h: cssToPhysical(h),
  });
  noteViewOpened(id);
}

export async function updateBrowserWebviewBounds(id: string, x0: number, y0: number, w0: number, h0: number): Promise<void> {
  if (!inHost) return;
  const [x, y, w, h] = boundsToSend(id, x0, y0, w0, h0);
  await invoke('update_browser_webview_bounds', {
    id, x: cssToPhysical(x), y: cssToPhysical(y), w: cssToPhysical(w), h: cssToPhysical(h),
  });
}

export async function navigateBrowserWebview(id: string, url: string): Promise<void> {
  if (!inHost) return;
  await invoke('navigate_browser_webview', { id, url });
}

/** One step back in the view's own history. */
export async function goBackBrowserWebview(id: string): Promise<void> {
  if (!inHost) return;
  await invoke('go_back_browser_webview', { id });
}

/** One step forward in the view's own history. */
export async function goForwardBrowserWebview(id: string): Promise<void> {
  if (!inHost) return;
  await invoke('go_forward_browser_webview', { id });
}

export async function setBrowserVolume(idPrefix: string, level: number): Promise<void> {
  if (!inHost) return;
  await invoke('set_browser_volume', { idPrefix, level });
}

export async function closeBrowserWebview(id: string): Promise<void> {
  if (!inHost) return;
  lastSize.delete(id);
  noteViewClosed(id);
  await invoke('close_browser_webview', { id });
}

/**
 * Closes the views this page created that `held` says no cell or node holds any more. Views of
 * other windows and every view a living cell or node shows (also one parked for a hidden
 * workspace) stay.
 */
export async function closeUnheldBrowserWebviews(held: (label: string) => boolean): Promise<void> {
  if (!inHost) return;
  await Promise.allSettled(openedViews().filter((label) => !held(label)).map((label) => closeBrowserWebview(label)));
}

/** Whether a command failed because the view it names is gone (closed, whatever closed it). */
export function isViewGone(error: unknown): boolean {
  return error instanceof Error && (error as Error & { code?: unknown }).code === 'view-gone';
}

export interface BrowserVolumePayload {
  level: number;
  webviewId: string;
}

/** Follows the pages' volume reports; resolves to the function that ends the subscription. */
export async function onBrowserVolume(callback: (payload: BrowserVolumePayload) => void): Promise<UnlistenFn> {
  if (!inHost) return () => {};
  return listen<BrowserVolumePayload>('browser-volume', (e) => callback(e.payload));
}

/** Where a view's page stands: sent when its address, title or history changes. */
export interface BrowserPagePayload {
  webviewId: string;
  url: string;
  title: string;
  canGoBack: boolean;
  canGoForward: boolean;
  /** The page's process crashed, and no page has loaded since. */
  crashed: boolean;
}

/** Follows the views' pages; resolves to the function that ends the subscription. */
export async function onBrowserPage(callback: (payload: BrowserPagePayload) => void): Promise<UnlistenFn> {
  if (!inHost) return () => {};
  return listen<BrowserPagePayload>('browser-page', (e) => callback(e.payload));
}

/** A PNG of the screen under a rectangle of the window (CSS pixels of its client area). */
export async function captureScreenRegion(x: number, y: number, w: number, h: number): Promise<Uint8Array> {
  if (!inHost) throw new Error('Screen capture needs the desktop app; it is not available in a web browser.');
  const bytes = await invoke('capture_screen_region', {
    x: cssToPhysical(x), y: cssToPhysical(y), w: cssToPhysical(w), h: cssToPhysical(h),
  });
  return new Uint8Array(bytes as ArrayBuffer);
}

/** Puts a PNG image on the clipboard. */
export async function copyImageToClipboard(png: Uint8Array): Promise<void> {
  if (!inHost) return;
  await invoke('copy_image_to_clipboard', { png: Array.from(png) });
}

/** The text of an error: its message, or the value itself (command error texts as they are). */
export function errText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
