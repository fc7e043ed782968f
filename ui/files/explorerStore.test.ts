import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../bridge/core';
import { usePinnedWorkspacesStore } from '../app/pinnedWorkspaces';
import {
  EXPLORER_STORAGE_KEY,
  holdPendingEdits,
  MAX_RESTORED_DIRS,
  resetExplorerWatches,
  unsavedFiles,
  unsavedFilesNow,
  useExplorerStore,
} from './explorerStore';
import type { TextTab } from './treeModel';
import { KEEP_CHARS_PER_MS, resetUnsavedKeeper, unsavedSettled } from './unsavedKeeper';
import { isHidden, sortNodes, windowOf } from './treeModel';

vi.mock('../bridge/core', () => ({
  invoke: vi.fn(),
  isDesktopHost: () => true,
  currentWindowLabel: () => 'main',
  listen: vi.fn(async () => () => {}),
  convertFileSrc: (p: string) => `qvfile://localhost/${encodeURIComponent(p)}`,
}));

// A small file system behind the mocked commands: folders and files by relative path.
class FakeDisk {
  dirs = new Set<string>(['']);
  files = new Map<string, { content: string; mtimeMs: number }>();
  clock = 1000;
  failList = new Set<string>();
  /** The back end's kept unsaved texts: "ws root rel" to text and owner. */
  kept = new Map<string, { content: string; diskMtimeMs: number | null; owner: string }>();
  calls: [string, Record<string, unknown>][] = [];
  /** Keeps of texts longer than this are refused, as past the back end's limits. */
  keepLimit = Infinity;
  // The back end's order: each page's base above every earlier page's, the latest seq per file.
  pages = 0;
  seqOf = new Map<string, number>();

  put(rel: string, content: string) {
    const parts = rel.split('/');
    for (let i = 1; i < parts.length; i++) this.dirs.add(parts.slice(0, i).join('/'));
    this.files.set(rel, { content, mtimeMs: (this.clock += 10) });
  }
  mkdir(rel: string) {
    const parts = rel.split('/');
    for (let i = 1; i <= parts.length; i++) this.dirs.add(parts.slice(0, i).join('/'));
  }
  count(cmd: string, rel?: string) {
    return this.calls.filter(([c, a]) => c === cmd && (rel === undefined || a.rel === rel)).length;
  }
  private childrenOf(rel: string) {
    const prefix = rel === '' ? '' : `${rel}/`;
    const names = new Map<string, boolean>();
    for (const d of this.dirs) if (d !== rel && d.startsWith(prefix) && !d.slice(prefix.length).includes('/') && d !== '') names.set(d.slice(prefix.length), true);
    for (const f of this.files.keys()) if (f.startsWith(prefix) && !f.slice(prefix.length).includes('/')) names.set(f.slice(prefix.length), false);
    return [...names].map(([name, isDir]) => ({ name, isDir, size: 0, mtimeMs: 0 }));
  }
  handle = async (cmd: string, a: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push([cmd, a]);
    const rel = a.rel as string;
    switch (cmd) {
      case 'explorer_watch_start':
        return a.root === '/link' ? '/w' : (a.root as string).replace(/\/+$/, '');
      case 'explorer_watch_stop':
        return null;
      case 'explorer_list_dir':
        if (this.failList.has(rel) || !this.dirs.has(rel)) throw new Error('No such file or directory (os error 2)');
        return { entries: this.childrenOf(rel), truncated: false };
      case 'explorer_read_file': {
        const f = this.files.get(rel);
        if (f && rel.endsWith('.png')) return { kind: 'media', media: 'image', path: `/w/${rel}`, size: f.content.length, mtimeMs: f.mtimeMs };
        return f ? { kind: 'text', content: f.content, mtimeMs: f.mtimeMs } : { kind: 'missing' };
      }
      case 'explorer_stat': {
        const f = this.files.get(rel);
        return f ? { mtimeMs: f.mtimeMs, size: f.content.length } : null;
      }
      case 'explorer_write_file': {
        const f = this.files.get(rel);
        if (a.expectedMtimeMs != null && f && Math.abs(f.mtimeMs - (a.expectedMtimeMs as number)) >= 1) throw new Error('MODIFIED_SINCE');
        if (rel === 'readonly.txt') throw new Error('Permission denied (os error 13)');
        this.put(rel, a.content as string);
        return { mtimeMs: this.files.get(rel)!.mtimeMs };
      }
      case 'explorer_rename': {
        const to = rel.includes('/') ? `${rel.slice(0, rel.lastIndexOf('/'))}/${a.newName}` : (a.newName as string);
        for (const [k, v] of [...this.files]) if (k === rel || k.startsWith(`${rel}/`)) { this.files.delete(k); this.files.set(to + k.slice(rel.length), v); }
        for (const d of [...this.dirs]) if (d === rel || d.startsWith(`${rel}/`)) { this.dirs.delete(d); this.dirs.add(to + d.slice(rel.length)); }
        return to;
      }
      case 'unsaved_seq_base':
        return ++this.pages * 2 ** 32;
      case 'unsaved_files':
        return [...this.kept].map(([k, v]) => {
          const [wsId, root, r] = k.split(' ');
          return { window: v.owner, wsId, root, rel: r, kept: true };
        });
      case 'keep_unsaved_text':
        // An older call than the file's last changes nothing.
        if ((a.seq as number) <= (this.seqOf.get(`${a.wsId} ${a.root} ${rel}`) ?? 0)) return null;
        this.seqOf.set(`${a.wsId} ${a.root} ${rel}`, a.seq as number);
        if ((a.content as string).length > this.keepLimit) {
          this.kept.delete(`${a.wsId} ${a.root} ${rel}`);
          throw new Error('the unsaved text is larger than 16 MiB and is not kept');
        }
        this.kept.set(`${a.wsId} ${a.root} ${rel}`, { content: a.content as string, diskMtimeMs: a.diskMtimeMs as number | null, owner: 'main' });
        return null;
      case 'drop_unsaved_text':
        if ((a.seq as number) <= (this.seqOf.get(`${a.wsId} ${a.root} ${rel}`) ?? 0)) return null;
        this.seqOf.set(`${a.wsId} ${a.root} ${rel}`, a.seq as number);
        this.kept.delete(`${a.wsId} ${a.root} ${rel}`);
        return null;
      case 'hand_over_unsaved_texts':
        for (const [k, v] of this.kept) if (k.startsWith(`${a.wsId} `)) v.owner = a.label as string;
        return null;
      case 'unsaved_texts':
        return [...this.kept]
          .filter(([, v]) => v.owner === 'main')
          .map(([k, v]) => {
            const [wsId, root, r] = k.split(' ');
            return { wsId, root, rel: r, content: v.content, diskMtimeMs: v.diskMtimeMs };
          });
      default:
        throw new Error(`unexpected ${cmd}`);
    }
  };
}

let disk: FakeDisk;
const store = () => useExplorerStore.getState();
const rec = (ws = 'ws') => store().byWorkspace[ws];
const tab = (rel: string, ws = 'ws') => rec(ws).openFiles.find((f) => f.rel === rel) as TextTab;

beforeEach(() => {
  disk = new FakeDisk();
  vi.mocked(invoke).mockImplementation(disk.handle as typeof invoke);
  resetUnsavedKeeper();
  useExplorerStore.setState({ byWorkspace: {}, restore: {} });
  usePinnedWorkspacesStore.setState({ pinned: [] });
  resetExplorerWatches();
  window.localStorage.clear();
});

describe('tree model', () => {
  it('sorts folders first, then names by collation ignoring case, stably', () => {
    const n = (name: string, isDir: boolean) => ({ name, rel: name, isDir, resolved: false });
    expect(sortNodes([n('B', false), n('a', false), n('z', true)]).map((x) => x.name)).toEqual(['z', 'a', 'B']);
  });

  it.each([
    ['build', true],
    ['builds', false],
    ['.x', true],
    ['node_modules', true],
    ['src', false],
  ])('isHidden(%s) is %s', (name, hidden) => expect(isHidden(name)).toBe(hidden));

  it('windows a virtual list with ten rows of overscan', () => {
    expect(windowOf(new Array(100), 660, 110)).toEqual({ start: 20, end: 45, padTop: 440, totalH: 2200 });
    expect(windowOf(new Array(5), 0, 500)).toEqual({ start: 0, end: 5, padTop: 0, totalH: 110 });
  });
});

async function openWorkspace(files: Record<string, string>, ws = 'ws', root = '/w') {
  for (const [rel, content] of Object.entries(files)) disk.put(rel, content);
  await store().setRoot(ws, root);
}

describe('change batches', () => {
  it('reloads clean tabs keeping the view, marks dirty ones in conflict and vanished ones orphaned', async () => {
    await openWorkspace({ 'clean.txt': 'a', 'dirty.txt': 'b', 'gone.txt': 'c', 'mine.txt': 'd' });
    for (const rel of ['clean.txt', 'dirty.txt', 'gone.txt', 'mine.txt']) await store().openFile('ws', rel);
    store().setViewState('ws', 'clean.txt', { scrollTop: 40, selStart: 1, selEnd: 1 });
    store().setContent('ws', 'dirty.txt', 'b edited');
    store().setActiveFile('ws', 'mine.txt');
    store().setContent('ws', 'mine.txt', 'd saved');
    await store().save('ws');
    disk.put('clean.txt', 'a from outside');
    disk.put('dirty.txt', 'b from outside');
    disk.files.delete('gone.txt');
    const reads = disk.count('explorer_read_file');

    await store().applyFsChanges({ root: '/w', paths: ['clean.txt', 'dirty.txt', 'gone.txt', 'mine.txt'], overflow: false });

    expect(tab('clean.txt')).toMatchObject({ content: 'a from outside', baseline: 'a from outside', scrollTop: 40, selStart: 1, conflict: false });
    expect(tab('dirty.txt')).toMatchObject({ content: 'b edited', conflict: true, orphaned: false });
    expect(tab('gone.txt')).toMatchObject({ content: 'c', orphaned: true, conflict: false });
    // The own save came back with the time it stored: not read again.
    expect(tab('mine.txt')).toMatchObject({ content: 'd saved', baseline: 'd saved', conflict: false });
    expect(disk.count('explorer_read_file') - reads).toBe(1);

    // An orphaned tab is saved without a time check, which recreates the file.
    store().setActiveFile('ws', 'gone.txt');
    await store().save('ws');
    expect(disk.calls.at(-1)).toEqual(['explorer_write_file', { root: '/w', rel: 'gone.txt', content: 'c', expectedMtimeMs: null }]);
    expect(tab('gone.txt')).toMatchObject({ orphaned: false });
  });

  it('a key the editor still holds back when the reload arrives reaches the buffer, and the change on disk is a conflict', async () => {
    await openWorkspace({ 'f.txt': 'hello' });
    await store().openFile('ws', 'f.txt');
    // The editor's batch: typed text that reaches the store when the store asks for it.
    let held: string | null = null;
    const release = holdPendingEdits(() => {
      if (held !== null) store().setContent('ws', 'f.txt', held);
      held = null;
    });
    // The key is typed while the file is being read.
    const read = disk.handle;
    vi.mocked(invoke).mockImplementation((async (cmd: string, a?: Record<string, unknown>) => {
      if (cmd === 'explorer_read_file') held = 'hellox';
      return read(cmd, a);
    }) as typeof invoke);
    disk.put('f.txt', 'from an agent');

    await store().applyFsChanges({ root: '/w', paths: ['f.txt'], overflow: false });
    release();

    expect(tab('f.txt')).toMatchObject({ content: 'hellox', baseline: 'hello', conflict: true });
  });

  it('shows an open picture anew when its file changes: its address names the new size and time', async () => {
    await openWorkspace({ 'plot.png': 'old' });
    await store().openFile('ws', 'plot.png');
    const before = rec().openFiles[0];
    expect(before).toMatchObject({ status: 'media', path: '/w/plot.png', url: `qvfile://localhost/${encodeURIComponent('/w/plot.png')}?v=3-1010` });
    const reads = disk.count('explorer_read_file');
    // Named but unchanged: nothing is read.
    await store().applyFsChanges({ root: '/w', paths: ['plot.png'], overflow: false });
    expect([rec().openFiles[0], disk.count('explorer_read_file')]).toEqual([before, reads]);

    disk.put('plot.png', 'newer');
    await store().applyFsChanges({ root: '/w', paths: ['plot.png'], overflow: false });
    expect(rec().openFiles[0]).toMatchObject({ status: 'media', size: 5, url: `qvfile://localhost/${encodeURIComponent('/w/plot.png')}?v=5-1020` });
  });

  it('refreshes the root and every expanded folder on overflow, and goes on past a folder that fails', async () => {
    disk.mkdir('a');
    disk.mkdir('b');
    disk.mkdir('c');
    await openWorkspace({ 'x.txt': 'x' });
    for (const d of ['a', 'b', 'c']) await store().toggleDir('ws', d);
    await store().openFile('ws', 'x.txt');
    disk.put('a/new.txt', '1');
    disk.put('c/new.txt', '1');
    disk.put('x.txt', 'changed');
    disk.failList.add('b');
    disk.calls = [];

    await store().applyFsChanges({ root: '/w', paths: [], overflow: true });

    expect(disk.calls.filter(([c]) => c === 'explorer_list_dir').map(([, a]) => a.rel)).toEqual(['', 'a', 'b', 'c']);
    const names = (rel: string) => rec().tree!.children!.find((n) => n.rel === rel)!.children!.map((n) => n.name);
    expect(names('a')).toEqual(['new.txt']);
    expect(names('c')).toEqual(['new.txt']);
    expect(tab('x.txt').content).toBe('changed');
  });

  it('matches batches by the key the back end answered: a root opened through a link gets them', async () => {
    await openWorkspace({ 'f.txt': '1' }, 'ws', '/link');
    await store().openFile('ws', 'f.txt');
    disk.put('f.txt', '2');
    await store().applyFsChanges({ root: '/W', paths: ['f.txt'], overflow: false });
    expect(tab('f.txt').content).toBe('1');
    await store().applyFsChanges({ root: '/w', paths: ['f.txt'], overflow: false });
    expect(tab('f.txt').content).toBe('2');
  });
});

describe('tabs', () => {
  it('closing the active middle tab of three activates its right-hand neighbour', async () => {
    await openWorkspace({ 'a': '', 'b': '', 'c': '' });
    for (const r of ['a', 'b', 'c']) await store().openFile('ws', r);
    store().setActiveFile('ws', 'b');
    store().closeFile('ws', 'b');
    expect(rec().activeRel).toBe('c');
    store().closeFile('ws', 'c');
    expect(rec().activeRel).toBe('a');
    store().closeFile('ws', 'a');
    expect(rec().activeRel).toBeNull();
  });

  it('renaming a folder moves its tabs with their unsaved text', async () => {
    await openWorkspace({ 'src/a.ts': 'a', 'src/deep/b.ts': 'b', 'srcx.ts': 'x' });
    await store().openFile('ws', 'src/a.ts');
    await store().openFile('ws', 'srcx.ts');
    await store().openFile('ws', 'src/deep/b.ts');
    store().setContent('ws', 'src/deep/b.ts', 'b edited');
    await store().renameEntry('ws', 'src', 'lib');
    expect(rec().openFiles.map((f) => f.rel)).toEqual(['lib/a.ts', 'srcx.ts', 'lib/deep/b.ts']);
    expect(rec().activeRel).toBe('lib/deep/b.ts');
    expect(tab('lib/deep/b.ts')).toMatchObject({ content: 'b edited', baseline: 'b' });
  });

  it('a save that fails for another reason than a change on disk keeps the text and says why', async () => {
    await openWorkspace({ 'readonly.txt': 'v1' });
    await store().openFile('ws', 'readonly.txt');
    store().setContent('ws', 'readonly.txt', 'v2');
    await store().save('ws');
    expect(tab('readonly.txt')).toMatchObject({ status: 'text', content: 'v2', baseline: 'v1', conflict: false, saveError: 'Permission denied (os error 13)' });
  });

  it('a save refused because the file changed marks the conflict; "mine" forces, "disk" reloads', async () => {
    await openWorkspace({ 'f.txt': 'v1' });
    await store().openFile('ws', 'f.txt');
    store().setContent('ws', 'f.txt', 'mine');
    disk.put('f.txt', 'theirs');
    await store().save('ws');
    expect(tab('f.txt').conflict).toBe(true);
    await store().save('ws');
    expect(disk.files.get('f.txt')!.content).toBe('theirs');
    await store().resolveConflict('ws', 'disk');
    expect(tab('f.txt')).toMatchObject({ content: 'theirs', conflict: false });
    store().setContent('ws', 'f.txt', 'mine again');
    disk.put('f.txt', 'theirs again');
    await store().save('ws');
    await store().resolveConflict('ws', 'mine');
    expect(disk.files.get('f.txt')!.content).toBe('mine again');
  });
});

describe('roots, watches and restore', () => {
  it('two workspaces on one folder share one watch, which ends with the last of them', async () => {
    await openWorkspace({}, 'one', '/w');
    await openWorkspace({}, 'two', '/w/');
    await store().setRoot('one', '/w');
    expect(disk.count('explorer_watch_start')).toBe(1);
    store().disposeWorkspace('one');
    expect(disk.count('explorer_watch_stop')).toBe(0);
    store().disposeWorkspace('two');
    expect(disk.count('explorer_watch_stop')).toBe(1);
  });

  it('a workspace without a folder has a record without tree, listing or watch', async () => {
    await store().setRoot('ws', '');
    expect(rec()).toMatchObject({ root: '', loading: false });
    expect(rec().tree).toBeUndefined();
    expect(disk.calls).toEqual([]);
  });

  it('restores the 200 shallowest of 250 expanded folders and closes the tabs of missing files', async () => {
    const expanded: string[] = [];
    for (let i = 0; i < 250; i++) {
      const rel = i % 2 ? `d${i}` : `p${i}/q`;
      disk.mkdir(rel);
      expanded.push(rel);
    }
    disk.put('a.txt', 'a');
    disk.put('c.txt', 'c');
    useExplorerStore.setState({
      restore: { ws: { root: '/w/', expanded, openRels: ['a.txt', 'b.txt', 'c.txt'], activeRel: 'b.txt', sidebarOpen: false, showHidden: true } },
    });
    const pending = store().setRoot('ws', '/w');
    // The tabs are there before anything is answered.
    expect(rec().openFiles.map((f) => f.status)).toEqual(['loading', 'loading', 'loading']);
    expect(rec()).toMatchObject({ activeRel: 'b.txt', sidebarOpen: false, showHidden: true });
    await pending;
    const listed = disk.calls.filter(([c, a]) => c === 'explorer_list_dir' && a.rel !== '').map(([, a]) => a.rel as string);
    expect(listed).toHaveLength(MAX_RESTORED_DIRS);
    expect(listed.slice(0, 125).every((r) => !r.includes('/'))).toBe(true);
    expect(rec().expanded.size).toBe(250);
    expect(rec().openFiles.map((f) => f.rel)).toEqual(['a.txt', 'c.txt']);
    expect(rec().activeRel).toBe('c.txt');
  });

  it('stores snapshots of pinned workspaces only', async () => {
    await openWorkspace({ 'a.txt': '' }, 'pinned', '/w');
    await openWorkspace({}, 'loose', '/v');
    usePinnedWorkspacesStore.setState({ pinned: [{ id: 'pinned' } as never] });
    await store().openFile('pinned', 'a.txt');
    const doc = JSON.parse(window.localStorage.getItem(EXPLORER_STORAGE_KEY)!);
    expect(doc.version).toBe(1);
    expect(Object.keys(doc.state.restore)).toEqual(['pinned']);
    expect(doc.state.restore.pinned).toEqual({ root: '/w', expanded: [], openRels: ['a.txt'], activeRel: 'a.txt', sidebarOpen: true, showHidden: false });
  });
});

describe('unsaved texts kept in the back end', () => {
  const keeps = (rel: string) => disk.calls.filter(([c, a]) => c === 'keep_unsaved_text' && a.rel === rel).map(([, a]) => a.content);

  it('keeps each dirty text as it reaches the store, the latest following the call on its way, and lets go once saved or closed', async () => {
    await openWorkspace({ 'a.md': 'a', 'b.md': 'b' });
    await store().openFile('ws', 'b.md');
    await store().openFile('ws', 'a.md');
    store().setContent('ws', 'a.md', 'a1');
    store().setContent('ws', 'a.md', 'a12');
    store().setContent('ws', 'a.md', 'a123');
    store().setContent('ws', 'b.md', 'b1');
    await unsavedSettled();
    // One call at a time per file: the text typed while it was on its way follows, the one in between is skipped.
    expect(keeps('a.md')).toEqual(['a1', 'a123']);
    expect(disk.kept.get('ws /w a.md')).toMatchObject({ content: 'a123', diskMtimeMs: disk.files.get('a.md')!.mtimeMs });

    await store().save('ws');
    store().closeFile('ws', 'b.md');
    await unsavedSettled();
    expect([...disk.kept.keys()]).toEqual([]);
  });

  it('counts its calls from the base the back end answers: a page started again after the clock stepped back still counts above the one before', async () => {
    const clock = vi.spyOn(Date, 'now').mockReturnValue(Date.UTC(2030, 0, 1));
    try {
      await openWorkspace({ 'a.md': 'a' });
      await store().openFile('ws', 'a.md');
      store().setContent('ws', 'a.md', 'first page');
      await unsavedSettled();
      // The page's process ends; the clock is set back a year before the next page starts.
      resetUnsavedKeeper();
      clock.mockReturnValue(Date.UTC(2029, 0, 1));
      useExplorerStore.setState({ byWorkspace: {} });
      await store().setRoot('ws', '/w');
      await store().openFile('ws', 'a.md');
      store().setContent('ws', 'a.md', 'second page');
      await unsavedSettled();
      expect(disk.kept.get('ws /w a.md')?.content).toBe('second page');
      await store().save('ws');
      await unsavedSettled();
      expect(disk.kept.size).toBe(0);
    } finally {
      clock.mockRestore();
    }
  });

  it('names an unsaved file once the edit its editor holds back is pushed and kept, from the back end\'s list of this window', async () => {
    await openWorkspace({ 'a.md': 'a', 'b.md': 'b' });
    await store().openFile('ws', 'a.md');
    await store().openFile('ws', 'b.md');
    // A key typed a moment ago, still in the editor's batch; another window's file in the back end.
    const stop = holdPendingEdits(() => store().setContent('ws', 'b.md', 'b typed'));
    disk.kept.set('other /w x.md', { content: 'x', diskMtimeMs: 1, owner: 'quorvale-2' });
    try {
      expect(await unsavedFilesNow(['ws', 'other'])).toEqual([{ wsId: 'ws', rel: 'b.md' }]);
      expect(disk.kept.get('ws /w b.md')?.content).toBe('b typed');
    } finally {
      stop();
    }
  });

  it.each([
    ['unchanged on disk: dirty over it', (d: FakeDisk) => d, { content: 'mine', baseline: 'disk', conflict: false, orphaned: false }],
    ['changed on disk since: a conflict', (d: FakeDisk) => d.put('n.md', 'changed'), { content: 'mine', baseline: 'changed', conflict: true, orphaned: false }],
    ['gone from disk: orphaned', (d: FakeDisk) => d.files.delete('n.md'), { content: 'mine', orphaned: true, conflict: false }],
  ])('brings a kept text back into its tab, still unsaved, %s', async (_name, change, expected) => {
    disk.put('n.md', 'disk');
    const kept = { wsId: 'ws', root: '/w', rel: 'n.md', content: 'mine', diskMtimeMs: disk.files.get('n.md')!.mtimeMs };
    change(disk);
    // The page started again before its workspace's grid was shown: the close would still name the file.
    store().bringBackUnsaved([kept]);
    expect(unsavedFiles(['ws'])).toEqual([{ wsId: 'ws', rel: 'n.md' }]);

    await store().setRoot('ws', '/w');
    expect(tab('n.md')).toMatchObject({ status: 'text', ...expected });
    expect(rec().activeRel).toBe('n.md');
    expect(unsavedFiles(['ws'])).toEqual([{ wsId: 'ws', rel: 'n.md' }]);
    await unsavedSettled();
    expect(disk.kept.get('ws /w n.md')?.content).toBe('mine');
  });

  it('sends a large text no sooner than its size allows, the latest one when it does', async () => {
    await openWorkspace({ 'big.txt': 'x' });
    await store().openFile('ws', 'big.txt');
    // The keeper's clock and timers are the test's: ten milliseconds for the text's length.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    try {
      const big = (c: string) => c.repeat(10 * KEEP_CHARS_PER_MS);
      for (const c of 'abcd') store().setContent('ws', 'big.txt', big(c));
      await vi.advanceTimersByTimeAsync(9);
      expect(keeps('big.txt')).toEqual([big('a')]);
      await vi.advanceTimersByTimeAsync(1);
      await unsavedSettled();
      expect(keeps('big.txt')).toEqual([big('a'), big('d')]);
      expect(disk.kept.get('ws /w big.txt')?.content).toBe(big('d'));
    } finally {
      vi.useRealTimers();
    }
  });

  it('marks a text the back end refuses to keep, until one it keeps or the file is saved', async () => {
    await openWorkspace({ 'a.md': 'a' });
    await store().openFile('ws', 'a.md');
    disk.keepLimit = 5;
    store().setContent('ws', 'a.md', 'a very long text');
    await unsavedSettled();
    expect(tab('a.md').notKept).toBe(true);
    expect(disk.kept.has('ws /w a.md')).toBe(false);
    store().setContent('ws', 'a.md', 'ab');
    await unsavedSettled();
    expect(tab('a.md').notKept).toBeUndefined();
    expect(disk.kept.get('ws /w a.md')?.content).toBe('ab');

    store().setContent('ws', 'a.md', 'a long one again');
    await unsavedSettled();
    expect(tab('a.md').notKept).toBe(true);
    await store().save('ws');
    await unsavedSettled();
    expect(tab('a.md')).toMatchObject({ content: 'a long one again', baseline: 'a long one again' });
    expect(tab('a.md').notKept).toBeUndefined();
  });

  it('opens the texts of a workspace that did not come back with the page in their folder, named at once', async () => {
    disk.put('n.md', 'disk');
    disk.put('src/m.ts', 'm');
    const mtime = disk.files.get('n.md')!.mtimeMs;
    // The page ended holding two workspaces; only the pinned one ("pin") came back with it.
    store().bringBackUnsaved([
      { wsId: 'gone', root: '/w', rel: 'n.md', content: 'mine', diskMtimeMs: mtime },
      { wsId: 'gone', root: '/w', rel: 'src/m.ts', content: 'm2', diskMtimeMs: disk.files.get('src/m.ts')!.mtimeMs },
      { wsId: 'pin', root: '/p', rel: 'p.md', content: 'p', diskMtimeMs: 1 },
    ]);
    expect(await store().unsavedElsewhere(['pin'])).toEqual([{ wsId: 'gone', root: '/w' }]);
    expect(unsavedFiles(['gone'])).toEqual([
      { wsId: 'gone', rel: 'n.md' },
      { wsId: 'gone', rel: 'src/m.ts' },
    ]);
    // Its grid sets the root: the tabs are there before the listing, so the Files cell stays.
    const shown = store().setRoot('gone', '/w');
    expect(rec('gone').openFiles.map((f) => f.rel)).toEqual(['n.md', 'src/m.ts']);
    await shown;
    expect(rec('gone').activeRel).toBe('n.md');
    expect(tab('n.md', 'gone')).toMatchObject({ status: 'text', content: 'mine', baseline: 'disk', conflict: false });
    expect(tab('src/m.ts', 'gone')).toMatchObject({ status: 'text', content: 'm2', baseline: 'm' });
    // A second look finds nothing more to open.
    expect(await store().unsavedElsewhere(['pin', 'gone'])).toEqual([]);
  });

  it('a workspace closed before its kept texts came back lets them go', async () => {
    store().bringBackUnsaved([{ wsId: 'ws', root: '/w', rel: 'x.md', content: 'x', diskMtimeMs: 1 }]);
    disk.kept.set('ws /w x.md', { content: 'x', diskMtimeMs: 1, owner: 'main' });
    store().disposeWorkspace('ws');
    await unsavedSettled();
    expect(disk.kept.size).toBe(0);
    expect(unsavedFiles(['ws'])).toEqual([]);
  });

  it('hands a workspace over with its open files, its texts passing to the new window untouched, and takes it back', async () => {
    await openWorkspace({ 'a.md': 'a', 'b.md': 'b' }, 'ws');
    await openWorkspace({ 'other.md': 'o' }, 'ws2', '/o');
    await store().openFile('ws', 'a.md');
    await store().openFile('ws', 'b.md');
    store().setContent('ws', 'a.md', 'IMPORTANT unsaved paragraph');
    await store().openFile('ws2', 'other.md');
    store().setContent('ws2', 'other.md', 'stays');

    const snap = await store().handOver('ws', 'quorvale-1');
    expect(snap).toMatchObject({ root: '/w', openRels: ['a.md', 'b.md'], activeRel: 'b.md' });
    expect(rec('ws')).toBeUndefined();
    await unsavedSettled();
    // The tabs left this window, but the text was not dropped: the new window takes it.
    expect(disk.kept.get('ws /w a.md')).toMatchObject({ content: 'IMPORTANT unsaved paragraph', owner: 'quorvale-1' });
    expect(disk.kept.get('ws2 /o other.md')?.owner).toBe('main');
    expect(disk.count('drop_unsaved_text')).toBe(0);

    await store().takeBack('ws', snap);
    await store().setRoot('ws', '/w');
    expect(rec('ws').openFiles.map((f) => f.rel)).toEqual(['a.md', 'b.md']);
    expect(tab('a.md')).toMatchObject({ content: 'IMPORTANT unsaved paragraph', baseline: 'a', conflict: false });
    expect(disk.kept.get('ws /w a.md')?.owner).toBe('main');
  });
});
