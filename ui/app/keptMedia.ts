// The window's one store of kept media: pictures' elements, sounds' decoded samples and waveform
// bars, under one bound that counts what each holds. Entries are keyed by the file's versioned
// address (its size and time, `fileAddress`), dropped when a change batch or a file watch names
// their file, and given back when the last workspace that showed them closes.
import { onFileChange, onFsChange } from '../files/explorerApi';
import { useAppStore } from './appStore';
import { keptResults } from './keptResults';

export { isSvgAddress } from './pictureFit';

/** What all kept media of a window may hold together. */
export const KEPT_MEDIA_LIMIT = 256 * 1024 * 1024;

export const keptMedia = keptResults<unknown>(KEPT_MEDIA_LIMIT);

/** A batch's path: its root key and a relative path. */
function joinPath(root: string, rel: string): string {
  return root.endsWith('/') ? root + rel : `${root}/${rel}`;
}

// What a served picture may carry beyond its pixels; a file with more is served as a copy.
const SPARE_BYTES = 64 * 1024;

/**
 * What a loaded picture holds: its decoded pixels and its encoded bytes. A local picture asked for
 * with a fit (`fittedAddress`) comes with no more bytes than its pixels need and a little more,
 * whatever the file's size.
 */
export function pictureCost(width: number, height: number, bytes = 0): number {
  const pixels = width * height * 4;
  return pixels + Math.min(bytes, pixels + SPARE_BYTES);
}

// The newest known address of each local file a studio shows, so a view made again can show
// what is kept at once while it asks for the file's change; forgotten with the file's entries.
const newest = new Map<string, string>();
const NEWEST_KEEP = 512;

export function newestAddress(path: string): string | undefined {
  return newest.get(path);
}

export function noteAddress(path: string, url: string): void {
  newest.delete(path);
  newest.set(path, url);
  if (newest.size > NEWEST_KEEP) newest.delete(newest.keys().next().value!);
}

/** Forgets what is kept of `path`. */
export function dropMediaPath(path: string): void {
  keptMedia.dropPath(path);
  newest.delete(path);
}

// The engine's page lists every resource its document loaded and lets go of one no element uses
// any more only once another load of the page completes: a picture its workspace gave back would
// keep its decoded pixels as long as the page loads nothing. One small load of the page's own
// document, once what closed has gone, has the engine drop them.
let settling = false;
let settleAgain = false;
function settleLoads(): void {
  if (typeof fetch !== 'function' || typeof location === 'undefined') return;
  if (settling) {
    // What went meanwhile is let go after the next load.
    settleAgain = true;
    return;
  }
  settling = true;
  setTimeout(() => {
    fetch(location.href, { cache: 'no-store' })
      .then((r) => r.arrayBuffer())
      .catch(() => {})
      .finally(() => {
        settling = false;
        if (!settleAgain) return;
        settleAgain = false;
        settleLoads();
      });
  }, 0);
}

const slots = globalThis as unknown as { __quorvaleKeptMediaWired?: boolean };
if (!slots.__quorvaleKeptMediaWired) {
  slots.__quorvaleKeptMediaWired = true;
  onFsChange((batch) => {
    if (batch.overflow) {
      // Anything below the root may have changed.
      const under = joinPath(batch.root, '');
      for (const p of [...newest.keys()]) if (p.startsWith(under)) newest.delete(p);
      keptMedia.dropPath((p: string) => p.startsWith(under));
      return;
    }
    for (const rel of batch.paths) dropMediaPath(joinPath(batch.root, rel));
  });
  onFileChange((path) => dropMediaPath(path));
  // A workspace closed or moved to another window gives back what only it showed.
  useAppStore.subscribe((s, prev) => {
    if (s.workspaces === prev.workspaces) return;
    const live = new Set(s.workspaces.map((w) => w.id));
    let closed = false;
    for (const w of prev.workspaces) {
      if (live.has(w.id)) continue;
      keptMedia.release(w.id);
      closed = true;
    }
    if (closed) settleLoads();
  });
}
