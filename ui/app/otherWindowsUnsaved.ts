// What a close that ends every window (the restart of an update) ends in the application's
// other windows: their unsaved files, their live agents and their unpinned workspaces. A window
// asks every window by an event; each other window answers with what its own close card would
// name, its edits still pending pushed first, and the asker adds the answers up as they come.
import { currentWindowLabel, emitTo, emitToAll, getCurrentWindow, listen, type UnlistenFn } from '../bridge/core';
import type { UnsavedFile } from './services';

export const ASK_EVENT = 'unsaved-files-asked';
export const ANSWER_EVENT = 'unsaved-files-told';
export const SHOW_EVENT = 'unsaved-file-show';

interface Question {
  from: string;
  id: string;
}

/** What one window's close ends. */
export interface WindowHoldings {
  files: { wsId: string; rel: string; workspace: string }[];
  agents: number;
  unpinnedWorkspaces: number;
}

interface Answer extends WindowHoldings {
  id: string;
  window: string;
}

/** What another window's answer adds to the card: its files, each with that window's label. */
export interface OtherWindowHoldings {
  files: UnsavedFile[];
  agents: number;
  unpinnedWorkspaces: number;
}

const isText = (v: unknown): v is string => typeof v === 'string';
const countOf = (v: unknown) => (typeof v === 'number' && Number.isSafeInteger(v) && v > 0 ? v : 0);

function filesOf(v: unknown): WindowHoldings['files'] {
  if (!Array.isArray(v)) return [];
  return v.filter((f) => f && isText(f.wsId) && isText(f.rel) && isText(f.workspace)).map((f) => ({ wsId: f.wsId, rel: f.rel, workspace: f.workspace }));
}

/**
 * Answers the other windows' questions with what this window's close ends (`holdings`), and
 * shows a file one of them asks for. Answers the function that stops both.
 */
export async function answerOtherWindows(holdings: () => WindowHoldings, show: (file: UnsavedFile) => void, own = currentWindowLabel()): Promise<UnlistenFn> {
  const stopAsk = await listen<Question>(ASK_EVENT, (e) => {
    const q = e.payload;
    if (!q || !isText(q.from) || !isText(q.id) || q.from === own) return;
    const answer: Answer = { id: q.id, window: own, ...holdings() };
    emitTo(q.from, ANSWER_EVENT, answer).catch(() => {});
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

/**
 * Asks every other window what its close ends; `onAnswer` gets each window's answer as it
 * arrives (once per window). Answers the function that stops taking answers.
 */
export async function askOtherWindows(onAnswer: (holdings: OtherWindowHoldings) => void, own = currentWindowLabel()): Promise<UnlistenFn> {
  const id = `${own}-${Date.now()}-${Math.random().toString(36).slice(2)}`;
  const answered = new Set<string>();
  const stop = await listen<Answer>(ANSWER_EVENT, (e) => {
    const a = e.payload;
    if (!a || a.id !== id || !isText(a.window) || a.window === own || answered.has(a.window)) return;
    answered.add(a.window);
    const files = filesOf(a.files).map((f) => ({ ...f, window: a.window }));
    const held = { files, agents: countOf(a.agents), unpinnedWorkspaces: countOf(a.unpinnedWorkspaces) };
    if (held.files.length > 0 || held.agents > 0 || held.unpinnedWorkspaces > 0) onAnswer(held);
  });
  await emitToAll(ASK_EVENT, { from: own, id } satisfies Question).catch(() => {});
  return stop;
}

/** Shows a file of another window in that window, which takes the focus. */
export function showInOtherWindow(file: UnsavedFile): void {
  if (file.window) emitTo(file.window, SHOW_EVENT, { wsId: file.wsId, rel: file.rel }).catch(() => {});
}
