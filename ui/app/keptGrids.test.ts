import { KEPT_HIDDEN_GRIDS, keepGrids, NO_KEPT_GRIDS, type KeptGrids } from './keptGrids';

// Shows the grids in turn (null: a screen that is no grid), every workspace but `gone` a grid.
function showAll(shown: (string | null)[], gone: string[] = [], from: KeptGrids = NO_KEPT_GRIDS): KeptGrids {
  return shown.reduce<KeptGrids>((kept, id) => keepGrids(kept, id, (w) => !gone.includes(w)), from);
}

describe('the grids kept mounted', () => {
  it('keeps the shown grid and the three shown last before it; the one shown longest ago goes first', () => {
    expect(KEPT_HIDDEN_GRIDS).toBe(3);
    expect(showAll(['a', 'b', 'c', 'd']).mounted).toEqual(['a', 'b', 'c', 'd']);
    // A fifth lets go of the first.
    expect(showAll(['a', 'b', 'c', 'd', 'e'])).toEqual({ mounted: ['b', 'c', 'd', 'e'], recent: ['b', 'c', 'd', 'e'] });
    // Shown again, the first becomes the latest: the one shown longest ago goes instead.
    expect(showAll(['a', 'b', 'c', 'd', 'a', 'e'])).toEqual({ mounted: ['a', 'c', 'd', 'e'], recent: ['c', 'd', 'a', 'e'] });
  });

  it('keeps a grid where it stands in the document while it stays, and puts one shown anew last', () => {
    const kept = showAll(['a', 'b', 'c', 'a']);
    expect(kept).toEqual({ mounted: ['a', 'b', 'c'], recent: ['b', 'c', 'a'] });
    expect(showAll(['d', 'e'], [], kept).mounted).toEqual(['a', 'c', 'd', 'e']);
    expect(showAll(['d', 'e', 'f', 'b'], [], kept).mounted).toEqual(['d', 'e', 'f', 'b']);
  });

  it('keeps the grids shown last while another screen is shown, and lets go of a workspace that is no grid any more', () => {
    expect(showAll(['a', 'b', 'c', 'd', null]).mounted).toEqual(['b', 'c', 'd']);
    expect(showAll(['a', 'b', 'c', null], ['b']).mounted).toEqual(['a', 'c']);
  });

  it('answers the same value when nothing changes, so that the view keeps what it has', () => {
    const kept = showAll(['a', 'b']);
    expect(keepGrids(kept, 'b', () => true)).toBe(kept);
  });
});
