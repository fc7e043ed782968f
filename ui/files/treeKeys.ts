// The explorer tree's keys: what a key pressed on a row does, given the rows as drawn.
import type { TreeRow } from './treeModel';

export type TreeKeyAction =
  | { kind: 'focus'; index: number }
  | { kind: 'activate' }
  | { kind: 'toggle' }
  | { kind: 'menu' };

export interface TreeKey {
  key: string;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

// Rows that take the focus: entries, not the "too many files" line or the name input.
export const focusable = (row: TreeRow | undefined) => !!row && !row.truncation && !row.create;

function step(rows: readonly TreeRow[], from: number, dir: 1 | -1): number {
  for (let i = from + dir; i >= 0 && i < rows.length; i += dir) if (focusable(rows[i])) return i;
  return from;
}

/**
 * The action of `key` on the row at `index`: arrows and Home/End move the focus, Right opens a
 * folder or goes into it, Left closes it or goes to its parent, Enter opens a file or opens and
 * closes a folder, Shift+F10 and the menu key open the row's menu. Null for any other key.
 */
export function treeKeyAction(k: TreeKey, rows: readonly TreeRow[], index: number, expanded: ReadonlySet<string>): TreeKeyAction | null {
  const row = rows[index];
  if (!focusable(row)) return null;
  if (k.key === 'ContextMenu' || (k.key === 'F10' && k.shiftKey && !k.ctrlKey && !k.altKey && !k.metaKey)) return { kind: 'menu' };
  if (k.ctrlKey || k.altKey || k.metaKey || k.shiftKey) return null;
  const { node } = row;
  switch (k.key) {
    case 'ArrowDown':
      return { kind: 'focus', index: step(rows, index, 1) };
    case 'ArrowUp':
      return { kind: 'focus', index: step(rows, index, -1) };
    case 'Home':
      return { kind: 'focus', index: focusable(rows[0]) ? 0 : step(rows, 0, 1) };
    case 'End':
      return { kind: 'focus', index: focusable(rows[rows.length - 1]) ? rows.length - 1 : step(rows, rows.length - 1, -1) };
    case 'ArrowRight':
      if (!node.isDir) return null;
      if (!expanded.has(node.rel)) return { kind: 'toggle' };
      return rows[index + 1] && rows[index + 1].depth > row.depth && focusable(rows[index + 1]) ? { kind: 'focus', index: index + 1 } : null;
    case 'ArrowLeft': {
      if (node.isDir && expanded.has(node.rel)) return { kind: 'toggle' };
      for (let i = index - 1; i >= 0; i--) if (rows[i].depth < row.depth && focusable(rows[i])) return { kind: 'focus', index: i };
      return null;
    }
    case 'Enter':
      return { kind: 'activate' };
    default:
      return null;
  }
}
