// Thin wrappers of the explorer, watch and plain file commands, and the window's one
// subscription to each kind of change event.
import { convertFileSrc, invoke, invokeKeepalive, isDesktopHost, listen } from '../bridge/core';
import type { DirEntry } from './treeModel';

export interface DirListing {
  entries: DirEntry[];
  truncated: boolean;
}

export type ReadResult =
  | { kind: 'text'; content: string; mtimeMs: number }
  | { kind: 'media'; media: 'image' | 'video' | 'audio'; url: string; path: string; size: number; mtimeMs: number }
  | { kind: 'binary' }
  | { kind: 'tooLarge'; size: number }
  | { kind: 'missing' };

export interface FileStat {
  mtimeMs: number;
  /** Bytes; with the time, the file's change. */
  size: number;
}

/**
 * The address of one version of a local file: its size and time ride in the query, which the
 * file server ignores, so a rewritten file is another address to the page, its caches and ours.
 */
export function fileAddress(path: string, size: number, mtimeMs: number): string {
  return `${convertFileSrc(path)}?v=${size}-${mtimeMs}`;
}

export interface ExplorerFsChangePayload {
  root: string;
  paths: string[];
  overflow: boolean;
}

const truncatedByRel = new Map<string, boolean>();

/** The listing of a directory, with whether it was cut short. */
export async function listDirFull(root: string, rel: string): Promise<DirListing> {
  const listing = (await invoke('explorer_list_dir', { root, rel })) as DirListing;
  truncatedByRel.set(rel, listing.truncated);
  return listing;
}

export async function listDir(root: string, rel: string): Promise<DirEntry[]> {
  return (await listDirFull(root, rel)).entries;
}

/** Whether the last listing of `rel` was cut short. */
export function dirTruncated(rel: string): boolean {
  return truncatedByRel.get(rel) ?? false;
}

export async function readFile(root: string, rel: string): Promise<ReadResult> {
  const r = (await invoke('explorer_read_file', { root, rel })) as Record<string, unknown>;
  if (r.kind === 'media') {
    const path = r.path as string;
    const size = r.size as number;
    const mtimeMs = r.mtimeMs as number;
    return { kind: 'media', media: r.media as 'image' | 'video' | 'audio', url: fileAddress(path, size, mtimeMs), path, size, mtimeMs };
  }
  return r as ReadResult;
}

export async function writeFile(root: string, rel: string, content: string, expectedMtimeMs: number | null): Promise<FileStat> {
  return (await invoke('explorer_write_file', { root, rel, content, expectedMtimeMs })) as FileStat;
}

export async function statFile(root: string, rel: string): Promise<FileStat | null> {
  return (await invoke('explorer_stat', { root, rel })) as FileStat | null;
}

export async function createFile(root: string, rel: string): Promise<void> {
  await invoke('explorer_create_file', { root, rel });
}

export async function createDir(root: string, rel: string): Promise<void> {
  await invoke('explorer_create_dir', { root, rel });
}

/** Answers the entry's new relative path. */
export async function renameEntry(root: string, rel: string, newName: string): Promise<string> {
  return (await invoke('explorer_rename', { root, rel, newName })) as string;
}

export async function deleteEntry(root: string, rel: string): Promise<void> {
  await invoke('explorer_delete', { root, rel });
}

export async function duplicateEntry(root: string, rel: string): Promise<string> {
  return (await invoke('explorer_duplicate', { root, rel })) as string;
}

/** Starts the watch of a root; answers the key its batches carry as `root` (null from a host that does not tell). */
export async function watchStart(root: string): Promise<string | null> {
  const key = await invoke('explorer_watch_start', { root });
  return typeof key === 'string' ? key : null;
}

export async function watchStop(root: string): Promise<void> {
  await invoke('explorer_watch_stop', { root });
}

// File watches are counted per exact path text: the first reference starts, the last stops.
const fileRefs = new Map<string, number>();

export async function watchFile(path: string): Promise<void> {
  const n = fileRefs.get(path) ?? 0;
  fileRefs.set(path, n + 1);
  if (n === 0) await invoke('file_watch_start', { path });
}

export async function unwatchFile(path: string): Promise<void> {
  const n = fileRefs.get(path) ?? 0;
  if (n > 1) {
    fileRefs.set(path, n - 1);
    return;
  }
  fileRefs.delete(path);
  await invoke('file_watch_stop', { path });
}

// ---- plain files -------------------------------------------------------------------------

export async function readTextFile(path: string): Promise<string | null> {
  if (!isDesktopHost()) return null;
  return (await invoke('read_text_file', { path })) as string | null;
}

// What the web view lets keepalive calls carry in flight.
const KEEPALIVE_MAX_BYTES = 60 * 1024;

/** Writes a file; `keepalive` makes the call outlive a page that is going away, when it is small enough. */
export async function writeProjectFile(path: string, content: string, { keepalive = false } = {}): Promise<void> {
  if (!isDesktopHost()) return;
  const args = { path, content };
  if (keepalive && new TextEncoder().encode(JSON.stringify(args)).length < KEEPALIVE_MAX_BYTES) await invokeKeepalive('write_project_file', args);
  else await invoke('write_project_file', args);
}

export async function saveToDownloads(filename: string, content: string): Promise<string> {
  if (!isDesktopHost()) return filename;
  return (await invoke('save_to_downloads', { filename, content })) as string;
}

// ---- change events ------------------------------------------------------------------------

function sharedEvent<T>(event: string) {
  const handlers = new Set<(payload: T) => void>();
  let subscribed = false;
  return (handler: (payload: T) => void): (() => void) => {
    handlers.add(handler);
    if (!subscribed) {
      subscribed = true;
      // Kept for the window's life.
      listen<T>(event, (e) => {
        for (const h of [...handlers]) h(e.payload);
      }).catch(() => {
        subscribed = false;
      });
    }
    return () => {
      handlers.delete(handler);
    };
  };
}

/** Hands every "explorer-fs-change" batch to `handler`; answers the unsubscribe. */
export const onFsChange = sharedEvent<ExplorerFsChangePayload>('explorer-fs-change');
/** Hands the path of every "file-watch-change" to `handler`; answers the unsubscribe. */
export const onFileChange = sharedEvent<string>('file-watch-change');
