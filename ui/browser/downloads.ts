// Downloads that the pages of browser views start, as the back end reports them: asked in the
// view's cell first, then running, then saved, failed or gone. One subscription for the whole page
// keeps them by id, so a cell shown again still shows its question.
import { create } from 'zustand';
import { invoke, isDesktopHost, listen } from '../bridge/core';

export type DownloadState = 'asked' | 'running' | 'saved' | 'failed' | 'cancelled';

export interface BrowserDownloadPayload {
  id: number;
  webviewId: string;
  state: DownloadState;
  /** The name the page suggested, made safe. */
  name: string;
  /** The host of the page that started it; empty when it has none. */
  host: string;
  /** Its length in bytes, when the page said. */
  size: number | null;
  /** While asked: further downloads of the view were refused meanwhile. */
  refused?: boolean;
  /** Bytes received so far. */
  received?: number;
  /** The file's name in the download folder (the one planned while running, the final one once saved). */
  file?: string;
  /** Where it was saved. */
  path?: string;
  error?: string;
}

export type BrowserDownload = BrowserDownloadPayload & {
  /** When it ended, in the order of ends. */
  endedAt?: number;
};

interface DownloadsState {
  /** By id, in the order they were asked. */
  downloads: Record<number, BrowserDownload>;
}

export const useBrowserDownloadsStore = create<DownloadsState>(() => ({ downloads: {} }));

/** Ended downloads a view keeps showing, newest last: older ones leave. */
const KEPT_ENDED = 3;
let ends = 0;

function set(update: (all: Record<number, BrowserDownload>) => Record<number, BrowserDownload>): void {
  useBrowserDownloadsStore.setState((s) => ({ downloads: update({ ...s.downloads }) }));
}

export function noteDownload(payload: BrowserDownloadPayload): void {
  set((all) => {
    if (payload.state === 'cancelled') {
      delete all[payload.id];
      return all;
    }
    all[payload.id] = { ...all[payload.id], ...payload };
    if (payload.state === 'saved' || payload.state === 'failed') {
      all[payload.id].endedAt = ++ends;
      const ended = Object.values(all)
        .filter((d) => d.webviewId === payload.webviewId && d.endedAt !== undefined)
        .sort((a, b) => a.endedAt! - b.endedAt!);
      for (const old of ended.slice(0, Math.max(0, ended.length - KEPT_ENDED))) delete all[old.id];
    }
    return all;
  });
}

/** The downloads of a cell's views (labels "<prefix>-tab-…"), oldest first. */
export function downloadsOf(all: Record<number, BrowserDownload>, prefix: string): BrowserDownload[] {
  return Object.values(all)
    .filter((d) => d.webviewId.startsWith(`${prefix}-tab-`))
    .sort((a, b) => a.id - b.id);
}

/** The user's answer to a question; "Don't save" and a dismissed end leave the cell at once. */
export async function answerDownload(id: number, save: boolean): Promise<void> {
  if (save) set((all) => (all[id] ? { ...all, [id]: { ...all[id], state: 'running', received: 0 } } : all));
  else dismissDownload(id);
  await invoke('answer_browser_download', { id, save });
}

export async function cancelDownload(id: number): Promise<void> {
  dismissDownload(id);
  await invoke('cancel_browser_download', { id });
}

export function dismissDownload(id: number): void {
  set((all) => {
    delete all[id];
    return all;
  });
}

let following: Promise<unknown> | null = null;

/** Starts the one subscription to the reports (once; again after a failed start). */
export function followBrowserDownloads(): void {
  if (!isDesktopHost()) return;
  following ??= listen<BrowserDownloadPayload>('browser-download', (e) => noteDownload(e.payload)).catch(() => {
    following = null;
  });
}

/** A byte count as people read it: "812 B", "1.4 MB". */
export function byteText(bytes: number): string {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit++;
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}
