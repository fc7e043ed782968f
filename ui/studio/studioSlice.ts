// The studio slice of the central store: every operation that adds, changes, raises or removes
// a canvas item, and the start, relaunch and close of the terminal sessions behind agent nodes
// and group cells. Operations that wait for a session apply their change to the lists as they
// stand when the wait ends, so that moves and other changes made meanwhile survive.

import { agentPresets, DEFAULT_BROWSER_URL, type AgentPreset } from '../agents/presets';
import type { AppState } from '../app/appTypes';
import { isPinnedStudio } from '../app/pinnedWorkspaces';
import { shellServices } from '../app/services';
import {
  cellLaunchKey,
  type StudioActions,
  type StudioFields,
  type StudioGroupCell,
  type StudioTaskList,
  type StudioViewport,
} from './types';
import { isMediaAddress } from './media';
import { closeStudioSession, discardStudioSession, startStudioSession, type SessionSize } from './studioSessions';

export type { StudioActions } from './types';

export const NEW_SESSION_SIZE: SessionSize = { rows: 24, cols: 80 };
export const STAGGER_GAP_MS = 1500;
export const MAX_GROUP_CELLS = 16;
export const NODE_SIZE = { width: 480, height: 320 };
export const NOTE_SIZE = { width: 220, height: 160 };
export const NOTE_DEFAULT_COLOR = '#f1fa8c';
export const MEDIA_SIZE = { width: 400, height: 300 };
export const BROWSER_SIZE = { width: 900, height: 600 };
export const TASK_LIST_WIDTH = 240;

type SetState = (partial: Partial<AppState> | ((s: AppState) => Partial<AppState>)) => void;
type GetState = () => AppState;

// ---- plain helpers ---------------------------------------------------------------------------

/** "<prefix>-<ms>-<up to four base-36 characters>". */
export function studioId(prefix: string): string {
  return `${prefix}-${Date.now()}-${Math.random().toString(36).slice(2, 6)}`;
}

/** Width and height of a new group of n agents. */
export function groupSize(n: number): { width: number; height: number } {
  return { width: Math.min(400 + 80 * n, 1200), height: n <= 2 ? 400 : n <= 4 ? 500 : 600 };
}

/**
 * The top-left corner that puts a new item in the middle of the canvas area as the viewport
 * shows it; (ox, oy) is the kind's offset from its corner.
 */
export function defaultPlacement(viewport: StudioViewport, ox: number, oy: number): { x: number; y: number } {
  const w = typeof window !== 'undefined' ? window.innerWidth : 1280;
  const h = typeof window !== 'undefined' ? window.innerHeight : 800;
  return {
    x: w / 2 / viewport.zoom - viewport.x - ox,
    y: (h - 80) / 2 / viewport.zoom - viewport.y - oy,
  };
}

/** The studio's working directory, or "." when it has none. */
export function sessionFolder(dir: string | null | undefined): string {
  return dir ? dir : '.';
}

/** Replaces the record of that id by a shallow merge; untouched records stay the same objects. */
function mergeById<T extends { id: string }>(list: readonly T[], id: string, patch: Partial<T>): T[] | null {
  const i = list.findIndex((r) => r.id === id);
  if (i < 0) return null;
  const next = list.slice();
  next[i] = { ...list[i], ...patch };
  return next;
}

function withoutId<T extends { id: string }>(list: readonly T[], id: string): T[] | null {
  const next = list.filter((r) => r.id !== id);
  return next.length === list.length ? null : next;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// ---- the slice ---------------------------------------------------------------------------------

export function createStudioSlice(set: SetState, get: GetState): StudioActions {
  const nodesUnderWay = new Set<string>();
  const cellsUnderWay = new Set<string>();

  /**
   * Applies a change to the studio of a workspace wherever it now lives: the live slice, or the
   * workspace's snapshot when the user switched away while a session was starting. Answers
   * false when the workspace is gone.
   */
  const applyToStudio = (wsId: string, change: (f: StudioFields) => Partial<StudioFields> | null): boolean => {
    const s = get();
    if (s.activeWorkspaceId === wsId) {
      const patch = change(s);
      if (patch) set(patch);
      return true;
    }
    const snap = s.workspaceSnapshots[wsId];
    if (!snap) return false;
    const patch = change({ ...snapshotStudio(snap) });
    if (patch) set({ workspaceSnapshots: { ...s.workspaceSnapshots, [wsId]: { ...snap, ...patch } } });
    return true;
  };

  const setLaunch = (key: string, state: 'pending' | 'failed' | null) =>
    set((s) => {
      if (state === null) {
        if (!(key in s.studioLaunch)) return {};
        const next = { ...s.studioLaunch };
        delete next[key];
        return { studioLaunch: next };
      }
      if (s.studioLaunch[key] === state) return {};
      return { studioLaunch: { ...s.studioLaunch, [key]: state } };
    });

  /** Adds a record with the next z value, taken when it is added. */
  const addWithZ = <K extends 'studioNotes' | 'studioMedia' | 'studioBrowsers' | 'studioTaskLists'>(key: K, record: Omit<StudioFields[K][number], 'zIndex'>) =>
    set((s) => ({ [key]: [...(s[key] as unknown[]), { ...record, zIndex: s.studioNextZIndex }], studioNextZIndex: s.studioNextZIndex + 1 }) as Partial<AppState>);

  /** Raising an agent node, group or browser: nothing when missing or already on top. */
  const raiseIfBelow = <K extends 'studioNodes' | 'studioGroups' | 'studioBrowsers'>(key: K, id: string) =>
    set((s) => {
      const list = s[key] as { id: string; zIndex: number }[];
      const rec = list.find((r) => r.id === id);
      if (!rec || rec.zIndex === s.studioNextZIndex - 1) return {};
      return { [key]: mergeById(list, id, { zIndex: s.studioNextZIndex }), studioNextZIndex: s.studioNextZIndex + 1 } as Partial<AppState>;
    });

  /** Raising a note, media item or task list always takes a new value. */
  const raiseAlways = <K extends 'studioNotes' | 'studioMedia' | 'studioTaskLists'>(key: K, id: string) =>
    set((s) => {
      const list = s[key] as { id: string; zIndex: number }[];
      const next = mergeById(list, id, { zIndex: s.studioNextZIndex });
      return { ...(next ? { [key]: next } : {}), studioNextZIndex: s.studioNextZIndex + 1 } as Partial<AppState>;
    });

  const update = <K extends 'studioNodes' | 'studioGroups' | 'studioNotes' | 'studioMedia' | 'studioBrowsers' | 'studioTaskLists'>(key: K, id: string, patch: object) =>
    set((s) => {
      const next = mergeById(s[key] as { id: string }[], id, patch);
      return next ? ({ [key]: next } as Partial<AppState>) : {};
    });

  const remove = <K extends 'studioNotes' | 'studioMedia' | 'studioBrowsers' | 'studioTaskLists'>(key: K, id: string) =>
    set((s) => {
      const next = withoutId(s[key] as { id: string }[], id);
      return next ? ({ [key]: next } as Partial<AppState>) : {};
    });

  const clearActiveIf = (id: string) =>
    set((s) => (s.studioActiveNode && s.studioActiveNode.id === id ? { studioActiveNode: null } : {}));

  const updateTaskList = (listId: string, change: (list: StudioTaskList) => StudioTaskList | null) =>
    set((s) => {
      const i = s.studioTaskLists.findIndex((l) => l.id === listId);
      if (i < 0) return {};
      const changed = change(s.studioTaskLists[i]);
      if (!changed) return {};
      const next = s.studioTaskLists.slice();
      next[i] = changed;
      return { studioTaskLists: next };
    });

  /** The conversations held by the live studio's items, except the one the predicate names. */
  const claimedConversations = (isOwn: (holder: object) => boolean): Set<string> => {
    const s = get();
    const claimed = new Set<string>();
    for (const n of s.studioNodes) if (!isOwn(n) && n.conversationId) claimed.add(n.conversationId);
    for (const g of s.studioGroups) for (const c of g.cells) if (!isOwn(c) && c.conversationId) claimed.add(c.conversationId);
    return claimed;
  };

  /**
   * Starts a session for a relaunched item, resuming its conversation where the preset allows.
   * Answers the session and the conversation it resumed (null when none).
   */
  const relaunchSession = async (preset: AgentPreset, own: string | null, cellIndex: number, claimed: Set<string>) => {
    const s = get();
    const folder = sessionFolder(s.studioWorkingDirectory);
    let resume: string | null = null;
    if (preset.supportsResume) {
      try {
        const answer = await shellServices().conversations.validateConversation(preset.id, own, s.activeWorkspaceId, cellIndex, folder, claimed);
        resume = answer.valid && answer.conversationId ? answer.conversationId : null;
      } catch {
        resume = own;
      }
    }
    const sessionId = await startStudioSession(preset, folder, get().terminalDims, resume);
    if (preset.supportsResume) {
      if (resume) {
        get().setRestoreStatus(sessionId, 'resuming');
        shellServices().conversations.expectResume(sessionId, resume);
      } else {
        get().setRestoreStatus(sessionId, 'fresh');
      }
    }
    return { sessionId, conversationId: resume };
  };

  return {
    // ---- agent nodes ----

    addStudioNode: async (preset, x, y) => {
      const s = get();
      const wsId = s.activeWorkspaceId;
      const pos = x !== undefined && y !== undefined ? { x, y } : defaultPlacement(s.studioViewport, 300, 200);
      let sessionId: string;
      try {
        sessionId = await startStudioSession(preset, sessionFolder(s.studioWorkingDirectory), NEW_SESSION_SIZE, null);
      } catch {
        return;
      }
      const placed = applyToStudio(wsId, (f) => ({
        studioNodes: [...f.studioNodes, { id: studioId('canvas'), sessionId, preset, ...pos, ...NODE_SIZE, zIndex: f.studioNextZIndex }],
        studioNextZIndex: f.studioNextZIndex + 1,
      }));
      if (!placed) await closeStudioSession(sessionId);
    },

    relaunchStudioNode: async (nodeId) => {
      if (nodesUnderWay.has(nodeId)) return;
      const s = get();
      const node = s.studioNodes.find((n) => n.id === nodeId);
      if (!node || node.sessionId) return;
      const wsId = s.activeWorkspaceId;
      nodesUnderWay.add(nodeId);
      setLaunch(nodeId, 'pending');
      try {
        const claimed = claimedConversations((h) => h === node);
        const { sessionId, conversationId } = await relaunchSession(node.preset, node.conversationId ?? null, -1, claimed);
        let attached = false;
        const known = applyToStudio(wsId, (f) => {
          const next = mergeById(f.studioNodes, nodeId, { sessionId, conversationId });
          attached = next !== null;
          return next ? { studioNodes: next } : null;
        });
        if (!known || !attached) {
          // The node went away while its session started: nothing would ever show or end it.
          setLaunch(nodeId, null);
          await closeStudioSession(sessionId);
          return;
        }
        setLaunch(nodeId, null);
      } catch {
        setLaunch(nodeId, 'failed');
      } finally {
        nodesUnderWay.delete(nodeId);
      }
    },

    removeStudioNode: async (nodeId) => {
      const node = get().studioNodes.find((n) => n.id === nodeId);
      if (!node) return;
      if (node.sessionId) await closeStudioSession(node.sessionId);
      set((s) => {
        const next = withoutId(s.studioNodes, nodeId);
        return next ? { studioNodes: next } : {};
      });
      clearActiveIf(nodeId);
    },

    updateStudioNode: (nodeId, patch) => update('studioNodes', nodeId, patch),
    bringStudioNodeToFront: (nodeId) => raiseIfBelow('studioNodes', nodeId),

    // ---- groups ----

    addStudioGroup: async (gridSize, preset, x, y) => {
      const s = get();
      const wsId = s.activeWorkspaceId;
      const n = Math.max(1, Math.min(MAX_GROUP_CELLS, Math.floor(gridSize)));
      const chosen = preset ?? agentPresets[0];
      const size = groupSize(n);
      const pos = x !== undefined && y !== undefined ? { x, y } : defaultPlacement(s.studioViewport, size.width / 2, size.height / 2);
      const folder = sessionFolder(s.studioWorkingDirectory);
      const results = await Promise.allSettled(Array.from({ length: n }, () => startStudioSession(chosen, folder, NEW_SESSION_SIZE, null)));
      const started = results.filter((r): r is PromiseFulfilledResult<string> => r.status === 'fulfilled').map((r) => r.value);
      if (started.length !== n) {
        await Promise.allSettled(started.map(discardStudioSession));
        return;
      }
      const cells: StudioGroupCell[] = started.map((sessionId) => ({ sessionId, preset: chosen }));
      const placed = applyToStudio(wsId, (f) => ({
        studioGroups: [
          ...f.studioGroups,
          { id: studioId('group'), name: `Group (${n})`, ...pos, ...size, zIndex: f.studioNextZIndex, gridSize: n, cells },
        ],
        studioNextZIndex: f.studioNextZIndex + 1,
      }));
      if (!placed) await Promise.allSettled(started.map(closeStudioSession));
    },

    removeStudioGroup: async (groupId) => {
      const group = get().studioGroups.find((g) => g.id === groupId);
      if (!group) return;
      await Promise.allSettled(group.cells.map((c) => (c.sessionId ? closeStudioSession(c.sessionId) : Promise.resolve())));
      set((s) => {
        const next = withoutId(s.studioGroups, groupId);
        return next ? { studioGroups: next } : {};
      });
      clearActiveIf(groupId);
    },

    updateStudioGroup: (groupId, patch) => update('studioGroups', groupId, patch),
    bringStudioGroupToFront: (groupId) => raiseIfBelow('studioGroups', groupId),

    addStudioGroupCell: async (groupId, preset) => {
      const s = get();
      const group = s.studioGroups.find((g) => g.id === groupId);
      if (!group || group.cells.length >= MAX_GROUP_CELLS) return;
      const wsId = s.activeWorkspaceId;
      let sessionId: string;
      try {
        sessionId = await startStudioSession(preset, sessionFolder(s.studioWorkingDirectory), NEW_SESSION_SIZE, null);
      } catch {
        return;
      }
      let added = false;
      applyToStudio(wsId, (f) => {
        const g = f.studioGroups.find((gg) => gg.id === groupId);
        if (!g || g.cells.length >= MAX_GROUP_CELLS) return null;
        const cells = [...g.cells, { sessionId, preset }];
        added = true;
        return { studioGroups: mergeById(f.studioGroups, groupId, { cells, gridSize: cells.length })! };
      });
      if (!added) await closeStudioSession(sessionId);
    },

    removeStudioGroupCell: async (groupId, cellIndex) => {
      const s = get();
      const wsId = s.activeWorkspaceId;
      const group = s.studioGroups.find((g) => g.id === groupId);
      const cell = group?.cells[cellIndex];
      if (!group || !cell) return;
      if (cell.sessionId) await closeStudioSession(cell.sessionId);
      let emptied = false;
      applyToStudio(wsId, (f) => {
        const g = f.studioGroups.find((gg) => gg.id === groupId);
        if (!g) return null;
        // The cell is found again by identity (or by its session), since cells may have moved meanwhile.
        let at = g.cells.indexOf(cell);
        if (at < 0 && cell.sessionId) at = g.cells.findIndex((c) => c.sessionId === cell.sessionId);
        if (at < 0) return null;
        const cells = g.cells.filter((_, i) => i !== at);
        if (cells.length === 0) {
          emptied = true;
          return { studioGroups: withoutId(f.studioGroups, groupId)! };
        }
        return { studioGroups: mergeById(f.studioGroups, groupId, { cells, gridSize: cells.length })! };
      });
      if (emptied) clearActiveIf(groupId);
    },

    relaunchStudioGroupCell: async (groupId, cellIndex) => {
      const key = cellLaunchKey(groupId, cellIndex);
      if (cellsUnderWay.has(key)) return;
      const s = get();
      const group = s.studioGroups.find((g) => g.id === groupId);
      const cell = group?.cells[cellIndex];
      if (!group || !cell || cell.sessionId) return;
      const wsId = s.activeWorkspaceId;
      cellsUnderWay.add(key);
      setLaunch(key, 'pending');
      try {
        const claimed = claimedConversations((h) => h === cell);
        const { sessionId, conversationId } = await relaunchSession(cell.preset, cell.conversationId ?? null, cellIndex, claimed);
        let attached = false;
        applyToStudio(wsId, (f) => {
          const g = f.studioGroups.find((gg) => gg.id === groupId);
          const c = g?.cells[cellIndex];
          if (!g || !c || c.sessionId) return null;
          attached = true;
          const cells = g.cells.map((cc, i) => (i === cellIndex ? { ...cc, sessionId, conversationId } : cc));
          return { studioGroups: mergeById(f.studioGroups, groupId, { cells })! };
        });
        setLaunch(key, null);
        if (!attached) await closeStudioSession(sessionId);
      } catch {
        setLaunch(key, 'failed');
      } finally {
        cellsUnderWay.delete(key);
      }
    },

    // ---- notes ----

    addStudioNote: (x, y) => {
      const pos = x !== undefined && y !== undefined ? { x, y } : defaultPlacement(get().studioViewport, 100, 75);
      addWithZ('studioNotes', { id: studioId('note'), ...pos, ...NOTE_SIZE, text: '', color: NOTE_DEFAULT_COLOR });
    },
    removeStudioNote: (noteId) => remove('studioNotes', noteId),
    updateStudioNote: (noteId, patch) => update('studioNotes', noteId, patch),
    bringStudioNoteToFront: (noteId) => raiseAlways('studioNotes', noteId),

    // ---- media ----

    addStudioMedia: (src, name, x, y, width, height, mediaType) => {
      const w = width ?? MEDIA_SIZE.width;
      const h = height ?? MEDIA_SIZE.height;
      const pos = x !== undefined && y !== undefined ? { x, y } : defaultPlacement(get().studioViewport, w / 2, h / 2);
      const id = studioId('media');
      addWithZ('studioMedia', { id, ...pos, width: w, height: h, src, name, mediaType: mediaType ?? 'image' });
      const wsId = get().activeWorkspaceId;
      if (isMediaAddress(src)) return;
      if (!isPinnedStudio(wsId)) return;
      // A pinned studio keeps its own copy of the file, so the snapshot outlives the original.
      shellServices()
        .studio.copyStudioMedia(wsId, src)
        .then(
          (copied) =>
            applyToStudio(wsId, (f) => {
              const next = mergeById(f.studioMedia, id, { src: copied });
              return next ? { studioMedia: next } : null;
            }),
          () => {},
        );
    },
    removeStudioMedia: (mediaId) => remove('studioMedia', mediaId),
    updateStudioMedia: (mediaId, patch) => update('studioMedia', mediaId, patch),
    bringStudioMediaToFront: (mediaId) => raiseAlways('studioMedia', mediaId),

    // ---- browsers ----

    addStudioBrowser: (url, x, y) => {
      const pos = x !== undefined && y !== undefined ? { x, y } : defaultPlacement(get().studioViewport, 450, 300);
      addWithZ('studioBrowsers', { id: studioId('browser'), ...pos, ...BROWSER_SIZE, url: url || DEFAULT_BROWSER_URL });
    },
    removeStudioBrowser: (browserId) => remove('studioBrowsers', browserId),
    updateStudioBrowser: (browserId, patch) => update('studioBrowsers', browserId, patch),
    bringStudioBrowserToFront: (browserId) => raiseIfBelow('studioBrowsers', browserId),

    // ---- task lists ----

    addStudioTaskList: (x, y) => {
      const pos = x !== undefined && y !== undefined ? { x, y } : defaultPlacement(get().studioViewport, 120, 40);
      addWithZ('studioTaskLists', {
        id: studioId('tasklist'),
        ...pos,
        width: TASK_LIST_WIDTH,
        height: 0,
        title: 'Tasks',
        items: [{ id: studioId('item'), text: '', done: false }],
      });
    },
    removeStudioTaskList: (id) => remove('studioTaskLists', id),
    updateStudioTaskList: (id, patch) => update('studioTaskLists', id, patch),
    bringStudioTaskListToFront: (id) => raiseAlways('studioTaskLists', id),
    addTaskItem: (listId) => updateTaskList(listId, (l) => ({ ...l, items: [...l.items, { id: studioId('item'), text: '', done: false }] })),
    updateTaskItem: (listId, itemId, patch) =>
      updateTaskList(listId, (l) => {
        const items = mergeById(l.items, itemId, patch);
        return items ? { ...l, items } : null;
      }),
    removeTaskItem: (listId, itemId) =>
      updateTaskList(listId, (l) => {
        const items = withoutId(l.items, itemId);
        return items ? { ...l, items } : null;
      }),

    // ---- studio-wide ----

    setStudioViewport: (viewport) => set({ studioViewport: viewport }),
    setStudioWorkingDirectory: (dir) => set({ studioWorkingDirectory: dir }),
    setStudioActiveNode: (active) => set({ studioActiveNode: active }),
    setStudioLaunchState: (key, state) => setLaunch(key, state),
    clearStudioLaunchState: (key) => setLaunch(key, null),

    relaunchAllStudioAgents: async () => {
      const s = get();
      const nodeIds = s.studioNodes.filter((n) => !n.sessionId).map((n) => n.id);
      const cells: [string, number][] = [];
      for (const g of s.studioGroups) g.cells.forEach((c, i) => !c.sessionId && cells.push([g.id, i]));
      if (nodeIds.length + cells.length === 0) return;
      const pending: Record<string, 'pending'> = {};
      for (const id of nodeIds) pending[id] = 'pending';
      for (const [g, i] of cells) pending[cellLaunchKey(g, i)] = 'pending';
      set((cur) => ({ studioLaunch: { ...cur.studioLaunch, ...pending } }));
      const jobs: (() => Promise<void>)[] = [
        ...nodeIds.map((id) => () => get().relaunchStudioNode(id)),
        ...cells.map(([g, i]) => () => get().relaunchStudioGroupCell(g, i)),
      ];
      for (let i = 0; i < jobs.length; i++) {
        if (i > 0) await sleep(STAGGER_GAP_MS);
        await jobs[i]();
      }
    },
  };
}

/** The studio fields of a snapshot, each missing one at its initial value. */
export function snapshotStudio(snap: Partial<StudioFields>): StudioFields {
  return {
    studioNodes: snap.studioNodes ?? [],
    studioViewport: snap.studioViewport ?? { x: 0, y: 0, zoom: 1 },
    studioNextZIndex: snap.studioNextZIndex ?? 1,
    studioWorkingDirectory: snap.studioWorkingDirectory ?? null,
    studioNotes: snap.studioNotes ?? [],
    studioGroups: snap.studioGroups ?? [],
    studioMedia: snap.studioMedia ?? [],
    studioBrowsers: snap.studioBrowsers ?? [],
    studioTaskLists: snap.studioTaskLists ?? [],
  };
}
