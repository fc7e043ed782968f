// Which workspaces' grids the root view keeps mounted beneath the screen that is shown. A kept
// grid shows again at once, as it was (a large open file is not laid out anew), but it holds its
// widgets, its editors and their memory while hidden. So only the few grids shown last are kept;
// the one shown longest ago goes first, and shown again it is made anew from what outlives it
// (its sessions and their output, its open files, its browser views).

/** Grids of other workspaces kept mounted beneath the shown screen. */
export const KEPT_HIDDEN_GRIDS = 3;

export interface KeptGrids {
  /** The mounted grids, in the order they were mounted: a kept grid never moves in the document. */
  mounted: readonly string[];
  /** The same grids by when they were last shown, the latest last. */
  recent: readonly string[];
}

export const NO_KEPT_GRIDS: KeptGrids = { mounted: [], recent: [] };

const same = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id === b[i]);

/**
 * The grids to keep after a change: `shown` is the workspace whose grid is shown (null when the
 * screen shown is no grid), `isGrid` tells whether a workspace still exists with a grid to show.
 * The shown grid and the `hidden` grids shown most recently before it stay; the others go.
 * Answers `prev` itself when nothing changed.
 */
export function keepGrids(prev: KeptGrids, shown: string | null, isGrid: (id: string) => boolean, hidden = KEPT_HIDDEN_GRIDS): KeptGrids {
  const others = prev.recent.filter((id) => id !== shown && isGrid(id)).slice(-hidden);
  const recent = shown === null ? others : [...others, shown];
  const mounted = prev.mounted.filter((id) => recent.includes(id));
  for (const id of recent) if (!mounted.includes(id)) mounted.push(id);
  if (same(mounted, prev.mounted) && same(recent, prev.recent)) return prev;
  return { mounted, recent };
}
