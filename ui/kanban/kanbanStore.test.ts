import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, invokeKeepalive } from '../bridge/core';
import { useSettingsStore } from '../app/settingsStore';
import { boardPath, boardText, parseBoard, shortId, type KanbanCard } from './board';
import { flushKanbanBoards, resetKanbanModule, useKanbanStore, WRITE_DELAY_MS } from './kanbanStore';

vi.mock('../bridge/core', () => {
  const invoke = vi.fn();
  return {
    invoke,
    invokeKeepalive: vi.fn((cmd: string, args: unknown) => invoke(cmd, args)),
    isDesktopHost: () => true,
    listen: vi.fn(async () => () => {}),
    convertFileSrc: (p: string) => p,
  };
});

// Files by path behind read_text_file and write_project_file.
let files: Map<string, string>;
let writes: [string, string][];
let failWrite: string | null;
let unreadable: Set<string>;

beforeEach(() => {
  vi.useFakeTimers();
  files = new Map();
  writes = [];
  failWrite = null;
  unreadable = new Set();
  resetKanbanModule();
  useKanbanStore.setState({ boards: {}, loaded: {}, saveErrors: {}, readErrors: {} });
  useSettingsStore.setState({ kanbanGitignore: false });
  vi.mocked(invoke).mockImplementation(async (cmd: string, a?: Record<string, unknown>) => {
    const path = a?.path as string;
    if (cmd === 'read_text_file') {
      if (unreadable.has(path)) throw new Error('/w/kanban.json is not a regular file');
      return files.get(path) ?? null;
    }
    if (cmd === 'write_project_file') {
      if (failWrite) throw new Error(failWrite);
      writes.push([path, a?.content as string]);
      files.set(path, a?.content as string);
      return null;
    }
    throw new Error(`unexpected ${cmd}`);
  });
});
afterEach(() => {
  vi.useRealTimers();
});

const store = () => useKanbanStore.getState();
const card = (id: string, status = 'backlog', extra: Partial<KanbanCard> = {}): KanbanCard => ({ id, title: id, description: '', priority: 'medium', status, ...extra });
const settle = async (ms = WRITE_DELAY_MS) => {
  await vi.advanceTimersByTimeAsync(ms);
};
const written = () => JSON.parse(files.get('/w/kanban.json')!);

describe('the file format', () => {
  it('writes only the keys that carry something, in file order, with 2-space indentation and no final line break', () => {
    const cards = [card('a'), card('b', 'done', { description: 'd', priority: 'urgent' })];
    const text = boardText(cards);
    expect(text).toBe(JSON.stringify({ version: 1, cards: [{ id: 'a', title: 'a', status: 'backlog' }, { id: 'b', title: 'b', description: 'd', status: 'done', priority: 'urgent' }] }, null, 2));
    expect(text.endsWith('\n')).toBe(false);
  });

  it.each([
    ['duplicate ids: the first wins', { cards: [card('a', 'done'), card('a', 'review')] }, [card('a', 'done')]],
    ['numeric and empty ids are dropped', { cards: [{ id: 7, title: 'x' }, { id: '', title: 'y' }, card('k')] }, [card('k')]],
    ['an unknown priority reads as medium', { cards: [{ id: 'p', title: 'p', status: 'done', priority: 'critical' }] }, [card('p', 'done')]],
    ['a missing status reads as empty, other keys are left behind', { version: 9, extra: 1, cards: [{ id: 'q', title: 'q', createdAt: 5 }] }, [card('q', '')]],
  ])('%s', (_name, doc, expected) => {
    expect(parseBoard(JSON.stringify(doc))).toEqual({ kind: 'cards', cards: expected });
  });

  it('tells a file it cannot take cards from apart from a missing or empty one', () => {
    expect(parseBoard('')).toEqual({ kind: 'none' });
    expect(parseBoard('{"cards": [').kind).toBe('unreadable');
    expect(parseBoard('{"tasks": []}').kind).toBe('unreadable');
    expect(parseBoard('[]').kind).toBe('unreadable');
  });

  it('joins the folder and the file name with "/", trailing separators removed', () => {
    expect(boardPath('/home/u/app')).toBe('/home/u/app/kanban.json');
    expect(boardPath('/home/u/app//')).toBe('/home/u/app/kanban.json');
    expect(boardPath('/home/u/a\\b')).toBe('/home/u/a\\b/kanban.json');
  });

  it('draws ids from unbiased bytes and falls back to a UUID after 100 collisions', () => {
    // 252..255 are skipped; 0 → "a", 35 → "9", 36 → "a".
    const bytes = [252, 0, 255, 35, 36, 1, 2, 253, 3];
    let at = 0;
    const random = (n: number) => Uint8Array.from({ length: n }, () => bytes[at++ % bytes.length]);
    expect(shortId(new Set(), random)).toBe('a9abcd');
    const always = () => Uint8Array.from([0, 0, 0, 0, 0, 0]);
    expect(shortId(new Set(['aaaaaa']), always, () => 'ABCDEF01-2345-4678-9ABC-DEF012345678')).toBe('abcdef01-2345-4678-9abc-def012345678');
    expect(shortId(new Set())).toMatch(/^[a-z0-9]{6}$/);
  });
});

describe('the store', () => {
  it('shows an unknown status in Backlog and writes it back as "backlog" 400 ms after loading', async () => {
    files.set('/w/kanban.json', JSON.stringify({ version: 1, cards: [{ id: 'x', title: 'X', status: 'doing', createdAt: 1 }] }));
    await store().loadBoard('/w');
    expect(store().boards['/w']).toEqual([card('x', 'backlog', { title: 'X' })]);
    await settle(WRITE_DELAY_MS - 1);
    expect(writes).toEqual([]);
    await settle(1);
    expect(files.get('/w/kanban.json')).toBe(boardText([card('x', 'backlog', { title: 'X' })]));
  });

  it('writes a burst of changes once, holding all of them; a new plain card has three keys', async () => {
    await store().loadBoard('/w');
    const id = store().addCard('/w', 'backlog', { title: '  Write docs ', description: '' })!;
    store().updateCard('/w', id, { title: 'Write the docs' });
    await settle();
    expect(writes.length).toBe(1);
    expect(written()).toEqual({ version: 1, cards: [{ id, title: 'Write the docs', status: 'backlog' }] });
  });

  it('moves a card before another, or to the end; an unknown id changes nothing', async () => {
    files.set('/w/kanban.json', boardText([card('a'), card('b'), card('c', 'done')]));
    await store().loadBoard('/w');
    store().moveCard('/w', 'c', 'backlog', 'a');
    expect(store().boards['/w'].map((c) => c.id + c.status)).toEqual(['cbacklog', 'abacklog', 'bbacklog']);
    store().moveCard('/w', 'a', 'review', 'nope');
    expect(store().boards['/w'].map((c) => c.id)).toEqual(['c', 'b', 'a']);
    store().moveCard('/w', 'zz', 'done', null);
    store().deleteCard('/w', 'b');
    await settle();
    expect(written().cards.map((c: KanbanCard) => c.id)).toEqual(['c', 'a']);
  });

  it('keeps memory while a write is pending and takes outside changes after it', async () => {
    await store().loadBoard('/w');
    store().addCard('/w', 'backlog', { title: 'mine' });
    files.set('/w/kanban.json', boardText([card('other')]));
    await store().refreshBoard('/w');
    expect(store().boards['/w'].map((c) => c.title)).toEqual(['mine']);
    await settle();
    files.set('/w/kanban.json', boardText([card('other', 'done')]));
    await store().refreshBoard('/w');
    expect(store().boards['/w']).toEqual([card('other', 'done')]);
    // A file deleted outside keeps the board; the next change writes it back.
    files.delete('/w/kanban.json');
    await store().refreshBoard('/w');
    expect(store().boards['/w'].length).toBe(1);
  });

  it('never writes over a file it could not read; the board takes changes again once the file reads', async () => {
    files.set('/w/kanban.json', '{"cards": [ {"id": "half');
    await store().loadBoard('/w');
    expect(store().readErrors['/w']).toMatch(/not valid JSON/);
    expect(store().addCard('/w', 'backlog', { title: 'lost?' })).toBeNull();
    store().reconcileColumns('/w');
    await settle();
    expect(writes).toEqual([]);

    files.set('/w/kanban.json', boardText([card('k', 'odd')]));
    await store().refreshBoard('/w');
    expect(store().readErrors['/w']).toBeNull();
    expect(store().boards['/w']).toEqual([card('k', 'backlog')]);

    // A read refused by the back end (not a regular file) counts the same.
    unreadable.add('/w/kanban.json');
    await settle();
    await store().refreshBoard('/w');
    expect(store().readErrors['/w']).toMatch(/not a regular file/);
    expect(store().boards['/w']).toEqual([card('k', 'backlog')]);
  });

  it('reports a failed write and clears it with the next good one', async () => {
    await store().loadBoard('/w');
    failWrite = "Path traversal denied: path must not contain '..'";
    store().addCard('/w', 'backlog', { title: 'a' });
    await settle();
    expect(store().saveErrors['/w']).toBe(failWrite);
    failWrite = null;
    store().addCard('/w', 'backlog', { title: 'b' });
    await settle();
    expect(store().saveErrors['/w']).toBeNull();
    expect(written().cards.length).toBe(2);
  });

  it('flushes pending boards at once, outliving a page that goes away, and keeps a folderless board in memory', async () => {
    await store().loadBoard('/w');
    store().addCard('/w', 'done', { title: 'last' });
    store().addCard('', 'done', { title: 'nowhere' });
    vi.mocked(invokeKeepalive).mockClear();
    await flushKanbanBoards(true);
    expect(writes.map(([p]) => p)).toEqual(['/w/kanban.json']);
    expect(vi.mocked(invokeKeepalive).mock.calls.map(([cmd]) => cmd)).toEqual(['write_project_file']);
    expect(store().boards[''].length).toBe(1);
    await settle();
    expect(writes.length).toBe(1);
  });

  it.each([
    ['/kanban.json covers the board', 'node_modules\n  /kanban.json \r\n', null],
    ['a line is appended after a missing line break', 'build', 'build\nkanban.json\n'],
    ['a missing file is created', undefined, 'kanban.json\n'],
  ])('.gitignore: %s', async (_name, before, after) => {
    useSettingsStore.setState({ kanbanGitignore: true });
    if (before !== undefined) files.set('/w/.gitignore', before);
    await store().loadBoard('/w');
    store().addCard('/w', 'backlog', { title: 'a' });
    store().addCard('/w', 'backlog', { title: 'b' });
    await settle();
    await settle();
    expect(files.get('/w/.gitignore')).toBe(after ?? before);
    expect(writes.filter(([p]) => p === '/w/.gitignore').length).toBe(after === null ? 0 : 1);
  });
});
