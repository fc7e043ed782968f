import { invoke, isDesktopHost } from '../bridge/core';
import { presetMap } from '../agents/presets';
import { createAppStore } from '../app/appStore';
import { usePinnedWorkspacesStore, type PinnedWorkspace } from '../app/pinnedWorkspaces';
import { provideShellServices, resetShellServices } from '../app/services';
import {
  consolidatePinnedStudioMedia,
  copyStudioMedia,
  deletePinnedStudioData,
  expandMediaPaths,
  installPinnedStudioSync,
  loadPinnedStudioSnapshot,
  relativizeMediaPaths,
  sanitizeForPersistence,
  savePinnedStudioSnapshot,
  STUDIO_SYNC_DELAY_MS,
} from './pinnedStudio';
import { settleStudioSaves } from './pinnedStudioQueue';
import { emptyStudioFields } from './types';

vi.mock('../bridge/core', async () => (await import('../app/testBridge')).bridgeMock());

const DIR = '/home/u/.local/share/app/studios/ws-1/media';

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}
let calls: Call[];
// Commands answered by the fake back end, possibly later; anything else answers null.
let handlers: Record<string, (args: Record<string, unknown>) => unknown>;
let copies: number;

const cmds = (name: string) => calls.filter((c) => c.cmd === name).map((c) => c.args);

function pinStudio(id: string): void {
  usePinnedWorkspacesStore.getState().pin({ id, name: id, color: '#fff', gridSize: 4, cells: [], workingDirectory: '', pinnedAt: 1, kind: 'studio' });
}

beforeEach(() => {
  localStorage.clear();
  resetShellServices();
  usePinnedWorkspacesStore.setState({ pinned: [] });
  vi.mocked(isDesktopHost).mockReturnValue(true);
  calls = [];
  copies = 0;
  handlers = {
    studio_media_dir_path: () => DIR,
    copy_studio_media: (a) => `${DIR}/copy-${++copies}.${String(a.sourcePath).split('.').pop()}`,
  };
  vi.mocked(invoke).mockReset();
  vi.mocked(invoke).mockImplementation((async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    const h = handlers[cmd];
    return h ? h(args) : null;
  }) as never);
});

afterEach(() => {
  vi.useRealTimers();
});

/** Lets the bridge calls that a timer started run to their end. */
async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

const media = (...srcs: string[]) => ({ studioMedia: srcs.map((src, i) => ({ id: `m${i}`, src })) });
const srcs = (snap: unknown) => (snap as { studioMedia: { src: string }[] }).studioMedia.map((m) => m.src);

describe('portable media paths', () => {
  it('stores media inside the folder relative to it and resolves them back; nothing else is touched', () => {
    const snap = {
      ...media(
        `${DIR}/a.png`,
        `${DIR.toUpperCase()}/B.png`,
        `${DIR.replace(/\//g, '\\')}\\sub\\c.png`,
        '/elsewhere/d.png',
        'C:\\elsewhere\\e.png',
        'media/already.png',
        'data:image/png;base64,AAAA',
        'https://example.com/f.png',
        'blob:abc',
      ),
      studioBrowsers: [{ id: 'b', url: `${DIR}/a.png` }],
    };
    const stored = relativizeMediaPaths(snap, `${DIR}/`);
    expect(srcs(stored)).toEqual([
      'media/a.png',
      'media/B.png',
      'media/sub/c.png',
      '/elsewhere/d.png',
      'C:\\elsewhere\\e.png',
      'media/already.png',
      'data:image/png;base64,AAAA',
      'https://example.com/f.png',
      'blob:abc',
    ]);
    expect(stored.studioBrowsers).toBe(snap.studioBrowsers);
    expect(srcs(expandMediaPaths(stored, '/new/place/media\\'))).toEqual([
      '/new/place/media/a.png',
      '/new/place/media/B.png',
      '/new/place/media/sub/c.png',
      '/elsewhere/d.png',
      'C:\\elsewhere\\e.png',
      '/new/place/media/already.png',
      'data:image/png;base64,AAAA',
      'https://example.com/f.png',
      'blob:abc',
    ]);
  });

  it('never resolves a stored path that climbs out of the media folder', () => {
    expect(srcs(expandMediaPaths(media('media/../x', 'media/a/../../etc/passwd', 'media/..'), DIR))).toEqual([
      'media/../x',
      'media/a/../../etc/passwd',
      'media/..',
    ]);
  });

  it('leaves session ids and detected labels out of what is stored, and the live records as they are', () => {
    const snap = {
      studioNodes: [{ id: 'n', sessionId: 's1', displayLabel: 'claude', conversationId: 'c1' }],
      studioGroups: [{ id: 'g', cells: [{ sessionId: 's2', displayLabel: 'x', preset: { id: 'p' } }] }],
      cells: [{ cellIndex: 0, displayLabel: 'kept' }],
    };
    const clean = sanitizeForPersistence(snap);
    expect(clean.studioNodes).toEqual([{ id: 'n', sessionId: null, conversationId: 'c1' }]);
    expect(clean.studioGroups).toEqual([{ id: 'g', cells: [{ sessionId: null, preset: { id: 'p' } }] }]);
    expect(clean.cells).toBe(snap.cells);
    expect(snap.studioNodes[0].sessionId).toBe('s1');
  });
});

describe('documents on disk', () => {
  it('saves compact JSON in portable form and loads it back resolved; unreadable documents load as null', async () => {
    pinStudio('ws-1');
    const box = { x: 1, y: 2, width: 300, height: 200, zIndex: 3 };
    await savePinnedStudioSnapshot('ws-1', {
      view: 'studio',
      studioMedia: [{ id: 'm0', src: `${DIR}/a.png`, name: 'a.png', mediaType: 'image', ...box }],
      studioNodes: [{ id: 'n', sessionId: 's', preset: presetMap.claude, ...box }],
      gone: undefined,
    });
    const [{ data }] = cmds('save_pinned_studio');
    expect(data).toBe(
      `{"view":"studio","studioMedia":[{"id":"m0","src":"media/a.png","name":"a.png","mediaType":"image","x":1,"y":2,"width":300,"height":200,"zIndex":3}],"studioNodes":[{"id":"n","sessionId":null,"preset":${JSON.stringify(presetMap.claude)},"x":1,"y":2,"width":300,"height":200,"zIndex":3}]}`,
    );

    handlers.load_pinned_studio = () => data;
    expect(await loadPinnedStudioSnapshot('ws-1')).toEqual({
      ...emptyStudioFields(),
      view: 'studio',
      studioMedia: [{ id: 'm0', src: `${DIR}/a.png`, name: 'a.png', mediaType: 'image', ...box }],
      studioNodes: [{ id: 'n', sessionId: null, preset: presetMap.claude, ...box }],
      studioNextZIndex: 4,
    });
    for (const text of [null, '', '{broken', '42', '[1]']) {
      handlers.load_pinned_studio = () => text;
      expect(await loadPinnedStudioSnapshot('ws-1')).toBeNull();
    }
    handlers.load_pinned_studio = () => {
      throw new Error('Permission denied (os error 13)');
    };
    await expect(loadPinnedStudioSnapshot('ws-1')).rejects.toThrow('os error 13');
  });

  it('cleans a damaged document on load instead of failing on it', async () => {
    const box = { x: 0, y: 0, width: 400, height: 300, zIndex: 2 };
    const doc = {
      studioNodes: 'x',
      studioGroups: [
        { id: 'g1', name: 7, cells: [{ preset: presetMap.codex, sessionId: 5 }, { preset: 'x' }], gridSize: 9, pinned: 'yes', ...box },
        { id: 'g2', cells: 'x', ...box },
        { id: 'g3', cells: [], ...box },
      ],
      studioNotes: [null, 3, { id: 'n1', text: 5, color: 'red', ...box }, { id: 'n2', x: 'a', y: 0, width: 1 }],
      studioMedia: [{ id: 'm1', src: 5, ...box }, { id: 'm2', src: 'https://x/p.png', mediaType: 'gif', ...box }],
      studioBrowsers: { id: 'b' },
      studioTaskLists: [{ id: 't1', items: [{ id: 'i1', text: 'a', done: 'no' }, 'i2'], ...box }],
      studioViewport: { x: 'a', y: 0, zoom: 1 },
      studioNextZIndex: 'x',
      studioWorkingDirectory: 42,
    };
    handlers.load_pinned_studio = () => JSON.stringify(doc);
    const loaded = await loadPinnedStudioSnapshot('ws-1');
    expect(loaded).toEqual({
      studioNodes: [],
      studioGroups: [{ id: 'g1', name: '', cells: [{ preset: presetMap.codex, sessionId: null }], gridSize: 1, ...box }],
      studioNotes: [{ id: 'n1', text: '', color: '#f1fa8c', ...box }],
      studioMedia: [{ id: 'm2', src: 'https://x/p.png', name: 'file', mediaType: 'image', ...box }],
      studioBrowsers: [],
      studioTaskLists: [{ id: 't1', title: '', items: [{ id: 'i1', text: 'a', done: false }], ...box }],
      studioViewport: { x: 0, y: 0, zoom: 1 },
      studioNextZIndex: 3,
      studioWorkingDirectory: null,
    });

    // Restored into the active studio, the cleaned fields draw: nothing throws on them.
    pinStudio('ws-1');
    provideShellServices({ studio: { loadPinnedStudioSnapshot } });
    const store = createAppStore();
    store.setState({ workspaces: [{ id: 'ws-1', name: 'S', color: '#fff', pinned: true }], activeWorkspaceId: 'ws-1' });
    handlers.load_pinned_studio = () => JSON.stringify({ studioNodes: 'x', studioViewport: [] });
    await store.getState().hydratePinnedStudios();
    expect(store.getState().view).toBe('studio');
    expect(store.getState().studioNodes).toEqual([]);
    expect(store.getState().studioViewport).toEqual({ x: 0, y: 0, zoom: 1 });
  });

  it('a save that comes after an unpin writes nothing, and a delete waits for the save before it', async () => {
    pinStudio('ws-1');
    let answerDir!: (dir: string) => void;
    handlers.studio_media_dir_path = () => new Promise<string>((r) => (answerDir = r));
    const first = savePinnedStudioSnapshot('ws-1', media());
    const second = savePinnedStudioSnapshot('ws-1', media());
    await vi.waitFor(() => expect(answerDir).toBeDefined());
    usePinnedWorkspacesStore.getState().unpin('ws-1');
    const removed = deletePinnedStudioData('ws-1');
    answerDir(DIR);
    await Promise.all([first, second, removed]);
    // The first save had begun and ends before the delete; the second finds the studio unpinned.
    expect(calls.map((c) => c.cmd)).toEqual(['studio_media_dir_path', 'save_pinned_studio', 'delete_pinned_studio']);
  });

  it('the window’s teardown waits for saves under way, up to its bound', async () => {
    pinStudio('ws-1');
    let finish!: () => void;
    handlers.save_pinned_studio = () => new Promise<void>((r) => (finish = r));
    const save = savePinnedStudioSnapshot('ws-1', media());
    let settled = false;
    void settleStudioSaves(60_000).then(() => (settled = true));
    await vi.waitFor(() => expect(finish).toBeDefined());
    expect(settled).toBe(false);
    finish();
    await save;
    await vi.waitFor(() => expect(settled).toBe(true));

    pinStudio('ws-stuck');
    handlers.save_pinned_studio = () => new Promise(() => {}); // never answers
    void savePinnedStudioSnapshot('ws-stuck', media());
    vi.useFakeTimers();
    const bounded = settleStudioSaves(2000);
    await vi.advanceTimersByTimeAsync(2000);
    await expect(bounded).resolves.toBeUndefined();
  });
});

describe('gathering media into the studio', () => {
  it('copies only local files outside the folder, one at a time, and keeps the source of a failed copy', async () => {
    pinStudio('ws-1');
    let running = 0;
    let most = 0;
    handlers.copy_studio_media = async (a) => {
      most = Math.max(most, ++running);
      await new Promise((r) => setTimeout(r, 1));
      running--;
      if (a.sourcePath === '/broken.png') throw new Error('source not a file: /broken.png');
      return `${DIR}/copy-${++copies}.png`;
    };
    const snap = { studioNotes: [{ id: 'n' }], ...media('/pics/a.png', `${DIR}/inside.png`, 'https://x/y.png', '/broken.png', '/pics/b.png') };
    const gathered = await consolidatePinnedStudioMedia('ws-1', snap);
    expect(srcs(gathered)).toEqual([`${DIR}/copy-1.png`, `${DIR}/inside.png`, 'https://x/y.png', '/broken.png', `${DIR}/copy-2.png`]);
    expect(cmds('copy_studio_media').map((a) => a.sourcePath)).toEqual(['/pics/a.png', '/broken.png', '/pics/b.png']);
    expect(most).toBe(1);
    expect(gathered.studioNotes).toBe(snap.studioNotes);
    // Nothing to gather: not even the folder is asked for.
    calls = [];
    await consolidatePinnedStudioMedia('ws-1', media());
    expect(calls).toEqual([]);
  });

  it('copies nothing into a studio that is no longer pinned', async () => {
    await expect(copyStudioMedia('ws-1', '/pics/a.png')).rejects.toThrow();
    expect(cmds('copy_studio_media')).toEqual([]);
  });
});

describe('saving while a pinned studio is shown', () => {
  function studioStore() {
    const store = createAppStore();
    const id = store.getState().activeWorkspaceId;
    store.setState({ view: 'studio', workspaces: store.getState().workspaces.map((w) => ({ ...w, pinned: true })) });
    pinStudio(id);
    const stop = installPinnedStudioSync(store);
    return { store, id, stop };
  }

  it('writes a burst of changes once, 500 ms after the last, and nothing for the next z-index alone', async () => {
    vi.useFakeTimers();
    const { store, stop } = studioStore();
    for (let i = 0; i < 10; i++) {
      if (i > 0) await vi.advanceTimersByTimeAsync(40);
      store.setState({ studioViewport: { x: i, y: 0, zoom: 1 } });
    }
    await vi.advanceTimersByTimeAsync(STUDIO_SYNC_DELAY_MS - 1);
    expect(cmds('save_pinned_studio')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(cmds('save_pinned_studio')).toHaveLength(1);
    expect(JSON.parse(String(cmds('save_pinned_studio')[0].data)).studioViewport).toEqual({ x: 9, y: 0, zoom: 1 });

    store.setState({ studioNextZIndex: 7 });
    await vi.advanceTimersByTimeAsync(STUDIO_SYNC_DELAY_MS * 2);
    await flush();
    expect(cmds('save_pinned_studio')).toHaveLength(1);
    stop();
  });

  const note = (id: string) => ({ id, x: 0, y: 0, width: 100, height: 80, text: id, color: '#ffd', zIndex: 1 });

  it('saves nothing while the settings page shows, nor for a studio that is not pinned', async () => {
    vi.useFakeTimers();
    const { store, id, stop } = studioStore();
    store.setState({ studioNotes: [note('a')] });
    store.setState({ view: 'settings', previousView: 'studio' });
    await vi.advanceTimersByTimeAsync(STUDIO_SYNC_DELAY_MS * 2);
    store.setState({ studioNotes: [note('b')] });
    await vi.advanceTimersByTimeAsync(STUDIO_SYNC_DELAY_MS * 2);
    store.setState({ view: 'studio' });
    usePinnedWorkspacesStore.getState().unpin(id);
    store.setState({ studioNotes: [note('c')] });
    await vi.advanceTimersByTimeAsync(STUDIO_SYNC_DELAY_MS * 2);
    await flush();
    expect(calls).toEqual([]);
    stop();
  });
});

describe('pins shared between windows', () => {
  const pin = (id: string, name = id): PinnedWorkspace => ({ id, name, color: '#fff', gridSize: 4, cells: [], workingDirectory: '', pinnedAt: 1, kind: 'grid' });

  it('two windows keep each other’s pins, unpins and renames', async () => {
    const { createPinnedWorkspacesStore, PINNED_WORKSPACES_KEY } = await import('../app/pinnedWorkspaces');
    localStorage.setItem(PINNED_WORKSPACES_KEY, JSON.stringify({ state: { pinned: [pin('shared'), pin('gone')] }, version: 0 }));
    const a = createPinnedWorkspacesStore();
    const b = createPinnedWorkspacesStore();
    const stored = () => (JSON.parse(localStorage.getItem(PINNED_WORKSPACES_KEY)!).state.pinned as PinnedWorkspace[]).map((p) => `${p.id}:${p.name}`);

    a.getState().pin(pin('from-a'));
    b.getState().pin(pin('from-b'));
    expect(stored()).toEqual(['shared:shared', 'gone:gone', 'from-a:from-a', 'from-b:from-b']);
    a.getState().unpin('gone');
    b.getState().updatePin('shared', { name: 'renamed in b' });
    expect(stored()).toEqual(['shared:renamed in b', 'from-a:from-a', 'from-b:from-b']);
    // A later write of window a keeps b's rename and pin; its own list is not changed by them.
    a.getState().updatePin('from-a', { name: 'renamed in a' });
    expect(stored()).toEqual(['shared:renamed in b', 'from-a:renamed in a', 'from-b:from-b']);
    expect(a.getState().pinned.map((p) => p.id)).toEqual(['shared', 'from-a']);
    b.getState().unpin('shared');
    expect(stored()).toEqual(['from-a:renamed in a', 'from-b:from-b']);
  });
});
