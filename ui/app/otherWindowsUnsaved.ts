// The unsaved files of the application's other windows, for a close that ends them all (the
// restart of an update). A window asks every window by an event; each other window answers
// with the files its own close card would name, its edits still pending pushed first, and the
// asker shows the answers as they come. A window that never loaded the explorer has no open
// files and need not answer.
import { currentWindowLabel, emitTo, emitToAll, getCurrentWindow, listen, type UnlistenFn } from '../bridge/core';
import type { UnsavedFile } from './services';

export const ASK_EVENT = 'unsaved-files-asked';
export const ANSWER_EVENT = 'unsaved-files-told';
export const SHOW_EVENT = 'unsaved-file-show';

interface Question {
  from: string;
  id: string;
}

interface Answer {
  id: string;
  window: string;
  files: { wsId: string; rel: string; workspace: string }[];
}

const isText = (v: unknown): v is string => typeof v === 'string';

function filesOf(v: unknown): Answer['files'] {
  if (!Array.isArray(v)) return [];
  return v.filter((f) => f && isText(f.wsId) && isText(f.rel) && isText(f.workspace)).map((f) => ({ wsId: f.wsId, rel: f.rel, workspace: f.workspace }));
}

/**
 * Answers the other windows' questions with this window's unsaved files (`list`, with the name
 * of each file's workspace), and shows a file one of them asks for. Answers the function that
 * stops both.
 */
export async function answerOtherWindows(
  list: () => { wsId: string; rel: string; workspace: string }[],
  show: (file: UnsavedFile) => void,
  own = currentWindowLabel(),
): Promise<UnlistenFn> {
  const stopAsk = await listen<Question>(ASK_EVENT, (e) => {
    const q = e.payload;
    if (!q || !isText(q.from) || !isText(q.id) || q.from === own) return;
    const answer: Answer = { id: q.id, window: own, files: list() };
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
 * Asks every other window for its unsaved files; `onAnswer` gets each window's files as its
 * answer arrives. Answers the function that stops taking answers.
 */
export async function askOtherWindows(onAnswer: (files: UnsavedFile[]) => void, own = currentWindowLabel()): Promise<UnlistenFn> {
  const id = `${own}-${Date.now()}-${Math.random().toString(36).slice(2)}`;
  const stop = await listen<Answer>(ANSWER_EVENT, (e) => {
    const a = e.payload;
    if (!a || a.id !== id || !isText(a.window) || a.window === own) return;
    const files = filesOf(a.files);
    if (files.length > 0) onAnswer(files.map((f) => ({ ...f, window: a.window })));
  });
  await emitToAll(ASK_EVENT, { from: own, id } satisfies Question).catch(() => {});
  return stop;
}

/** Shows a file of another window in that window, which takes the focus. */
export function showInOtherWindow(file: UnsavedFile): void {
  if (file.window) emitTo(file.window, SHOW_EVENT, { wsId: file.wsId, rel: file.rel }).catch(() => {});
}
