import { nextDropTarget, tabAt, tabShift } from './tabDrag';

// Four tabs of 100, 120, 100 and 140 px, 2 px apart.
const widths = [100, 120, 100, 140];
const offsets = [0, 102, 224, 326];

describe('tab drag geometry', () => {
  it.each([
    [0, 0],
    [99.5, 0],
    [100.5, null], // the gap
    [102, 1],
    [250, 2],
    [465, 3],
    [466, null],
  ])('the pointer at %s is over tab %s', (x, index) => {
    expect(tabAt(x, offsets, widths)).toBe(index);
  });

  it('a tab never measured counts as 90 px wide', () => {
    expect(tabAt(95, [0], [])).toBeNull();
    expect(tabAt(89, [0], [])).toBe(0);
  });

  it.each([
    ['over another tab', null, 250, 2],
    ['over the dragged tab itself', 2, 50, null],
    ['off every tab, keeping the last target', 2, 900, 2],
    ['in a gap, keeping the last target', 3, 101, 3],
  ])('target %s', (_what, current, x, expected) => {
    expect(nextDropTarget(current as number | null, x, 0, offsets, widths)).toBe(expected);
  });

  it('dragging the first of four tabs onto the third slides it past the second and third', () => {
    const shifts = [0, 1, 2, 3].map((i) => tabShift(i, 0, 2, widths, 100));
    expect(shifts).toEqual([120 + 2 + 100 + 2, -102, -102, 0]);
  });

  it('dragging the last tab onto the second slides the others right by its width', () => {
    const shifts = [0, 1, 2, 3].map((i) => tabShift(i, 3, 1, widths, 140));
    expect(shifts).toEqual([0, 142, 142, -(120 + 2 + 100 + 2)]);
  });

  it('no target, or the dragged tab as target, moves nothing', () => {
    for (const to of [null, 1]) expect([0, 1, 2, 3].map((i) => tabShift(i, 1, to, widths, 120))).toEqual([0, 0, 0, 0]);
  });
});
