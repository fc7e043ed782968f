// Grid layouts of a workspace: the sixteen fixed layouts, their width variants, where each cell
// sits, how the resize handles split two tracks, and where Ctrl+arrow moves the focus.

export interface GridLayout {
  gridTemplateColumns: string;
  gridTemplateRows: string;
  /** One text per grid row naming the area of each column track (sizes 3, 5 and 7 only). */
  areas?: readonly string[];
  /** Row length used by keyboard navigation. */
  navColumns: number;
}

export const gridLayouts: Readonly<Record<number, GridLayout>> = {
  1: { gridTemplateColumns: '1fr', gridTemplateRows: '1fr', navColumns: 1 },
  2: { gridTemplateColumns: '1fr 1fr', gridTemplateRows: '1fr', navColumns: 2 },
  3: {
    gridTemplateColumns: '1fr 1fr',
    gridTemplateRows: '1fr 1fr',
    areas: ['left-top right', 'left-bottom right'],
    navColumns: 2,
  },
  4: { gridTemplateColumns: '1fr 1fr', gridTemplateRows: '1fr 1fr', navColumns: 2 },
  5: {
    gridTemplateColumns: 'repeat(6, 1fr)',
    gridTemplateRows: '1fr 1fr',
    areas: ['a a b b c c', 'd d d e e e'],
    navColumns: 3,
  },
  6: { gridTemplateColumns: '1fr 1fr 1fr', gridTemplateRows: '1fr 1fr', navColumns: 3 },
  7: {
    gridTemplateColumns: 'repeat(12, 1fr)',
    gridTemplateRows: '1fr 1fr',
    areas: ['a a a b b b c c c d d d', 'e e e e f f f f g g g g'],
    navColumns: 4,
  },
  8: { gridTemplateColumns: '1fr 1fr 1fr 1fr', gridTemplateRows: '1fr 1fr', navColumns: 4 },
  9: { gridTemplateColumns: 'repeat(3, 1fr)', gridTemplateRows: 'repeat(3, 1fr)', navColumns: 3 },
  10: { gridTemplateColumns: 'repeat(5, 1fr)', gridTemplateRows: '1fr 1fr', navColumns: 5 },
  11: { gridTemplateColumns: 'repeat(4, 1fr)', gridTemplateRows: 'repeat(3, 1fr)', navColumns: 4 },
  12: { gridTemplateColumns: 'repeat(4, 1fr)', gridTemplateRows: 'repeat(3, 1fr)', navColumns: 4 },
  13: { gridTemplateColumns: 'repeat(4, 1fr)', gridTemplateRows: 'repeat(4, 1fr)', navColumns: 4 },
  14: { gridTemplateColumns: 'repeat(4, 1fr)', gridTemplateRows: 'repeat(4, 1fr)', navColumns: 4 },
  15: { gridTemplateColumns: 'repeat(5, 1fr)', gridTemplateRows: 'repeat(3, 1fr)', navColumns: 5 },
  16: { gridTemplateColumns: 'repeat(4, 1fr)', gridTemplateRows: 'repeat(4, 1fr)', navColumns: 4 },
};

export const grid3Placements: readonly string[] = ['left-top', 'left-bottom', 'right'];
export const grid5Placements: readonly string[] = ['a', 'b', 'c', 'd', 'e'];
export const grid7Placements: readonly string[] = ['a', 'b', 'c', 'd', 'e', 'f', 'g'];

const PLACEMENTS: Readonly<Record<number, readonly string[]>> = { 3: grid3Placements, 5: grid5Placements, 7: grid7Placements };

export const GRID_GAP = 6;
export const GRID_PADDING = 6;
export const HANDLE_SIZE = 6;
/** A track never shrinks below this share of the average track. */
export const MIN_TRACK_SHARE = 0.15;

function layoutOf(gridSize: number): GridLayout {
  return gridLayouts[gridSize] ?? gridLayouts[1];
}

function countTracks(template: string): number {
  const t = template.trim();
  if (t.startsWith('repeat(')) {
    const n = parseInt(t.slice('repeat('.length, t.indexOf(',')), 10);
    return Number.isFinite(n) && n > 0 ? n : 1;
  }
  return t.split(/\s+/).filter(Boolean).length;
}

export interface GridTrackInfo {
  cols: number;
  rows: number;
  isAreaBased: boolean;
}

export function getGridTrackInfo(gridSize: number): GridTrackInfo {
  const layout = layoutOf(gridSize);
  return {
    cols: countTracks(layout.gridTemplateColumns),
    rows: countTracks(layout.gridTemplateRows),
    isAreaBased: layout.areas !== undefined,
  };
}

/** Equal weights for every track of a grid size's layout. */
export function defaultTrackWeights(gridSize: number): { freeformColumns: number[]; freeformRows: number[] } {
  const { cols, rows } = getGridTrackInfo(gridSize);
  return { freeformColumns: new Array(cols).fill(1), freeformRows: new Array(rows).fill(1) };
}

export function getCellPlacement(gridSize: number, cellIndex: number): { gridArea?: string } {
  const area = PLACEMENTS[gridSize]?.[cellIndex];
  return area ? { gridArea: area } : {};
}

export interface ResponsiveOverride {
  columns: string;
  rows: string;
  /** Row length used by keyboard navigation. */
  cols: number;
}

export function getResponsiveOverride(gridSize: number, windowWidth: number): ResponsiveOverride | undefined {
  if (gridSize === 2 && windowWidth < 800) return { columns: '1fr', rows: '1fr 1fr', cols: 1 };
  if (gridSize === 3 && windowWidth >= 900) return { columns: '1fr 1fr 1fr', rows: '1fr', cols: 3 };
  if (gridSize === 4 && windowWidth >= 2400) return { columns: '1fr 1fr 1fr 1fr', rows: '1fr', cols: 4 };
  if (gridSize === 5 && windowWidth >= 2400) return { columns: '1fr 1fr 1fr 1fr 1fr', rows: '1fr', cols: 5 };
  return undefined;
}

export interface GridTemplate {
  gridTemplateColumns: string;
  gridTemplateRows: string;
  gridTemplateAreas?: string;
  /** Every slot flows in order instead of taking its named area. */
  forceAutoPlacement: boolean;
  /** The resize handles may be shown. */
  freeform: boolean;
  navColumns: number;
}

function weightsTemplate(weights: readonly number[]): string {
  return weights.map((w) => `${w}fr`).join(' ');
}

/** The template the grid box uses for a size, a window width, the setting and the track weights. */
export function chooseGridTemplate(
  gridSize: number,
  windowWidth: number,
  freeformResize: boolean,
  freeformColumns: readonly number[],
  freeformRows: readonly number[],
): GridTemplate {
  const override = getResponsiveOverride(gridSize, windowWidth);
  if (override) {
    return {
      gridTemplateColumns: override.columns,
      gridTemplateRows: override.rows,
      forceAutoPlacement: true,
      freeform: false,
      navColumns: override.cols,
    };
  }
  const layout = layoutOf(gridSize);
  const { cols, rows, isAreaBased } = getGridTrackInfo(gridSize);
  const freeform = freeformResize && !isAreaBased;
  return {
    gridTemplateColumns:
      freeform && freeformColumns.length === cols ? weightsTemplate(freeformColumns) : layout.gridTemplateColumns,
    gridTemplateRows: freeform && freeformRows.length === rows ? weightsTemplate(freeformRows) : layout.gridTemplateRows,
    gridTemplateAreas: layout.areas ? layout.areas.map((r) => `"${r}"`).join(' ') : undefined,
    forceAutoPlacement: false,
    freeform,
    navColumns: layout.navColumns,
  };
}

// ---- resize handles -------------------------------------------------------------------------

/**
 * Where handle `index` sits along its axis: `fraction` of the grid box plus `offset` pixels,
 * which puts the handle's centre on the centre of the gap after track `index`.
 */
export function handlePosition(
  tracks: readonly number[],
  index: number,
  gap = GRID_GAP,
  padding = GRID_PADDING,
): { fraction: number; offset: number } {
  const n = tracks.length;
  const total = tracks.reduce((a, b) => a + b, 0);
  const before = tracks.slice(0, index + 1).reduce((a, b) => a + b, 0);
  const fraction = total > 0 ? before / total : 0;
  const offset = padding + index * gap + gap / 2 - HANDLE_SIZE / 2 - fraction * (2 * padding + (n - 1) * gap);
  return { fraction, offset };
}

/**
 * The weights after dragging handle `index` to `pos` pixels from the grid box's start edge, in a
 * box `size` pixels long. Only the two tracks beside the handle change, their sum is kept, and
 * neither gets below 15 % of an average track. Null when the box has no room left.
 */
export function resizeTracks(
  tracks: readonly number[],
  index: number,
  pos: number,
  size: number,
  gap = GRID_GAP,
  padding = GRID_PADDING,
): number[] | null {
  const n = tracks.length;
  if (index < 0 || index + 1 >= n) return null;
  const available = size - 2 * padding - (n - 1) * gap;
  if (available <= 0) return null;
  const total = tracks.reduce((a, b) => a + b, 0);
  const before = tracks.slice(0, index).reduce((a, b) => a + b, 0);
  const pairStart = padding + (before / total) * available + index * gap;
  const combined = tracks[index] + tracks[index + 1];
  const pairSpace = (combined / total) * available;
  const minimum = (MIN_TRACK_SHARE * total) / n;
  let left = ((pos - pairStart) / pairSpace) * combined;
  left = Math.min(combined - minimum, Math.max(minimum, left));
  const next = tracks.slice();
  next[index] = left;
  next[index + 1] = combined - left;
  return next;
}

// ---- keyboard navigation ------------------------------------------------------------------------

export type ArrowDirection = 'left' | 'right' | 'up' | 'down';

/** The position Ctrl+arrow moves to from `pos` among `count` cells laid out `cols` to a row. */
export function navigateGrid(pos: number, count: number, cols: number, dir: ArrowDirection): number {
  if (count <= 0) return pos;
  const row = Math.floor(pos / cols);
  const col = pos % cols;
  const rows = Math.ceil(count / cols);
  switch (dir) {
    case 'left':
      return (pos - 1 + count) % count;
    case 'right':
      return (pos + 1) % count;
    case 'up': {
      const target = ((row - 1 + rows) % rows) * cols + col;
      return target >= count ? count - 1 : target;
    }
    case 'down': {
      const target = ((row + 1) % rows) * cols + col;
      return target >= count ? col : target;
    }
  }
}
