import { describe, expect, it } from 'vitest';
import { absolutePathOf, passesDragThreshold } from './dragStore';
import { menuPlacement, nameError } from './nameRules';
import { flatten, rowKey, withCreateRow, type ExplorerNode } from './treeModel';

describe('names typed into the explorer', () => {
  it.each([
    ['', [], 'empty'],
    ['   ', [], 'empty'],
    ['CON.txt', [], 'illegal'],
    ['lpt1', [], 'illegal'],
    ['con.tar.gz', [], null],
    ['a.', [], 'illegal'],
    ['a:b', [], 'illegal'],
    ['tab\there', [], 'illegal'],
    ['  notes.md  ', ['other.md'], null],
    ['README.md', ['readme.md'], 'duplicate'],
  ] as const)('%j beside %j is %s', (value, siblings, want) => {
    expect(nameError(value, siblings)).toBe(want);
  });

  it('a rename that only changes the case of its own name passes', () => {
    // The renamed entry's own name is left out of the siblings.
    expect(nameError('readme.md', ['other.md'])).toBeNull();
  });
});

const dir = (rel: string, children: ExplorerNode[] = [], truncated = false): ExplorerNode => ({
  name: rel.slice(rel.lastIndexOf('/') + 1),
  rel,
  isDir: true,
  resolved: true,
  children,
  truncated,
});
const file = (rel: string): ExplorerNode => ({ name: rel.slice(rel.lastIndexOf('/') + 1), rel, isDir: false, resolved: false });

describe('the create row', () => {
  const tree = dir('', [dir('src', [dir('src/lib', [file('src/lib/x.ts')]), file('src/a.ts')], true), dir('.hidden', [file('.hidden/y')]), file('z.md')]);
  const rows = flatten(tree, new Set(['src', 'src/lib', '.hidden']), false);
  const place = (parent: string) => {
    const out = withCreateRow(rows, parent, false);
    const i = out.findIndex((r) => r.create);
    return i < 0 ? null : { at: i, depth: out[i].depth, after: out[i - 1] ? rowKey(out[i - 1]) : null, key: rowKey(out[i]) };
  };

  it.each([
    ['', { at: 0, depth: 0, after: null, key: '/create/' }],
    // After the whole subtree of src, before its "more" line.
    ['src', { at: 4, depth: 1, after: 'src/a.ts', key: '/create/src' }],
    ['.hidden', null],
  ] as const)('inside %j', (parent, want) => {
    expect(place(parent)).toEqual(want);
  });

  it('keys rows so that no entry name can take a create or truncation row\'s key', () => {
    const keys = withCreateRow(rows, 'src', false).map(rowKey);
    expect(new Set(keys).size).toBe(keys.length);
    expect(keys).toContain('/more/src');
  });
});

describe('menu placement', () => {
  it.each([
    [100, 100, 5, { left: 100, top: 100 }],
    [990, 100, 5, { left: 1000 - 190 - 8, top: 100 }],
    [100, 790, 5, { left: 100, top: 800 - (5 * 32 + 8) - 8 }],
  ])('at (%i, %i) with %i entries in a 1000 × 800 window', (x, y, n, want) => {
    expect(menuPlacement(x, y, n, 1000, 800)).toEqual(want);
  });
});

describe('row drags', () => {
  it('joins POSIX roots with "/"', () => {
    expect(absolutePathOf('/w/', 'src/a.ts')).toBe('/w/src/a.ts');
    expect(absolutePathOf('/w', 'a b.txt')).toBe('/w/a b.txt');
  });

  it.each([
    [4, 0, false],
    [0, -4, false],
    [5, 0, true],
    [-3, 5, true],
  ])('a move of (%i, %i) starts a drag: %s', (dx, dy, want) => {
    expect(passesDragThreshold(dx, dy)).toBe(want);
  });
});
