// The window's explorer store: per workspace the tree of its folder, the editor's open files
// with their unsaved text, and the change batches of the back end turned into refreshed
// listings, reloaded buffers and conflict marks. Only a small restore record of pinned
// workspaces is kept in local storage; file contents live in memory alone.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import { handedOverExplorer, readRestoreSnapshot as readSnapshot, type RestoreSnapshot } from '../app/handover';
import { currentWindowLabel } from '../bridge/core';
import { usePinnedWorkspacesStore } from '../app/pinnedWorkspaces';
import * as api from './explorerApi';
import type { ExplorerFsChangePayload, ReadResult } from './explorerApi';
import {
  type ExplorerNode,
  type OpenFile,
  type TextTab,
  findNode,
  isDirty,
  joinRel,
  parentRel,
  rootName,
  toNodes,
  withNode,
} from './treeModel';
import {
  dropKept,
  flushPendingEdits,
  followUnsaved,
  handOverUnsaved,
  keptTexts,
  setKeptListener,
  setLocalUnsaved,
  takeBackUnsaved,
  unsavedNow,
  waitingTexts as waiting,
  type KeptText,
} from './unsavedKeeper';

export { holdPendingEdits } from './unsavedKeeper';

export const EXPLORER_STORAGE_KEY = 'quorvale-explorer';
const VERSION = 1;
export const MAX_RESTORED_DIRS = 200;

export interface WorkspaceExplorer {
  root: string;
  tree?: ExplorerNode;
  /** The first listing of the root is under way. */
  loading: boolean;
  /** Directories shown open, in the order they were opened. */
  expanded: Set<string>;
  treeScrollTop: number;
  showHidden: boolean;
  openFiles: OpenFile[];
  activeRel: string | null;
  sidebarOpen: boolean;
}

export type { RestoreSnapshot };

export interface ViewState {
  scrollTop: number;
  selStart: number;
  selEnd: number;
}

export interface ExplorerState {
  byWorkspace: Record<string, WorkspaceExplorer>;
  restore: Record<string, RestoreSnapshot>;

  setRoot(wsId: string, root: string): Promise<void>;
  disposeWorkspace(wsId: string): void;
  toggleDir(wsId: string, rel: string): Promise<void>;
  refreshDir(wsId: string, rel: string): Promise<void>;
  collapseAll(wsId: string): void;
  setTreeScrollTop(wsId: string, top: number): void;
  openFile(wsId: string, rel: string): Promise<void>;
  setActiveFile(wsId: string, rel: string): void;
  closeFile(wsId: string, rel: string): void;
  setContent(wsId: string, rel: string, content: string): void;
  setViewState(wsId: string, rel: string, view: ViewState): void;
  save(wsId: string, force?: boolean): Promise<void>;
  resolveConflict(wsId: string, choice: 'mine' | 'disk'): Promise<void>;
  applyFsChanges(batch: ExplorerFsChangePayload): Promise<void>;
  createFile(wsId: string, parentRel: string, name: string): Promise<void>;
  createDir(wsId: string, parentRel: string, name: string): Promise<void>;
  renameEntry(wsId: string, rel: string, newName: string): Promise<void>;
  deleteEntry(wsId: string, rel: string): Promise<void>;
  duplicateEntry(wsId: string, rel: string): Promise<void>;
  setSidebarOpen(wsId: string, open: boolean): void;
  toggleSidebar(wsId: string): void;
  setShowHidden(wsId: string, value: boolean): void;
  /** Brings texts the back end kept back into their tabs, still unsaved. */
  bringBackUnsaved(texts: readonly KeptText[]): void;
  /** Hands the workspace to the window `label`: answers its restore record, its texts go along. */
  handOver(wsId: string, label: string): Promise<RestoreSnapshot | null>;
  /** Takes a workspace back whose window could not be opened. */
  takeBack(wsId: string, snap: RestoreSnapshot | null): Promise<void>;
  /**
   * The workspaces, other than `present`, that kept texts wait for (their page ended and they did
   * not come back with it), each with the folder of its texts; each gets a restore record that
   * opens those files once its grid sets that root.
   */
  unsavedElsewhere(present: readonly string[]): Promise<{ wsId: string; root: string }[]>;
  /** Marks whether the back end keeps the file's unsaved text. */
  markKept(wsId: string, root: string, rel: string, kept: boolean): void;
}

// Settles once the texts kept for this window have been asked for and put where they wait.
let keptLoaded: Promise<void> = Promise.resolve();

export function blank(root: string): WorkspaceExplorer {
  return {
    root,
    loading: false,
    expanded: new Set(),
    treeScrollTop: 0,
    showHidden: false,
    openFiles: [],
    activeRel: null,
    sidebarOpen: true,
  };
}

/** The comparison form of a root: without trailing "/" (letter case counts here). */
export function normalizeRoot(root: string): string {
  const trimmed = root.replace(/\/+$/, '');
  return trimmed === '' && root.startsWith('/') ? '/' : trimmed;
}

export function snapshotOf(rec: WorkspaceExplorer): RestoreSnapshot | null {
  if (rec.root === '') return null;
  return {
    root: rec.root,
    expanded: [...rec.expanded],
    openRels: rec.openFiles.map((f) => f.rel),
    activeRel: rec.activeRel,
    sidebarOpen: rec.sidebarOpen,
    showHidden: rec.showHidden,
  };
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

function tabFromRead(rel: string, r: ReadResult): OpenFile {
  switch (r.kind) {
    case 'text':
      return { status: 'text', rel, content: r.content, baseline: r.content, diskMtimeMs: r.mtimeMs, conflict: false, orphaned: false, scrollTop: 0, selStart: 0, selEnd: 0 };
    case 'media':
      return { status: 'media', rel, media: r.media, url: r.url, path: r.path, size: r.size, mtimeMs: r.mtimeMs };
    case 'binary':
      return { status: 'binary', rel };
    case 'tooLarge':
      return { status: 'tooLarge', rel };
    default:
      return { status: 'error', rel, message: 'missing' };
  }
}

/**
 * A kept text in its tab, over what the file holds now: still unsaved; a file changed on disk
 * since is a conflict, a file gone is orphaned.
 */
function tabFromKept(kept: KeptText, r: ReadResult | null): OpenFile {
  const view = { scrollTop: 0, selStart: 0, selEnd: 0 };
  if (r?.kind === 'text') {
    const changed = kept.diskMtimeMs === null || Math.abs(r.mtimeMs - kept.diskMtimeMs) >= 1;
    return { status: 'text', rel: kept.rel, content: kept.content, baseline: r.content, diskMtimeMs: r.mtimeMs, conflict: changed && r.content !== kept.content, orphaned: false, ...view };
  }
  const gone = r === null || r.kind === 'missing';
  // Grown past what the editor reads, or no longer text: saving it asks first.
  return { status: 'text', rel: kept.rel, content: kept.content, baseline: '', diskMtimeMs: kept.diskMtimeMs ?? 0, conflict: !gone, orphaned: gone, ...view };
}

/** The tabs after closing `rel`, and which one is active then. */
function closeTab(rec: WorkspaceExplorer, rel: string): Pick<WorkspaceExplorer, 'openFiles' | 'activeRel'> | null {
  const i = rec.openFiles.findIndex((f) => f.rel === rel);
  if (i < 0) return null;
  const openFiles = rec.openFiles.filter((_, k) => k !== i);
  let activeRel = rec.activeRel;
  if (rec.activeRel === rel) activeRel = openFiles.length === 0 ? null : openFiles[Math.min(i, openFiles.length - 1)].rel;
  return { openFiles, activeRel };
}

// ---- root watches ------------------------------------------------------------------------------
// Counted per root text (without trailing "/"). The back end keeps one watch per folder and
// answers its key, the canonical folder; batches are matched to roots by that key, so a root
// opened through a link gets its batches, and two spellings of one folder share its watch.

const watchRefs = new Map<string, number>();
const watchKeys = new Map<string, string>();

function acquireWatch(root: string): void {
  const text = normalizeRoot(root);
  if (text === '') return;
  const n = watchRefs.get(text) ?? 0;
  watchRefs.set(text, n + 1);
  if (n > 0) return;
  api.watchStart(root).then(
    (key) => {
      if (key !== null && watchRefs.has(text)) watchKeys.set(text, key);
    },
    (e) => console.error('[explorer] watch start', e),
  );
}

function releaseWatch(root: string): void {
  const text = normalizeRoot(root);
  if (text === '') return;
  const n = watchRefs.get(text) ?? 0;
  if (n > 1) {
    watchRefs.set(text, n - 1);
    return;
  }
  watchRefs.delete(text);
  const key = watchKeys.get(text);
  watchKeys.delete(text);
  // Another spelling of the same folder still uses the one watch the back end keeps.
  if (key !== undefined && [...watchKeys.values()].includes(key)) return;
  api.watchStop(root).catch((e) => console.error('[explorer] watch stop', e));
}

/** Whether a batch with this root key belongs to a workspace on `root`. */
function batchIsFor(root: string, batchRoot: string): boolean {
  const text = normalizeRoot(root);
  const key = watchKeys.get(text);
  return key !== undefined ? key === batchRoot : text === normalizeRoot(batchRoot);
}

// ---- persistence ----------------------------------------------------------------------------

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function readRestore(v: unknown): Record<string, RestoreSnapshot> {
  const out: Record<string, RestoreSnapshot> = {};
  if (!isObject(v)) return out;
  for (const [id, s] of Object.entries(v)) {
    const snap = readSnapshot(s);
    if (snap) out[id] = snap;
  }
  return out;
}

type Persisted = { restore: Record<string, RestoreSnapshot> };

/** Local storage that skips writing the text it wrote last (a removal forgets it). */
export function dedupedStorage(): PersistStorage<Persisted> {
  let last: string | null = null;
  return {
    getItem(name) {
      try {
        const text = window.localStorage.getItem(name);
        if (text === null) return null;
        const doc = JSON.parse(text) as unknown;
        if (!isObject(doc) || doc.version !== VERSION || !isObject(doc.state)) return null;
        last = text;
        return { state: { restore: readRestore(doc.state.restore) }, version: VERSION };
      } catch {
        return null;
      }
    },
    setItem(name, value: StorageValue<Persisted>) {
      const text = JSON.stringify(value);
      if (text === last) return;
      try {
        window.localStorage.setItem(name, text);
        last = text;
      } catch {
        // Kept in memory only this time.
      }
    },
    removeItem(name) {
      last = null;
      try {
        window.localStorage.removeItem(name);
      } catch {
        // Nothing to do.
      }
    },
  };
}

/** What is written: snapshots of pinned workspaces only, live records over banked ones. */
function persistedRestore(s: Pick<ExplorerState, 'byWorkspace' | 'restore'>): Record<string, RestoreSnapshot> {
  const pinned = new Set(usePinnedWorkspacesStore.getState().pinned.map((p) => p.id));
  const out: Record<string, RestoreSnapshot> = {};
  for (const [id, snap] of Object.entries(s.restore)) if (pinned.has(id)) out[id] = snap;
  for (const [id, rec] of Object.entries(s.byWorkspace)) {
    if (!pinned.has(id)) continue;
    const snap = snapshotOf(rec);
    if (snap) out[id] = snap;
  }
  return out;
}

// ---- the store -------------------------------------------------------------------------------

type Set_ = StoreApi<ExplorerState>['setState'];
type Get_ = StoreApi<ExplorerState>['getState'];

function makeStore(set: Set_, get: Get_): ExplorerState {
  // Changes one workspace's record, when it still has that root.
  const update = (wsId: string, root: string, fn: (rec: WorkspaceExplorer) => Partial<WorkspaceExplorer> | null) => {
    set((s) => {
      const rec = s.byWorkspace[wsId];
      if (!rec || rec.root !== root) return s;
      const patch = fn(rec);
      if (!patch) return s;
      return { byWorkspace: { ...s.byWorkspace, [wsId]: { ...rec, ...patch } } };
    });
  };
  // Changes the tab with that rel, when there is one.
  const updateTab = (wsId: string, root: string, rel: string, fn: (tab: OpenFile) => OpenFile | null) => {
    update(wsId, root, (rec) => {
      const i = rec.openFiles.findIndex((f) => f.rel === rel);
      if (i < 0) return null;
      const next = fn(rec.openFiles[i]);
      if (!next) return null;
      const openFiles = rec.openFiles.slice();
      openFiles[i] = next;
      return { openFiles };
    });
  };
  const updateText = (wsId: string, root: string, rel: string, fn: (tab: TextTab) => Partial<TextTab> | null) =>
    updateTab(wsId, root, rel, (tab) => {
      if (tab.status !== 'text') return null;
      const patch = fn(tab);
      return patch ? { ...tab, ...patch } : null;
    });
  const tabOf = (wsId: string, rel: string): OpenFile | undefined => get().byWorkspace[wsId]?.openFiles.find((f) => f.rel === rel);

  // Reads a file into its tab; answers the result's kind ("error" for a failed read).
  const readInto = async (wsId: string, root: string, rel: string): Promise<string> => {
    let tab: OpenFile;
    let kind: string;
    try {
      const r = await api.readFile(root, rel);
      tab = tabFromRead(rel, r);
      kind = r.kind;
    } catch (e) {
      tab = { status: 'error', rel, message: errorText(e) };
      kind = 'error';
    }
    updateTab(wsId, root, rel, () => tab);
    return kind;
  };

  // Brings a kept text into its tab (made when missing), over the file as it is now.
  const bringBack = async (wsId: string, root: string, kept: KeptText) => {
    update(wsId, root, (cur) =>
      cur.openFiles.some((f) => f.rel === kept.rel) ? null : { openFiles: [...cur.openFiles, { status: 'loading', rel: kept.rel }], activeRel: cur.activeRel ?? kept.rel },
    );
    let r: ReadResult | null;
    try {
      r = await api.readFile(root, kept.rel);
    } catch {
      r = null;
    }
    // Typed into meanwhile: the tab holds the newer text.
    updateTab(wsId, root, kept.rel, (now) => (now.status === 'text' && isDirty(now) ? null : tabFromKept(kept, r)));
  };

  const refreshDir = async (wsId: string, rel: string) => {
    const rec = get().byWorkspace[wsId];
    if (!rec || !rec.tree) return;
    const root = rec.root;
    const listing = await api.listDirFull(root, rel);
    update(wsId, root, (cur) => {
      const node = findNode(cur.tree, rel);
      if (!cur.tree || !node) return null;
      const before = new Map((node.children ?? []).map((c) => [c.name, c]));
      const children = toNodes(listing.entries, rel).map((n) => {
        const old = before.get(n.name);
        if (!n.isDir || !old || !old.isDir || !old.resolved) return n;
        return { ...n, resolved: true, children: old.children, truncated: old.truncated };
      });
      return { tree: withNode(cur.tree, rel, { resolved: true, children, truncated: listing.truncated }) };
    });
  };

  const closeFile = (wsId: string, rel: string) => {
    set((s) => {
      const rec = s.byWorkspace[wsId];
      if (!rec) return s;
      const next = closeTab(rec, rel);
      if (!next) return s;
      return { byWorkspace: { ...s.byWorkspace, [wsId]: { ...rec, ...next } } };
    });
  };

  const save = async (wsId: string, force = false) => {
    const rec = get().byWorkspace[wsId];
    if (!rec || rec.activeRel === null) return;
    const root = rec.root;
    const tab = rec.openFiles.find((f) => f.rel === rec.activeRel);
    if (!tab || tab.status !== 'text') return;
    if (tab.conflict && !force) return;
    const written = tab.content;
    const expected = force || tab.orphaned ? null : tab.diskMtimeMs;
    try {
      const stat = await api.writeFile(root, tab.rel, written, expected);
      // What was written is the new baseline; text typed meanwhile stays unsaved.
      updateText(wsId, root, tab.rel, () => ({ baseline: written, diskMtimeMs: stat.mtimeMs, conflict: false, orphaned: false, saveError: undefined }));
    } catch (e) {
      const text = errorText(e);
      if (text.includes('MODIFIED_SINCE')) updateText(wsId, root, tab.rel, () => ({ conflict: true }));
      else updateText(wsId, root, tab.rel, () => ({ saveError: text }));
    }
  };

  // A picture or sound changed on disk is read again, so its viewer shows the new version.
  const checkMedia = async (wsId: string, root: string, rel: string) => {
    const stat = await api.statFile(root, rel);
    const cur = tabOf(wsId, rel);
    if (!stat || !cur || cur.status !== 'media' || get().byWorkspace[wsId]?.root !== root) return;
    if (stat.size === cur.size && Math.abs(stat.mtimeMs - cur.mtimeMs) < 1) return;
    const r = await api.readFile(root, rel);
    if (r.kind !== 'media') return;
    updateTab(wsId, root, rel, (now) => (now.status === 'media' ? tabFromRead(rel, r) : null));
  };

  // Compares one open text tab with its file on disk.
  const checkTab = async (wsId: string, root: string, rel: string) => {
    const tab = tabOf(wsId, rel);
    if (tab?.status === 'media') return checkMedia(wsId, root, rel);
    if (!tab || tab.status !== 'text') return;
    const stat = await api.statFile(root, rel);
    const cur = tabOf(wsId, rel);
    if (!cur || cur.status !== 'text' || get().byWorkspace[wsId]?.root !== root) return;
    if (stat === null) {
      updateText(wsId, root, rel, () => ({ orphaned: true }));
      return;
    }
    if (Math.abs(stat.mtimeMs - cur.diskMtimeMs) < 1) return;
    // Text typed a moment ago counts: a clean-looking tab would otherwise be reloaded over it.
    flushPendingEdits();
    if (isDirty(tabOf(wsId, rel))) {
      updateText(wsId, root, rel, () => ({ conflict: true, orphaned: false }));
      return;
    }
    const r = await api.readFile(root, rel);
    if (r.kind !== 'text') return;
    // And text typed while the file was read.
    flushPendingEdits();
    updateText(wsId, root, rel, (now) =>
      // Typed into while the file was read: the reload would lose that text.
      isDirty(now)
        ? { conflict: true, orphaned: false }
        : { content: r.content, baseline: r.content, diskMtimeMs: r.mtimeMs, conflict: false, orphaned: false },
    );
  };

  return {
    byWorkspace: {},
    restore: {},

    async setRoot(wsId, root) {
      const prev = get().byWorkspace[wsId];
      if (prev && prev.root === root && prev.tree) return;
      acquireWatch(root);
      if (prev) releaseWatch(prev.root);
      const snap = get().restore[wsId];
      const usable = root !== '' && snap !== undefined && normalizeRoot(snap.root) === normalizeRoot(root);
      const kept = takeWaiting(wsId, root);
      const rec = blank(root);
      rec.sidebarOpen = prev?.sidebarOpen ?? true;
      rec.showHidden = prev?.showHidden ?? false;
      rec.loading = root !== '';
      if (usable) {
        rec.expanded = new Set(snap.expanded);
        rec.sidebarOpen = snap.sidebarOpen;
        rec.showHidden = snap.showHidden;
        rec.openFiles = snap.openRels.map((rel) => ({ status: 'loading', rel }));
        rec.activeRel = snap.activeRel ?? snap.openRels[0] ?? null;
      }
      for (const k of kept) if (!rec.openFiles.some((f) => f.rel === k.rel)) rec.openFiles.push({ status: 'loading', rel: k.rel });
      rec.activeRel ??= rec.openFiles[0]?.rel ?? null;
      set((s) => ({ byWorkspace: { ...s.byWorkspace, [wsId]: rec } }));
      if (root === '') return;

      const listing = await api.listDirFull(root, '');
      if (get().byWorkspace[wsId] !== rec) {
        // Rebuilt meanwhile: the kept texts wait for the record that holds their root.
        if (kept.length > 0) waiting.set(wsId, [...(waiting.get(wsId) ?? []), ...kept]);
        return;
      }
      update(wsId, root, () => ({
        loading: false,
        tree: { name: rootName(root), rel: '', isDir: true, resolved: true, children: toNodes(listing.entries, ''), truncated: listing.truncated },
      }));
      // Texts that arrived while the folder was listed wait no longer.
      kept.push(...takeWaiting(wsId, root));
      for (const k of kept) await bringBack(wsId, root, k);
      if (!usable) return;

      const depth = (rel: string) => rel.split('/').length;
      const dirs = [...snap.expanded].filter((r) => r !== '').map((rel, i) => ({ rel, i }));
      dirs.sort((a, b) => depth(a.rel) - depth(b.rel) || a.i - b.i);
      for (const { rel } of dirs.slice(0, MAX_RESTORED_DIRS)) {
        if (get().byWorkspace[wsId]?.root !== root) return;
        try {
          await refreshDir(wsId, rel);
        } catch {
          // Gone since: the next one.
        }
      }
      for (const rel of snap.openRels) {
        if (get().byWorkspace[wsId]?.root !== root) return;
        if (!tabOf(wsId, rel) || kept.some((k) => k.rel === rel)) continue;
        if ((await readInto(wsId, root, rel)) === 'missing') closeFile(wsId, rel);
      }
    },

    disposeWorkspace(wsId) {
      // Closed with the workspace, after its close named them.
      for (const k of waiting.get(wsId) ?? []) dropKept(k);
      waiting.delete(wsId);
      const rec = get().byWorkspace[wsId];
      if (!rec) return;
      releaseWatch(rec.root);
      const snap = snapshotOf(rec);
      set((s) => {
        const byWorkspace = { ...s.byWorkspace };
        delete byWorkspace[wsId];
        return { byWorkspace, restore: snap ? { ...s.restore, [wsId]: snap } : s.restore };
      });
    },

    async toggleDir(wsId, rel) {
      const rec = get().byWorkspace[wsId];
      if (!rec) return;
      const expanded = new Set(rec.expanded);
      if (expanded.has(rel)) {
        expanded.delete(rel);
        update(wsId, rec.root, () => ({ expanded }));
        return;
      }
      expanded.add(rel);
      update(wsId, rec.root, () => ({ expanded }));
      const node = findNode(rec.tree, rel);
      if (node && !node.resolved) await refreshDir(wsId, rel);
    },

    refreshDir,

    collapseAll(wsId) {
      const rec = get().byWorkspace[wsId];
      if (!rec || rec.expanded.size === 0) return;
      update(wsId, rec.root, () => ({ expanded: new Set() }));
    },

    setTreeScrollTop(wsId, top) {
      const rec = get().byWorkspace[wsId];
      if (!rec || rec.treeScrollTop === top) return;
      update(wsId, rec.root, () => ({ treeScrollTop: top }));
    },

    async openFile(wsId, rel) {
      const rec = get().byWorkspace[wsId];
      if (!rec) return;
      if (rec.openFiles.some((f) => f.rel === rel)) {
        if (rec.activeRel !== rel) update(wsId, rec.root, () => ({ activeRel: rel }));
        return;
      }
      update(wsId, rec.root, (cur) => ({ openFiles: [...cur.openFiles, { status: 'loading', rel }], activeRel: rel }));
      await readInto(wsId, rec.root, rel);
    },

    setActiveFile(wsId, rel) {
      const rec = get().byWorkspace[wsId];
      if (!rec || rec.activeRel === rel || !rec.openFiles.some((f) => f.rel === rel)) return;
      update(wsId, rec.root, () => ({ activeRel: rel }));
    },

    closeFile,

    setContent(wsId, rel, content) {
      const rec = get().byWorkspace[wsId];
      if (!rec) return;
      updateText(wsId, rec.root, rel, (tab) => (tab.content === content ? null : { content }));
    },

    setViewState(wsId, rel, view) {
      const rec = get().byWorkspace[wsId];
      if (!rec) return;
      updateText(wsId, rec.root, rel, (tab) =>
        tab.scrollTop === view.scrollTop && tab.selStart === view.selStart && tab.selEnd === view.selEnd
          ? null
          : { scrollTop: view.scrollTop, selStart: view.selStart, selEnd: view.selEnd },
      );
    },

    save,

    async resolveConflict(wsId, choice) {
      const rec = get().byWorkspace[wsId];
      if (!rec || rec.activeRel === null) return;
      const rel = rec.activeRel;
      const tab = tabOf(wsId, rel);
      if (!tab || tab.status !== 'text') return;
      if (choice === 'mine') {
        await save(wsId, true);
        return;
      }
      updateTab(wsId, rec.root, rel, () => ({ status: 'loading', rel }));
      await readInto(wsId, rec.root, rel);
    },

    async applyFsChanges(batch) {
      for (const [wsId, rec] of Object.entries(get().byWorkspace)) {
        if (!rec.tree || !batchIsFor(rec.root, batch.root)) continue;
        const root = rec.root;
        const dirs: string[] = [];
        if (batch.overflow) {
          dirs.push('', ...[...rec.expanded].filter((d) => d !== ''));
        } else {
          for (const p of batch.paths) {
            const dir = parentRel(p);
            if (dirs.includes(dir)) continue;
            if (dir === '' || (rec.expanded.has(dir) && findNode(rec.tree, dir)?.resolved)) dirs.push(dir);
          }
        }
        // Each directory and tab on its own: one that fails (gone with its folder) does not
        // keep the rest of the batch, or the other workspaces, from being brought up to date.
        for (const dir of dirs) {
          try {
            await refreshDir(wsId, dir);
          } catch {
            // Listed again by a later batch, if it comes back.
          }
        }
        const now = get().byWorkspace[wsId];
        if (!now || now.root !== root) continue;
        const rels = batch.overflow ? now.openFiles.map((f) => f.rel) : now.openFiles.map((f) => f.rel).filter((r) => batch.paths.includes(r));
        for (const rel of rels) {
          try {
            await checkTab(wsId, root, rel);
          } catch {
            // Checked again with the next batch that names it.
          }
        }
      }
    },

    async createFile(wsId, parent, name) {
      const rec = get().byWorkspace[wsId];
      if (!rec) return;
      const rel = joinRel(parent, name);
      await api.createFile(rec.root, rel);
      await refreshDir(wsId, parent).catch(() => {});
      await get().openFile(wsId, rel);
    },

    async createDir(wsId, parent, name) {
      const rec = get().byWorkspace[wsId];
      if (!rec) return;
      await api.createDir(rec.root, joinRel(parent, name));
      await refreshDir(wsId, parent).catch(() => {});
      update(wsId, rec.root, (cur) => (cur.expanded.has(parent) ? null : { expanded: new Set([...cur.expanded, parent]) }));
    },

    async renameEntry(wsId, rel, newName) {
      const rec = get().byWorkspace[wsId];
      if (!rec) return;
      const root = rec.root;
      const next = await api.renameEntry(root, rel, newName);
      if (next === rel) return;
      const moved = (r: string) => (r === rel ? next : r.startsWith(`${rel}/`) ? next + r.slice(rel.length) : r);
      update(wsId, root, (cur) => ({
        openFiles: cur.openFiles.map((f) => (moved(f.rel) === f.rel ? f : { ...f, rel: moved(f.rel) })),
        activeRel: cur.activeRel === null ? null : moved(cur.activeRel),
      }));
      await refreshDir(wsId, parentRel(rel)).catch(() => {});
    },

    async deleteEntry(wsId, rel) {
      const rec = get().byWorkspace[wsId];
      if (!rec) return;
      const root = rec.root;
      const doomed = rec.openFiles.map((f) => f.rel).filter((r) => r === rel || r.startsWith(`${rel}/`));
      await api.deleteEntry(root, rel);
      for (const r of doomed) closeFile(wsId, r);
      await refreshDir(wsId, parentRel(rel)).catch(() => {});
    },

    async duplicateEntry(wsId, rel) {
      const rec = get().byWorkspace[wsId];
      if (!rec) return;
      await api.duplicateEntry(rec.root, rel);
      await refreshDir(wsId, parentRel(rel)).catch(() => {});
    },

    setSidebarOpen(wsId, open) {
      const rec = get().byWorkspace[wsId];
      if (!rec || rec.sidebarOpen === open) return;
      update(wsId, rec.root, () => ({ sidebarOpen: open }));
    },

    toggleSidebar(wsId) {
      const rec = get().byWorkspace[wsId];
      if (!rec) return;
      update(wsId, rec.root, () => ({ sidebarOpen: !rec.sidebarOpen }));
    },

    setShowHidden(wsId, value) {
      const rec = get().byWorkspace[wsId];
      if (!rec || rec.showHidden === value) return;
      update(wsId, rec.root, () => ({ showHidden: value }));
    },

    bringBackUnsaved(texts) {
      for (const k of texts) {
        const rec = get().byWorkspace[k.wsId];
        if (rec?.tree && normalizeRoot(rec.root) === normalizeRoot(k.root)) void bringBack(k.wsId, rec.root, k);
        else waiting.set(k.wsId, [...(waiting.get(k.wsId) ?? []).filter((w) => w.root !== k.root || w.rel !== k.rel), k]);
      }
    },

    async handOver(wsId, label) {
      flushPendingEdits();
      const rec = get().byWorkspace[wsId];
      const base = rec ? snapshotOf(rec) : (get().restore[wsId] ?? null);
      const snap = base && { ...base, openRels: [...base.openRels] };
      for (const k of waiting.get(wsId) ?? []) if (snap && normalizeRoot(k.root) === normalizeRoot(snap.root) && !snap.openRels.includes(k.rel)) snap.openRels.push(k.rel);
      await handOverUnsaved(wsId, label);
      waiting.delete(wsId);
      if (get().byWorkspace[wsId]) {
        releaseWatch(get().byWorkspace[wsId].root);
        set((s) => {
          const byWorkspace = { ...s.byWorkspace };
          delete byWorkspace[wsId];
          return { byWorkspace };
        });
      }
      return snap;
    },

    async takeBack(wsId, snap) {
      if (snap) set((s) => ({ restore: { ...s.restore, [wsId]: snap } }));
      get().bringBackUnsaved(await takeBackUnsaved(wsId));
    },

    async unsavedElsewhere(present) {
      await keptLoaded;
      const out: { wsId: string; root: string }[] = [];
      for (const [wsId, list] of waiting) {
        if (present.includes(wsId) || list.length === 0) continue;
        // One folder per workspace; texts of another folder (the workspace's folder changed
        // after they were typed) stay named by the close cards.
        const root = list[0].root;
        const rels = list.filter((k) => normalizeRoot(k.root) === normalizeRoot(root)).map((k) => k.rel);
        const snap: RestoreSnapshot = { root, expanded: [], openRels: rels, activeRel: rels[0], sidebarOpen: true, showHidden: false };
        set((s) => ({ restore: { ...s.restore, [wsId]: snap } }));
        out.push({ wsId, root });
      }
      return out;
    },

    markKept(wsId, root, rel, kept) {
      updateText(wsId, root, rel, (tab) => (!tab.notKept === kept ? null : { notKept: kept ? undefined : true }));
    },
  };
}

/** The kept texts waiting for the grid of workspace `wsId` on `root`; they leave the wait. */
function takeWaiting(wsId: string, root: string): KeptText[] {
  const list = waiting.get(wsId) ?? [];
  const mine = list.filter((k) => normalizeRoot(k.root) === normalizeRoot(root));
  const rest = list.filter((k) => normalizeRoot(k.root) !== normalizeRoot(root));
  if (rest.length > 0) waiting.set(wsId, rest);
  else waiting.delete(wsId);
  return mine;
}

function createExplorerStore() {
  return create<ExplorerState>()(
    persist((set, get) => makeStore(set, get), {
      name: EXPLORER_STORAGE_KEY,
      version: VERSION,
      storage: dedupedStorage(),
      partialize: (s) => ({ restore: persistedRestore(s) }) as unknown as ExplorerState,
      // A workspace handed over from another window is restored like a pinned one: its Files cell
      // waits for its tabs rather than closing for want of them.
      merge: (persisted, current) => ({ ...current, restore: { ...readRestore((persisted as Partial<Persisted> | undefined)?.restore), ...handedOverExplorer() } }),
    }),
  );
}

type ExplorerStore = UseBoundStore<StoreApi<ExplorerState>>;
const slots = globalThis as unknown as { __quorvaleExplorerStore?: ExplorerStore; __quorvaleExplorerWatchSub?: () => void; __quorvaleUnsavedKeeper?: () => void };

/** One store per window, also when this module is evaluated again. */
export const useExplorerStore: ExplorerStore = (slots.__quorvaleExplorerStore ??= createExplorerStore());

// The store's own subscription to change batches, made once per window.
slots.__quorvaleExplorerWatchSub ??= api.onFsChange((batch) => {
  useExplorerStore.getState().applyFsChanges(batch).catch(() => {});
});

// Unsaved text follows the store into the back end; what it kept for this window (a page before
// this one died, or the workspace came from another window) comes back into its tabs.
slots.__quorvaleUnsavedKeeper ??= (() => {
  const unsubscribe = useExplorerStore.subscribe((s) => followUnsaved(s.byWorkspace));
  setKeptListener((f, kept) => useExplorerStore.getState().markKept(f.wsId, f.root, f.rel, kept));
  setLocalUnsaved(() => localUnsaved(Object.keys(useExplorerStore.getState().byWorkspace).concat([...waiting.keys()])));
  keptLoaded = keptTexts().then(
    (texts) => useExplorerStore.getState().bringBackUnsaved(texts),
    (e) => console.error('[explorer] kept unsaved texts', e),
  );
  return unsubscribe;
})();

/** The record of a workspace, for views. */
export function useWorkspaceExplorer(wsId: string): WorkspaceExplorer | undefined {
  return useExplorerStore((s) => s.byWorkspace[wsId]);
}

/** Forgets the watch counts and the kept texts waiting for their tabs; for tests. */
export function resetExplorerWatches(): void {
  watchRefs.clear();
  watchKeys.clear();
  waiting.clear();
}

export interface UnsavedFile {
  wsId: string;
  rel: string;
}

// This page's dirty tabs and the kept texts still waiting for theirs, of the given workspaces.
function localUnsaved(wsIds: readonly string[]): { wsId: string; root: string; rel: string }[] {
  const { byWorkspace } = useExplorerStore.getState();
  const out: { wsId: string; root: string; rel: string }[] = [];
  for (const wsId of new Set(wsIds)) {
    const rec = byWorkspace[wsId];
    const open = rec?.openFiles ?? [];
    for (const f of open) if (isDirty(f)) out.push({ wsId, root: rec!.root, rel: f.rel });
    // Kept texts not back in their tabs yet (their workspace not shown since the page started).
    for (const k of waiting.get(wsId) ?? []) if (!open.some((f) => f.rel === k.rel)) out.push({ wsId, root: k.root, rel: k.rel });
  }
  return out;
}

/** The open files of the given workspaces with unsaved changes, edits still pending included. */
export function unsavedFiles(wsIds: readonly string[]): UnsavedFile[] {
  flushPendingEdits();
  return localUnsaved(wsIds).map(({ wsId, rel }) => ({ wsId, rel }));
}

/**
 * The unsaved files of the given workspaces of this window, as the back end has them once every
 * pending edit is pushed and kept.
 */
export async function unsavedFilesNow(wsIds: readonly string[]): Promise<UnsavedFile[]> {
  const own = currentWindowLabel();
  const out: UnsavedFile[] = [];
  for (const f of await unsavedNow()) {
    if (f.window !== own || !wsIds.includes(f.wsId) || out.some((o) => o.wsId === f.wsId && o.rel === f.rel)) continue;
    out.push({ wsId: f.wsId, rel: f.rel });
  }
  return out;
}