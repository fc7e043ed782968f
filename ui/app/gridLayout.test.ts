import {
  chooseGridTemplate,
  getCellPlacement,
  getGridTrackInfo,
  getResponsiveOverride,
  handlePosition,
  navigateGrid,
  resizeTracks,
  type ArrowDirection,
} from './gridLayout';

describe('layouts', () => {
  it.each([
    [1, 1, 1, false],
    [2, 2, 1, false],
    [3, 2, 2, true],
    [4, 2, 2, false],
    [5, 6, 2, true],
    [6, 3, 2, false],
    [7, 12, 2, true],
    [8, 4, 2, false],
    [9, 3, 3, false],
    [10, 5, 2, false],
    [11, 4, 3, false],
    [12, 4, 3, false],
    [13, 4, 4, false],
    [14, 4, 4, false],
    [15, 5, 3, false],
    [16, 4, 4, false],
  ])('size %i has %i x %i tracks (areas: %s)', (size, cols, rows, isAreaBased) => {
    expect(getGridTrackInfo(size)).toEqual({ cols, rows, isAreaBased });
  });

  it('places cells by area only for 3, 5 and 7 cells', () => {
    expect([0, 1, 2].map((i) => getCellPlacement(3, i).gridArea)).toEqual(['left-top', 'left-bottom', 'right']);
    expect(getCellPlacement(7, 6)).toEqual({ gridArea: 'g' });
    expect(getCellPlacement(5, 5)).toEqual({});
    expect(getCellPlacement(4, 0)).toEqual({});
  });

  it.each([
    [2, 799, { columns: '1fr', rows: '1fr 1fr', cols: 1 }],
    [2, 800, undefined],
    [3, 899, undefined],
    [3, 900, { columns: '1fr 1fr 1fr', rows: '1fr', cols: 3 }],
    [4, 2399, undefined],
    [4, 2400, { columns: '1fr 1fr 1fr 1fr', rows: '1fr', cols: 4 }],
    [5, 2400, { columns: '1fr 1fr 1fr 1fr 1fr', rows: '1fr', cols: 5 }],
    [6, 3000, undefined],
    [1, 300, undefined],
  ])('size %i at %i px: override %j', (size, width, expected) => {
    expect(getResponsiveOverride(size, width)).toEqual(expected);
  });

  it('chooses the template: overrides flow cells in order, weights apply only at the right length', () => {
    const three = chooseGridTemplate(3, 899, true, [1, 1], [1, 1]);
    expect(three).toMatchObject({ gridTemplateAreas: '"left-top right" "left-bottom right"', forceAutoPlacement: false, freeform: false });
    expect(chooseGridTemplate(3, 900, true, [], [])).toMatchObject({ gridTemplateColumns: '1fr 1fr 1fr', forceAutoPlacement: true, freeform: false, navColumns: 3 });
    const four = chooseGridTemplate(4, 1200, true, [1.4, 0.6], [1, 1, 1]);
    expect(four).toMatchObject({ gridTemplateColumns: '1.4fr 0.6fr', gridTemplateRows: '1fr 1fr', freeform: true });
    expect(chooseGridTemplate(4, 1200, false, [1.4, 0.6], [1, 1]).gridTemplateColumns).toBe('1fr 1fr');
    expect(chooseGridTemplate(11, 1200, false, [], []).gridTemplateColumns).toBe('repeat(4, 1fr)');
  });
});

describe('resize handles', () => {
  it('centres a handle on its gap', () => {
    // Two equal tracks in a box of 206 px: tracks of 94 px after 6 px padding and a 6 px gap.
    const { fraction, offset } = handlePosition([1, 1], 0);
    expect(fraction * 206 + offset + 3).toBeCloseTo(6 + 94 + 3);
  });

  it('moves only the two tracks beside the handle, clamped at 15 % of an average track', () => {
    const tracks = [1, 1, 1, 1];
    const size = 6 * 2 + 3 * 6 + 400; // 100 px per track
    const moved = resizeTracks(tracks, 1, 6 + 100 + 6 + 50, size)!;
    expect(moved[0]).toBe(1);
    expect(moved[3]).toBe(1);
    expect(moved[1]).toBeCloseTo(0.5);
    expect(moved[1] + moved[2]).toBeCloseTo(2);
    const far = resizeTracks(tracks, 1, 10_000, size)!;
    expect(far[2]).toBeCloseTo(0.15);
    expect(far[1]).toBeCloseTo(1.85);
    const back = resizeTracks(tracks, 1, -50, size)!;
    expect(back[1]).toBeCloseTo(0.15);
    expect(resizeTracks(tracks, 1, 50, 20)).toBeNull();
    expect(resizeTracks(tracks, 3, 50, size)).toBeNull();
  });
});

describe('keyboard navigation', () => {
  it.each<[string, number, number, number, ArrowDirection, number]>([
    ['right wraps from the last cell', 4, 2, 3, 'right', 0],
    ['left wraps from the first cell', 4, 2, 0, 'left', 3],
    ['down from the last row goes to the first row', 6, 3, 4, 'down', 1],
    ['up from the first row of seven goes to the last cell', 7, 4, 3, 'up', 6],
    ['down from the first of nine goes to the fourth', 9, 3, 0, 'down', 3],
    ['down from the fourth of seven stays', 7, 4, 3, 'down', 3],
    ['up from the first row of eleven lands in the last row', 11, 4, 1, 'up', 9],
    ['up past the end of eleven takes the last cell', 11, 4, 3, 'up', 10],
  ])('%s', (_name, count, cols, pos, dir, expected) => {
    expect(navigateGrid(pos, count, cols, dir)).toBe(expected);
  });
});
