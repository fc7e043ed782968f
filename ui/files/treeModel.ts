// The explorer's tree as data: nodes, open tabs, and the pure functions that sort, hide,
// flatten and window it for the tree view.

export interface DirEntry {
  name: string;
  isDir: boolean;
  size: number;
  mtimeMs: number;
}

export interface ExplorerNode {
  name: string;
  /** Relative to the workspace root, "/" between names; empty for the root. */
  rel: string;
  isDir: boolean;
  /** Its children have been listed. */
  resolved: boolean;
  /** In listing order; absent until listed. */
  children?: ExplorerNode[];
  /** The last listing was cut short by the back end's entry limit. */
  truncated?: boolean;
}

export interface TextTab {
  status: 'text';
  rel: string;
  content: string;
  /** The text last read from or written to disk. */
  baseline: string;
  /** The file's time on disk when `baseline` was taken. */
  diskMtimeMs: number;
  /** Changed on disk while the buffer was dirty, or a save was refused for that reason. */
  conflict: boolean;
  /** The file no longer exists on disk. */
  orphaned: boolean;
  scrollTop: number;
  selStart: number;
  selEnd: number;
  /** Why the last save failed, other than a change on disk; the buffer stays as it was. */
  saveError?: string;
  /** The back end refused to keep the unsaved text (past its limits): a crash of the page would lose it. */
  notKept?: boolean;
}

export type OpenFile =
  | { status: 'loading'; rel: string }
  | TextTab
  | { status: 'media'; rel: string; media: 'image' | 'video' | 'audio'; url: string; path: string; size: number; mtimeMs: number }
  | { status: 'binary'; rel: string }
  | { status: 'tooLarge'; rel: string }
  | { status: 'error'; rel: string; message: string };

export interface TreeRow {
  node: ExplorerNode;
  /** 0 for the root's children. */
  depth: number;
  /** The "more" line after a directory whose listing was cut short; `node` is that directory. */
  truncation?: boolean;
  /** The input line of a new entry inside `node` (a directory, or the root). */
  create?: 'file' | 'dir';
}

export const ROW_H = 22;
export const OVERSCAN = 10;

/** Folders hidden like dot-names, since they hold thousands of generated files. */
export const HEAVY_DIRS: ReadonlySet<string> = new Set([
  'node_modules',
  'target',
  'dist',
  'build',
  '.next',
  '.venv',
  '__pycache__',
  '.cache',
]);

export function isHidden(name: string): boolean {
  return name.startsWith('.') || HEAVY_DIRS.has(name);
}

// Made when the first listing is sorted: building a collator loads the locale's collation data,
// which cost the window's start some 20 ms when this module was evaluated.
let collator: Intl.Collator | null = null;

/** Folders first, then names by the locale's collation ignoring case and accents; stable. */
export function sortNodes(nodes: readonly ExplorerNode[]): ExplorerNode[] {
  const byName = (collator ??= new Intl.Collator(undefined, { sensitivity: 'base' }));
  return nodes.slice().sort((a, b) => {
    if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
    return byName.compare(a.name, b.name);
  });
}

export function parentRel(rel: string): string {
  const i = rel.lastIndexOf('/');
  return i < 0 ? '' : rel.slice(0, i);
}

export function joinRel(parent: string, name: string): string {
  return parent === '' ? name : `${parent}/${name}`;
}

/** Unlisted nodes for the entries of a listing of `parent`. */
export function toNodes(entries: readonly DirEntry[], parent: string): ExplorerNode[] {
  return entries.map((e) => ({ name: e.name, rel: joinRel(parent, e.name), isDir: e.isDir, resolved: false }));
}

/** The root node's name: the root path's last name, or the whole path when it has none. */
export function rootName(root: string): string {
  const parts = root.split('/').filter((p) => p !== '');
  return parts.length ? parts[parts.length - 1] : root;
}

// Names are compared exactly: on this system "App" and "app" are two entries.
export function findNode(root: ExplorerNode | undefined, rel: string): ExplorerNode | undefined {
  if (!root) return undefined;
  if (rel === '') return root;
  let node: ExplorerNode | undefined = root;
  for (const name of rel.split('/')) {
    node = node.children?.find((c) => c.name === name);
    if (!node) return undefined;
  }
  return node;
}

/** A new tree with the node at `rel` merged with `patch`; the same tree without such a node. */
export function withNode(root: ExplorerNode, rel: string, patch: Partial<ExplorerNode>): ExplorerNode {
  if (rel === '') return { ...root, ...patch };
  const names = rel.split('/');
  const go = (node: ExplorerNode, depth: number): ExplorerNode | null => {
    const i = node.children?.findIndex((c) => c.name === names[depth]) ?? -1;
    if (i < 0) return null;
    const child = node.children![i];
    const next = depth === names.length - 1 ? { ...child, ...patch } : go(child, depth + 1);
    if (!next) return null;
    const children = node.children!.slice();
    children[i] = next;
    return { ...node, children };
  };
  return go(root, 0) ?? root;
}

/**
 * The rows of the tree: a depth-first walk from the root's children, listed directories only,
 * hidden names left out unless `showHidden`, expanded directories walked right after their
 * own row, and a truncation row after the children of a cut-short directory.
 */
export function flatten(root: ExplorerNode | undefined, expanded: ReadonlySet<string>, showHidden: boolean): TreeRow[] {
  const rows: TreeRow[] = [];
  if (!root) return rows;
  const walk = (dir: ExplorerNode, depth: number) => {
    if (!dir.resolved || !dir.children) return;
    for (const child of sortNodes(dir.children)) {
      if (!showHidden && isHidden(child.name)) continue;
      rows.push({ node: child, depth });
      if (child.isDir && expanded.has(child.rel)) walk(child, depth + 1);
    }
    if (dir.truncated) rows.push({ node: dir, depth, truncation: true });
  };
  walk(root, 0);
  return rows;
}

// Relative paths never begin with "/": no entry can take this place.
function createRel(parent: string): string {
  return `/create/${parent}`;
}

/**
 * The rows with the input row of a new entry in `parent`: first of all for the root,
 * otherwise after the last row of the parent's subtree (before its truncation row), one level
 * deeper than the parent. A parent without a row (hidden) gets none.
 */
export function withCreateRow(rows: readonly TreeRow[], parent: string, isDir: boolean): TreeRow[] {
  const node: ExplorerNode = { name: '', rel: createRel(parent), isDir, resolved: false };
  const create = isDir ? 'dir' : 'file';
  if (parent === '') return [{ node, depth: 0, create }, ...rows];
  const at = rows.findIndex((r) => !r.truncation && !r.create && r.node.rel === parent);
  if (at < 0) return rows.slice();
  const prefix = `${parent}/`;
  let end = at + 1;
  while (end < rows.length && rows[end].node.rel.startsWith(prefix)) end++;
  return [...rows.slice(0, end), { node, depth: rows[at].depth + 1, create }, ...rows.slice(end)];
}

export function rowKey(row: TreeRow): string {
  // Relative paths never begin with "/": no entry can take the key of a truncation row.
  if (row.truncation) return `/more/${row.node.rel}`;
  return row.node.rel;
}

export interface RowWindow {
  start: number;
  end: number;
  padTop: number;
  totalH: number;
}

export function windowOf(rows: readonly unknown[], scrollTop: number, viewportH: number, overscan = OVERSCAN): RowWindow {
  const start = Math.max(0, Math.floor(scrollTop / ROW_H) - overscan);
  const end = Math.min(rows.length, start + Math.ceil(viewportH / ROW_H) + 2 * overscan);
  return { start, end, padTop: start * ROW_H, totalH: rows.length * ROW_H };
}

export function isDirty(tab: OpenFile | undefined): boolean {
  return tab?.status === 'text' && tab.content !== tab.baseline;
}
