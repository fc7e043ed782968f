// What a close that ends every window (the restart of an update) ends in the application's
// windows: their unsaved files, their live agents and their unpinned workspaces. A window asks
// every other window by an event; each pushes the edits it still holds back into the back end
// and answers its counts. Once every window has answered, or ANSWER_WAIT_MS has passed, the files
// are the back end's list of every window's; a window that did not answer is named.
import { currentWindowLabel, emitTo, emitToAll, getCurrentWindow, invoke, listen, type UnlistenFn } from '../bridge/core';
import type { UnsavedFile } from './services';

export const ASK_EVENT = 'unsaved-files-asked';
export const ANSWER_EVENT = 'unsaved-files-told';
export const SHOW_EVENT = 'unsaved-file-show';
/** How long the other windows are waited for. */
export const ANSWER_WAIT_MS = 2000;

interface Question {
  from: string;
  id: string;
}

/** What one window's close ends besides its unsaved files (those the back end lists). */
export interface WindowHoldings {
  agents: number;
  unpinnedWorkspaces: number;
  /** The names of the window's workspaces, by id. */
  names: Record<string, string>;
}

interface Answer extends WindowHoldings {
  id: string;
  window: string;
}

/** What a restart of every window ends; `silent` are the windows that did not answer in time. */
export interface EveryWindowHoldings {
  agents: number;
  unpinnedWorkspaces: number;
  files: UnsavedFile[];
  silent: string[];
}

const isText = (v: unknown): v is string => typeof v === 'string';
const countOf = (v: unknown) => (typeof v === 'number' && Number.isSafeInteger(v) && v > 0 ? v : 0);
const namesOf = (v: unknown): Record<string, string> =>
  typeof v === 'object' && v !== null ? Object.fromEntries(Object.entries(v).filter((e): e is [string, string] => isText(e[1]))) : {};

/**
 * Answers the other windows' questions with what this window's close ends (`holdings`, which
 * pushes this window's pending edits into the back end first), and shows a file one of them asks
 * for. Answers the function that stops both.
 */
export async function answerOtherWindows(holdings: () => Promise<WindowHoldings>, show: (file: UnsavedFile) => void, own = currentWindowLabel()): Promise<UnlistenFn> {
  const stopAsk = await listen<Question>(ASK_EVENT, (e) => {
    const q = e.payload;
    if (!q || !isText(q.from) || !isText(q.id) || q.from === own) return;
    holdings().then(
      (h) => emitTo(q.from, ANSWER_EVENT, { id: q.id, window: own, agents: h.agents, unpinnedWorkspaces: h.unpinnedWorkspaces, names: h.names } satisfies Answer),
      (err) => console.error('[window] holdings not answered', err),
    ).catch(() => {});
  });
  const stopShow = await listen<{ wsId: string; rel: string }>(SHOW_EVENT, (e) => {
    const f = e.payload;
    if (!f || !isText(f.wsId) || !isText(f.rel)) return;
    show({ wsId: f.wsId, rel: f.rel });
    getCurrentWindow().setFocus().catch(() => {});
  });
  return () => {
    stopAsk();
    stopShow();
  };
}

/** What gathering every window's holdings reads and waits on; the desktop's by default. */
export interface Gathering {
  own: string;
  /** The labels of every open window, this one included. */
  windows(): Promise<string[]>;
  /** Asks the other windows; `onAnswer` gets each answer. Answers the function that stops listening. */
  ask(onAnswer: (window: string, held: WindowHoldings) => void): Promise<UnlistenFn>;
  /** This window's holdings, its pending edits pushed into the back end. */
  mine(): Promise<WindowHoldings>;
  /** Every window's unsaved files, as the back end lists them. */
  files(): Promise<{ window: string; wsId: string; rel: string }[]>;
  waitMs: number;
}

function desktopAsk(own: string): Gathering['ask'] {
  return async (onAnswer) => {
    const id = `${own}-${Date.now()}-${Math.random().toString(36).slice(2)}`;
    const stop = await listen<Answer>(ANSWER_EVENT, (e) => {
      const a = e.payload;
      if (!a || a.id !== id || !isText(a.window) || a.window === own) return;
      onAnswer(a.window, { agents: countOf(a.agents), unpinnedWorkspaces: countOf(a.unpinnedWorkspaces), names: namesOf(a.names) });
    });
    await emitToAll(ASK_EVENT, { from: own, id } satisfies Question).catch(() => {});
    return stop;
  };
}

/** The gathering on the desktop, with this window's holdings and the back end's file list. */
export function desktopGathering(mine: Gathering['mine'], files: Gathering['files'], own = currentWindowLabel()): Gathering {
  return {
    own,
    windows: async () => {
      const labels = await Promise.resolve()
        .then(() => invoke<unknown>('plugin:window|get_all_windows', {}))
        .catch(() => []);
      return Array.isArray(labels) ? labels.filter(isText) : [];
    },
    ask: desktopAsk(own),
    mine,
    files,
    waitMs: ANSWER_WAIT_MS,
  };
}

/**
 * What a restart of every window ends: asked once every other window has pushed its edits and
 * answered, or the wait has passed (those windows are named; what the back end holds of theirs
 * is still listed).
 */
export async function gatherEveryWindow(g: Gathering): Promise<EveryWindowHoldings> {
  const others = (await g.windows()).filter((w) => w !== g.own);
  const answers = new Map<string, WindowHoldings>();
  let allAnswered = () => {};
  const answered = new Promise<void>((resolve) => (allAnswered = resolve));
  const stop = await g.ask((window, held) => {
    if (!others.includes(window) || answers.has(window)) return;
    answers.set(window, held);
    if (answers.size === others.length) allAnswered();
  });
  if (others.length === 0) allAnswered();
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const [mine] = await Promise.all([g.mine(), Promise.race([answered, new Promise<void>((resolve) => (timer = setTimeout(resolve, g.waitMs)))])]);
    stop();
    let { agents, unpinnedWorkspaces } = mine;
    for (const held of answers.values()) {
      agents += held.agents;
      unpinnedWorkspaces += held.unpinnedWorkspaces;
    }
    const files = (await g.files()).map((f): UnsavedFile => {
      if (f.window === g.own) return { wsId: f.wsId, rel: f.rel };
      const workspace = answers.get(f.window)?.names[f.wsId];
      return { wsId: f.wsId, rel: f.rel, window: f.window, ...(workspace === undefined ? {} : { workspace }) };
    });
    return { agents, unpinnedWorkspaces, files, silent: others.filter((w) => !answers.has(w)) };
  } finally {
    clearTimeout(timer);
    stop();
  }
}

/** Shows a file of another window in that window, which takes the focus. */
export function showInOtherWindow(file: UnsavedFile): void {
  if (file.window) emitTo(file.window, SHOW_EVENT, { wsId: file.wsId, rel: file.rel }).catch(() => {});
}
