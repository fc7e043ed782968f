// The window's task boards, one per project folder, kept in that folder's kanban.json. Every
// change is written 400 ms after the last one; outside changes come in through refreshes. A
// file that is there but cannot be read is never written over: its board stays read-only
// until the file reads again.
import { create } from 'zustand';
import { useSettingsStore } from '../app/settingsStore';
import { readTextFile, writeProjectFile } from '../files/explorerApi';
import {
  type BoardRead,
  type KanbanCard,
  type KanbanPriority,
  DEFAULT_KANBAN_COLUMNS,
  DEFAULT_PRIORITY,
  boardPath,
  boardText,
  gitignoreCovers,
  gitignorePath,
  isColumnId,
  parseBoard,
  sameCards,
  shortId,
  withGitignoreLine,
} from './board';

export const WRITE_DELAY_MS = 400;

export interface KanbanState {
  boards: Record<string, KanbanCard[]>;
  loaded: Record<string, true>;
  saveErrors: Record<string, string | null>;
  /** Folders whose kanban.json exists but could not be read, with the reason; their boards take no changes. */
  readErrors: Record<string, string | null>;

  loadBoard(folder: string): Promise<void>;
  refreshBoard(folder: string): Promise<void>;
  addCard(folder: string, status: string, fields: { title: string; description?: string; priority?: KanbanPriority }): string | null;
  updateCard(folder: string, id: string, patch: Partial<Pick<KanbanCard, 'title' | 'description' | 'priority' | 'status'>>): void;
  deleteCard(folder: string, id: string): void;
  moveCard(folder: string, id: string, status: string, beforeId: string | null): void;
  reconcileColumns(folder: string): void;
}

const saveTimers = new Map<string, ReturnType<typeof setTimeout>>();
const gitignoreChecked = new Set<string>();
const loading = new Map<string, Promise<void>>();

/** Reads the folder's board file. */
export async function readBoardFile(folder: string): Promise<BoardRead> {
  let text: string | null;
  try {
    text = await readTextFile(boardPath(folder));
  } catch (err) {
    return { kind: 'unreadable', error: errorText(err) };
  }
  return text === null ? { kind: 'none' } : parseBoard(text);
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** Adds the board's line to the folder's .gitignore, once per folder and run; failures are ignored. */
export async function ensureGitignored(folder: string): Promise<void> {
  if (!folder || gitignoreChecked.has(folder)) return;
  gitignoreChecked.add(folder);
  try {
    const path = gitignorePath(folder);
    const text = (await readTextFile(path)) ?? '';
    if (gitignoreCovers(text)) return;
    await writeProjectFile(path, withGitignoreLine(text));
  } catch {
    // The board works without it.
  }
}

async function writeBoard(folder: string, keepalive = false): Promise<void> {
  const { boards } = useKanbanStore.getState();
  const cards = boards[folder] ?? [];
  if (useSettingsStore.getState().kanbanGitignore) void ensureGitignored(folder);
  let error: string | null = null;
  try {
    await writeProjectFile(boardPath(folder), boardText(cards), { keepalive });
  } catch (err) {
    error = errorText(err) || 'write failed';
  }
  if ((useKanbanStore.getState().saveErrors[folder] ?? null) !== error) {
    useKanbanStore.setState((s) => ({ saveErrors: { ...s.saveErrors, [folder]: error } }));
  }
}

function scheduleWrite(folder: string): void {
  if (!folder) return;
  const pending = saveTimers.get(folder);
  if (pending !== undefined) clearTimeout(pending);
  saveTimers.set(
    folder,
    setTimeout(() => {
      saveTimers.delete(folder);
      void writeBoard(folder);
    }, WRITE_DELAY_MS),
  );
}

/**
 * Writes every board with a pending change now; answers when the writes are answered. While the
 * page is going away the writes are sent so that they outlive it.
 */
export function flushKanbanBoards(unloading = false): Promise<void> {
  const folders = [...saveTimers.keys()];
  for (const folder of folders) {
    clearTimeout(saveTimers.get(folder));
    saveTimers.delete(folder);
  }
  return Promise.all(folders.map((f) => writeBoard(f, unloading))).then(() => {});
}

/** Forgets timers and checks; for tests. */
export function resetKanbanModule(): void {
  for (const t of saveTimers.values()) clearTimeout(t);
  saveTimers.clear();
  gitignoreChecked.clear();
  loading.clear();
}

const reconciled = (cards: KanbanCard[]): KanbanCard[] | null =>
  cards.some((c) => !isColumnId(c.status)) ? cards.map((c) => (isColumnId(c.status) ? c : { ...c, status: DEFAULT_KANBAN_COLUMNS[0].id })) : null;

export const useKanbanStore = create<KanbanState>()((set, get) => {
  // Changes a folder's board, unless it is read-only, and schedules its write.
  const change = (folder: string, next: (cards: KanbanCard[]) => KanbanCard[] | null): boolean => {
    const s = get();
    if (s.readErrors[folder]) return false;
    const cards = next(s.boards[folder] ?? []);
    if (!cards) return false;
    set({ boards: { ...s.boards, [folder]: cards } });
    scheduleWrite(folder);
    return true;
  };

  // Takes what a read found. A file that cannot be read keeps the board shown, read-only.
  const take = (folder: string, read: BoardRead, first: boolean) => {
    const s = get();
    if (read.kind === 'unreadable') {
      set({
        boards: first ? { ...s.boards, [folder]: [] } : s.boards,
        readErrors: { ...s.readErrors, [folder]: read.error },
      });
      return;
    }
    const wasReadOnly = !!s.readErrors[folder];
    const readErrors = wasReadOnly ? { ...s.readErrors, [folder]: null } : s.readErrors;
    if (read.kind === 'none') {
      // A missing file keeps what is shown; the next change writes it back.
      set({ boards: first ? { ...s.boards, [folder]: [] } : s.boards, readErrors });
      return;
    }
    if (!first && !wasReadOnly && sameCards(read.cards, s.boards[folder] ?? [])) return;
    set({ boards: { ...s.boards, [folder]: read.cards }, readErrors });
    get().reconcileColumns(folder);
  };

  return {
    boards: {},
    loaded: {},
    saveErrors: {},
    readErrors: {},

    loadBoard(folder) {
      if (!folder || get().loaded[folder]) return Promise.resolve();
      const running = loading.get(folder);
      if (running) return running;
      const p = readBoardFile(folder).then((read) => {
        loading.delete(folder);
        set((s) => ({ loaded: { ...s.loaded, [folder]: true } }));
        take(folder, read, true);
      });
      loading.set(folder, p);
      return p;
    },

    async refreshBoard(folder) {
      if (!folder || !get().loaded[folder] || saveTimers.has(folder)) return;
      const read = await readBoardFile(folder);
      // An edit made while the file was read is the newer copy.
      if (saveTimers.has(folder)) return;
      take(folder, read, false);
    },

    addCard(folder, status, fields) {
      let id: string | null = null;
      change(folder, (cards) => {
        id = shortId(new Set(cards.map((c) => c.id)));
        return [...cards, { id, title: fields.title.trim(), description: (fields.description ?? '').trim(), priority: fields.priority ?? DEFAULT_PRIORITY, status }];
      });
      return id;
    },

    updateCard(folder, id, patch) {
      change(folder, (cards) => (cards.some((c) => c.id === id) ? cards.map((c) => (c.id === id ? { ...c, ...patch } : c)) : null));
    },

    deleteCard(folder, id) {
      change(folder, (cards) => (cards.some((c) => c.id === id) ? cards.filter((c) => c.id !== id) : null));
    },

    moveCard(folder, id, status, beforeId) {
      change(folder, (cards) => {
        const card = cards.find((c) => c.id === id);
        if (!card) return null;
        const rest = cards.filter((c) => c.id !== id);
        const at = beforeId === null ? -1 : rest.findIndex((c) => c.id === beforeId);
        const moved = { ...card, status };
        return at < 0 ? [...rest, moved] : [...rest.slice(0, at), moved, ...rest.slice(at)];
      });
    },

    reconcileColumns(folder) {
      if (!folder) return;
      change(folder, reconciled);
    },
  };
});

// The last changes reach the disk when the page goes away (a reload or the window's end).
if (typeof window !== 'undefined') {
  const flush = () => void flushKanbanBoards(true);
  window.addEventListener('beforeunload', flush);
  window.addEventListener('pagehide', flush);
}
