import { describe, expect, it } from 'vitest';
import { treeKeyAction, type TreeKey } from './treeKeys';
import type { TreeRow } from './treeModel';

const node = (rel: string, isDir = false) => ({ name: rel.slice(rel.lastIndexOf('/') + 1), rel, isDir, resolved: isDir });
// src (open) › src/a.ts, src/lib (closed); the create row inside src; b.txt; a "more" line.
const ROWS: TreeRow[] = [
  { node: node('src', true), depth: 0 },
  { node: node('src/a.ts'), depth: 1 },
  { node: node('src/lib', true), depth: 1 },
  { node: node('src::new'), depth: 1, create: 'file' },
  { node: node('b.txt'), depth: 0 },
  { node: node('', true), depth: 0, truncation: true },
];
const EXPANDED = new Set(['src']);

describe('the tree keys', () => {
  it.each<[string, TreeKey, number, ReturnType<typeof treeKeyAction>]>([
    ['Down to the next row', { key: 'ArrowDown' }, 0, { kind: 'focus', index: 1 }],
    ['Down over the name input', { key: 'ArrowDown' }, 2, { kind: 'focus', index: 4 }],
    ['Down stays on the last entry', { key: 'ArrowDown' }, 4, { kind: 'focus', index: 4 }],
    ['Up stays on the first', { key: 'ArrowUp' }, 0, { kind: 'focus', index: 0 }],
    ['Up over the name input', { key: 'ArrowUp' }, 4, { kind: 'focus', index: 2 }],
    ['Home', { key: 'Home' }, 4, { kind: 'focus', index: 0 }],
    ['End skips the "more" line', { key: 'End' }, 0, { kind: 'focus', index: 4 }],
    ['Right into an open folder', { key: 'ArrowRight' }, 0, { kind: 'focus', index: 1 }],
    ['Right opens a closed folder', { key: 'ArrowRight' }, 2, { kind: 'toggle' }],
    ['Right on a file', { key: 'ArrowRight' }, 1, null],
    ['Left closes an open folder', { key: 'ArrowLeft' }, 0, { kind: 'toggle' }],
    ['Left goes to the parent', { key: 'ArrowLeft' }, 2, { kind: 'focus', index: 0 }],
    ['Left at the top level', { key: 'ArrowLeft' }, 4, null],
    ['Enter opens', { key: 'Enter' }, 1, { kind: 'activate' }],
    ['Shift+F10 opens the menu', { key: 'F10', shiftKey: true }, 1, { kind: 'menu' }],
    ['the menu key', { key: 'ContextMenu' }, 4, { kind: 'menu' }],
    ['F10 alone', { key: 'F10' }, 1, null],
    ['Ctrl+Down is not the tree’s', { key: 'ArrowDown', ctrlKey: true }, 0, null],
    ['a letter', { key: 'a' }, 0, null],
    ['on the name input', { key: 'ArrowDown' }, 3, null],
  ])('%s', (_, key, index, action) => expect(treeKeyAction(key, ROWS, index, EXPANDED)).toEqual(action));
});
