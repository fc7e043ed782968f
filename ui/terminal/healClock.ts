// One clock for the slow repair ticks of every terminal view: each view does the same work
// as with a timer of its own, but an idle page wakes once per period instead of once per view.
// The clock runs only while some view has joined and the document is shown.

type Tick = () => void;

export const HEAL_PERIOD_MS = 4000;

const members = new Set<Tick>();
let timer: ReturnType<typeof setInterval> | null = null;

function run(): void {
  for (const tick of [...members]) {
    // A view removed by an earlier tick of this round is skipped.
    if (!members.has(tick)) continue;
    try {
      tick();
    } catch {
      // one view's failure never stops the others' repairs
    }
  }
}

function update(): void {
  const wanted = members.size > 0 && !document.hidden;
  if (wanted && timer === null) timer = setInterval(run, HEAL_PERIOD_MS);
  else if (!wanted && timer !== null) {
    clearInterval(timer);
    timer = null;
  }
  if (members.size > 0) document.addEventListener('visibilitychange', update);
  else document.removeEventListener('visibilitychange', update);
}

/** Calls `tick` every period while the document is shown, until the answered function is called. */
export function joinHealClock(tick: Tick): () => void {
  members.add(tick);
  update();
  return () => {
    if (!members.delete(tick)) return;
    update();
  };
}
