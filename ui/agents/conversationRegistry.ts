// Which conversation ran last in which cell: per workspace, cell index and agent preset, kept in
// conversation-registry.json in the application data folder. Every window keeps its own list and
// merges it into the file when it saves, so windows keep each other's entries.

import { invoke, isDesktopHost } from '../bridge/core';
import type { ConversationEntry } from '../app/services';

export type { ConversationEntry };

/** Quiet time after the last change before the list is written. */
export const SAVE_DEBOUNCE_MS = 500;

export function makeKey(workspaceId: unknown, cellIndex: unknown, presetId: unknown): string {
  return `${workspaceId}:${cellIndex}:${presetId}`;
}

const keyOf = (e: { workspaceId?: unknown; cellIndex?: unknown; presetId?: unknown }) => makeKey(e.workspaceId, e.cellIndex, e.presetId);

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface ConversationRegistry {
  load(): Promise<void>;
  register(entry: ConversationEntry): void;
  lookup(workspaceId: string, cellIndex: number, presetId: string): ConversationEntry | null;
  lookupByWorkspaceAndAgent(workspaceId: string, presetId: string): ConversationEntry[];
  removeEntriesForWorkspace(workspaceId: string): void;
  pruneStaleEntries(validWorkspaceIds: Set<string>): void;
  saveNow(): Promise<void>;
  /** Every entry in map order; for checks. */
  entries(): ConversationEntry[];
  isDirty(): boolean;
}

/** The entries of a registry file's text, in file order; throws when it is not a JSON array. */
function parseEntries(text: string): Record<string, unknown>[] {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error(`the registry is not a list (${parsed === null ? 'null' : typeof parsed})`);
  return parsed.filter(isRecord);
}

export function createConversationRegistry(): ConversationRegistry {
  const map = new Map<string, ConversationEntry>();
  // Keys this window deleted: a merge with the file must not bring them back.
  const removed = new Set<string>();
  let dirty = false;
  let changes = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running: Promise<void> | null = null;
  let queued: Promise<void> | null = null;

  const changed = () => {
    dirty = true;
    changes++;
    scheduleSave();
  };

  function scheduleSave(): void {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      void saveToDisk();
    }, SAVE_DEBOUNCE_MS);
  }

  /** What the file holds that this window neither has nor removed; nothing when it cannot be read. */
  async function othersInFile(): Promise<Record<string, unknown>[]> {
    try {
      const text = await invoke<string | null>('load_conversation_registry');
      if (!text) return [];
      return parseEntries(text).filter((e) => {
        const key = keyOf(e);
        return !map.has(key) && !removed.has(key);
      });
    } catch {
      return [];
    }
  }

  function writeOnce(): Promise<void> {
    running = (async () => {
      const generation = changes;
      try {
        const others = await othersInFile();
        const data = JSON.stringify([...map.values(), ...others]);
        await invoke('save_conversation_registry', { data });
        // A change made while this save ran is still to be written.
        if (changes === generation) dirty = false;
      } catch (err) {
        console.warn('[conversation-registry] Failed to save:', err);
      }
    })().finally(() => {
      running = null;
    });
    return running;
  }

  // One save at a time; a save asked for meanwhile runs once, after it, with the list as it then is.
  function saveToDisk(): Promise<void> {
    if (!isDesktopHost()) return Promise.resolve();
    if (queued) return queued;
    if (running) {
      queued = running.then(() => {
        queued = null;
        return writeOnce();
      });
      return queued;
    }
    return writeOnce();
  }

  return {
    async load() {
      if (!isDesktopHost()) return;
      try {
        const text = await invoke<string | null>('load_conversation_registry');
        if (!text) return;
        let list: Record<string, unknown>[];
        try {
          list = parseEntries(text);
        } catch (err) {
          // Text that is JSON but no list empties the registry; text that is no JSON leaves it.
          if (!(err instanceof SyntaxError)) map.clear();
          throw err;
        }
        map.clear();
        removed.clear();
        for (const e of list) map.set(keyOf(e), e as unknown as ConversationEntry);
      } catch (err) {
        console.warn('[conversation-registry] Failed to load:', err);
      }
    },

    register(entry) {
      const key = keyOf(entry);
      map.set(key, entry);
      removed.delete(key);
      changed();
    },

    lookup(workspaceId, cellIndex, presetId) {
      return map.get(makeKey(workspaceId, cellIndex, presetId)) ?? null;
    },

    lookupByWorkspaceAndAgent(workspaceId, presetId) {
      const found = [...map.values()].filter((e) => e.workspaceId === workspaceId && e.presetId === presetId);
      return found.sort((a, b) => (Number(b.detectedAt) || 0) - (Number(a.detectedAt) || 0));
    },

    removeEntriesForWorkspace(workspaceId) {
      let any = false;
      for (const [key, e] of map) {
        if (e.workspaceId !== workspaceId) continue;
        map.delete(key);
        removed.add(key);
        any = true;
      }
      if (any) changed();
    },

    pruneStaleEntries(validWorkspaceIds) {
      let any = false;
      for (const [key, e] of map) {
        if (validWorkspaceIds.has(e.workspaceId)) continue;
        map.delete(key);
        removed.add(key);
        any = true;
      }
      if (any) changed();
    },

    async saveNow() {
      if (timer !== null) {
        clearTimeout(timer);
        timer = null;
      }
      if (dirty) await saveToDisk();
      else if (queued ?? running) await (queued ?? running);
    },

    entries: () => [...map.values()],
    isDirty: () => dirty,
  };
}

/** This window's registry. */
export const conversationRegistry = createConversationRegistry();
