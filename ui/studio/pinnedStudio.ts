// Pinned studios on disk: the studio snapshot document (sessions and detected labels left out,
// media inside the studio's media folder stored relative to it), the copies of local media
// into that folder, and the save that follows the user's edits while a pinned studio is shown.
import { useAppStore, studioSnapshotFromActive, type AppState } from '../app/appStore';
import { isPinnedStudio } from '../app/pinnedWorkspaces';
import { provideShellServices } from '../app/services';
import * as files from './pinnedStudioBridge';
import { inStudioOrder, trackStudioSave } from './pinnedStudioQueue';
import { isMediaAddress } from './media';
import { cleanStudioFields } from './studioRecords';

export const REL_MEDIA_PREFIX = 'media/';

/** How long the window waits after the last change of a shown pinned studio before saving it. */
export const STUDIO_SYNC_DELAY_MS = 500;

type Doc = Record<string, unknown>;

function isObject(v: unknown): v is Doc {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** A folder path with "/" separators and no trailing "/". */
function slashPath(path: string): string {
  return path.replace(/\\/g, '/').replace(/\/+$/, '');
}

/** Whether `src` lies inside the folder `dir` (already in slash form), letter case aside. */
function insideFolder(src: string, dir: string): boolean {
  const prefix = `${dir}/`;
  return src.length > prefix.length && src.slice(0, prefix.length).toLowerCase() === prefix.toLowerCase();
}

/** The media list with `rewrite` applied to every item that carries a text `src`. */
function mapMedia<T>(snapshot: T, rewrite: (src: string) => string): T {
  if (!isObject(snapshot) || !Array.isArray(snapshot.studioMedia)) return snapshot;
  const studioMedia = snapshot.studioMedia.map((item: unknown) => {
    if (!isObject(item) || typeof item.src !== 'string') return item;
    const src = rewrite(item.src);
    return src === item.src ? item : { ...item, src };
  });
  return { ...snapshot, studioMedia };
}

function withoutSession(holder: unknown): unknown {
  if (!isObject(holder)) return holder;
  const { displayLabel: _label, ...rest } = holder;
  return { ...rest, sessionId: null };
}

/** The copy that is stored: no session ids (a restored studio starts new ones), no detected labels. */
export function sanitizeForPersistence<T>(snapshot: T): T {
  if (!isObject(snapshot)) return snapshot;
  const out: Doc = { ...snapshot };
  if (Array.isArray(snapshot.studioNodes)) out.studioNodes = snapshot.studioNodes.map(withoutSession);
  if (Array.isArray(snapshot.studioGroups)) {
    out.studioGroups = snapshot.studioGroups.map((g: unknown) =>
      isObject(g) && Array.isArray(g.cells) ? { ...g, cells: g.cells.map(withoutSession) } : g,
    );
  }
  return out as T;
}

/** Media inside the studio's media folder stored as "media/<name>", whatever the folder's path. */
export function relativizeMediaPaths<T>(snapshot: T, mediaDir: string): T {
  const dir = slashPath(mediaDir);
  if (!dir) return snapshot;
  return mapMedia(snapshot, (src) => {
    if (isMediaAddress(src) || src.startsWith(REL_MEDIA_PREFIX)) return src;
    const slashed = src.replace(/\\/g, '/');
    return insideFolder(slashed, dir) ? REL_MEDIA_PREFIX + slashed.slice(dir.length + 1) : src;
  });
}

/**
 * "media/<name>" resolved against the studio's media folder of this run. A stored path that
 * climbs out with ".." is not resolved: a document never points the canvas outside the folder.
 */
export function expandMediaPaths<T>(snapshot: T, mediaDir: string): T {
  const dir = slashPath(mediaDir);
  if (!dir) return snapshot;
  return mapMedia(snapshot, (src) => {
    if (!src.startsWith(REL_MEDIA_PREFIX)) return src;
    const rest = src.slice(REL_MEDIA_PREFIX.length);
    if (rest.split('/').includes('..')) return src;
    return `${dir}/${rest}`;
  });
}

/** Saves a studio's document; skipped once the studio is no longer pinned. */
export function savePinnedStudioSnapshot(wsId: string, snapshot: unknown): Promise<void> {
  return trackStudioSave(
    inStudioOrder(wsId, async () => {
      if (!isPinnedStudio(wsId)) return;
      const clean = sanitizeForPersistence(snapshot);
      const dir = await files.studioMediaDirPath(wsId);
      await files.savePinnedStudio(wsId, JSON.stringify(relativizeMediaPaths(clean, dir)));
    }),
  );
}

/**
 * A studio's stored document, or null when there is none or it is not a JSON object. Its studio
 * fields are checked: a damaged document restores what can be drawn, never breaks the canvas.
 */
export function loadPinnedStudioSnapshot(wsId: string): Promise<Doc | null> {
  return inStudioOrder(wsId, async () => {
    const text = await files.loadPinnedStudio(wsId);
    if (!text) return null;
    let doc: unknown;
    try {
      doc = JSON.parse(text);
    } catch {
      return null;
    }
    if (!isObject(doc)) return null;
    const dir = await files.studioMediaDirPath(wsId);
    const expanded = expandMediaPaths(doc, dir);
    return { ...expanded, ...cleanStudioFields(expanded) };
  });
}

export function deletePinnedStudioData(wsId: string): Promise<void> {
  return inStudioOrder(wsId, () => files.deletePinnedStudio(wsId));
}

/** Copies one local file into a pinned studio's media folder; refused once it is not pinned. */
export function copyStudioMedia(wsId: string, sourcePath: string): Promise<string> {
  return inStudioOrder(wsId, async () => {
    if (!isPinnedStudio(wsId)) throw new Error('not a pinned studio');
    return files.copyStudioMedia(wsId, sourcePath);
  });
}

/**
 * Gathers the local media that lie outside the studio's media folder into it, one copy at a
 * time; a copy that fails leaves its item on its source.
 */
export async function consolidatePinnedStudioMedia<T>(wsId: string, snapshot: T): Promise<T> {
  if (!isObject(snapshot) || !Array.isArray(snapshot.studioMedia) || snapshot.studioMedia.length === 0) return snapshot;
  const dir = slashPath(await inStudioOrder(wsId, () => files.studioMediaDirPath(wsId)));
  const studioMedia: unknown[] = [];
  for (const item of snapshot.studioMedia as unknown[]) {
    if (!isObject(item) || typeof item.src !== 'string' || isMediaAddress(item.src) || insideFolder(item.src.replace(/\\/g, '/'), dir)) {
      studioMedia.push(item);
      continue;
    }
    try {
      studioMedia.push({ ...item, src: await copyStudioMedia(wsId, item.src) });
    } catch {
      studioMedia.push(item);
    }
  }
  return { ...snapshot, studioMedia };
}

const STUDIO_FIELDS = [
  'studioNodes',
  'studioGroups',
  'studioNotes',
  'studioMedia',
  'studioBrowsers',
  'studioTaskLists',
  'studioViewport',
  'studioWorkingDirectory',
] as const;

/**
 * Saves the shown pinned studio 500 ms after the last change of its canvas (the next z-index
 * alone is no change), if it is still shown and still pinned then.
 */
export function installPinnedStudioSync(store: typeof useAppStore = useAppStore): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const shown = (s: AppState) => s.view === 'studio' && isPinnedStudio(s.activeWorkspaceId);
  const unsubscribe = store.subscribe((s, prev) => {
    if (STUDIO_FIELDS.every((k) => s[k] === prev[k])) return;
    if (!shown(s)) return;
    const wsId = s.activeWorkspaceId;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      const cur = store.getState();
      if (cur.activeWorkspaceId === wsId && shown(cur)) savePinnedStudioSnapshot(wsId, studioSnapshotFromActive(cur)).catch(() => {});
    }, STUDIO_SYNC_DELAY_MS);
  });
  return () => {
    unsubscribe();
    if (timer !== null) clearTimeout(timer);
  };
}

/** Hands the pinned-studio files to the shell and starts the save that follows edits. */
export function installPinnedStudios(): void {
  const studio = {
    savePinnedStudioSnapshot,
    loadPinnedStudioSnapshot,
    deletePinnedStudioData,
    consolidatePinnedStudioMedia,
    copyStudioMedia,
  };
  provideShellServices({ studio });
  installPinnedStudioSync();
}
