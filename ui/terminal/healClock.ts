// The slow repair tick of a terminal view. Each view ticks on a timer of its own that starts
// after a random delay of up to a second, so that many views do not all repair at once.

type Tick = () => void;

export const HEAL_PERIOD_MS = 4000;
export const HEAL_STAGGER_MAX_MS = 1000;

/**
 * Calls `tick` every period, the first time a period after a random delay of 0 to 1,000 ms,
 * until the answered function is called. A failing tick does not stop the next one.
 */
export function startHealTick(tick: Tick, random: () => number = Math.random): () => void {
  let interval: ReturnType<typeof setInterval> | null = null;
  const run = () => {
    try {
      tick();
    } catch {
      // the next tick tries again
    }
  };
  const delay = setTimeout(() => {
    interval = setInterval(run, HEAL_PERIOD_MS);
  }, Math.floor(random() * HEAL_STAGGER_MAX_MS));
  return () => {
    clearTimeout(delay);
    if (interval !== null) clearInterval(interval);
    interval = null;
  };
}
