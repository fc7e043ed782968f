// Order and completion of the file work for pinned studios. Everything done on disk for one
// workspace runs one step after the other, so a save that was started before an unpin cannot
// land after the delete and leave a folder behind. The saves under way are kept, so that the
// window's teardown can wait for them.

const tails = new Map<string, Promise<unknown>>();
const saves = new Set<Promise<unknown>>();

/** Runs `step` once every earlier step of the same workspace has ended, failed or not. */
export function inStudioOrder<T>(wsId: string, step: () => Promise<T>): Promise<T> {
  const run = (tails.get(wsId) ?? Promise.resolve()).then(step, step);
  const tail = run.then(
    () => {},
    () => {},
  );
  tails.set(wsId, tail);
  void tail.then(() => {
    if (tails.get(wsId) === tail) tails.delete(wsId);
  });
  return run;
}

/** Keeps a save until it has ended. */
export function trackStudioSave<T>(save: Promise<T>): Promise<T> {
  saves.add(save);
  const done = () => saves.delete(save);
  save.then(done, done);
  return save;
}

/** Settles when every save under way has ended, or after `limitMs` at the latest. */
export function settleStudioSaves(limitMs: number): Promise<void> {
  if (saves.size === 0) return Promise.resolve();
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    void Promise.allSettled(Array.from(saves)).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}
