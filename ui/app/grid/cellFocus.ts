// Where the remembered cell focus goes when the grid's cells change under it, so that it always
// names a cell that exists (Ctrl+arrows and the focus restore start from it).

/**
 * After the cell at `closed` was removed and the rest renumbered 0..remaining-1: the closed
 * cell's focus passes to the next cell, else the previous one; a focus on a later cell follows
 * it to its new number.
 */
export function focusAfterClose(last: number | null, closed: number, remaining: number): number | null {
  if (last === null || remaining <= 0) return remaining <= 0 ? null : last;
  if (last === closed) return closed < remaining ? closed : remaining - 1;
  if (last > closed) return Math.min(last - 1, remaining - 1);
  return Math.min(last, remaining - 1);
}

/** After the cells `a` and `b` exchanged their places: the focus follows its cell. */
export function focusAfterSwap(last: number | null, a: number, b: number): number | null {
  if (last === a) return b;
  if (last === b) return a;
  return last;
}
