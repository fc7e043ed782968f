import { invoke, isDesktopHost } from '../bridge/core';
import { createConversationRegistry, makeKey, type ConversationEntry } from './conversationRegistry';
import { validateConversation } from './resumeChoice';

vi.mock('../bridge/core', () => ({
  invoke: vi.fn(),
  isDesktopHost: vi.fn(() => true),
}));

const invokeMock = vi.mocked(invoke);

// The back end over one fake registry file, and a scan that answers what `disk` holds.
let file: string | null;
let saves: string[];
let failSave: boolean;
let disk: Record<string, string[]> | 'fail';
let scans: { agentId: string; workingDirectory: string }[];
let holdSave: (() => void) | null;

beforeEach(() => {
  file = null;
  saves = [];
  failSave = false;
  disk = {};
  scans = [];
  holdSave = null;
  vi.mocked(isDesktopHost).mockReturnValue(true);
  invokeMock.mockReset();
  invokeMock.mockImplementation((async (cmd: string, args: Record<string, unknown> = {}) => {
    switch (cmd) {
      case 'load_conversation_registry':
        return file;
      case 'save_conversation_registry':
        if (holdSave === null && failSave) throw 'disk full';
        if (holdSave !== null) await new Promise<void>((r) => (holdSave = r));
        saves.push(String(args.data));
        file = String(args.data);
        return null;
      case 'scan_agent_conversations': {
        scans.push(args as never);
        if (disk === 'fail') throw 'scan failed';
        return (disk[String(args.agentId)] ?? []).map((id) => ({ conversation_id: id, project_path: '/x', last_modified: 0 }));
      }
    }
    throw new Error(`unexpected ${cmd}`);
  }) as never);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const entry = (workspaceId: string, cellIndex: number, conversationId: string, detectedAt = 1, presetId = 'claude'): ConversationEntry => ({
  conversationId,
  presetId,
  workspaceId,
  cellIndex,
  workingDirectory: '/w',
  detectedAt,
  source: 'regex',
});
const ids = (list: { conversationId: string }[]) => list.map((e) => e.conversationId);
const saved = () => ids(JSON.parse(file ?? '[]'));

describe('registry', () => {
  it('keys by workspace, cell and preset', () => {
    expect(makeKey('ws-1', 0, 'claude')).toBe('ws-1:0:claude');
  });

  it('writes a burst of registrations once, 500 ms after the last, with the later entry', async () => {
    vi.useFakeTimers();
    const r = createConversationRegistry();
    r.register(entry('ws', 0, 'first'));
    await vi.advanceTimersByTimeAsync(300);
    r.register(entry('ws', 0, 'second'));
    await vi.advanceTimersByTimeAsync(499);
    expect(saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves).toEqual([JSON.stringify([entry('ws', 0, 'second')])]);
    expect(r.isDirty()).toBe(false);
  });

  // What the file holds, and the ids the registry then has (it held "mine" before).
  describe.each<[string, string | null, string[], boolean]>([
    ['no file', null, ['mine'], false],
    ['an empty file', '', ['mine'], false],
    ['a list, the later of two equal keys in the earlier place', JSON.stringify([entry('a', 0, 'x'), entry('b', 0, 'y'), entry('a', 0, 'z')]), ['z', 'y'], false],
    ['an object', '{"a":1}', [], true],
    ['a number', '42', [], true],
    ['a boolean', 'true', [], true],
    ['null', 'null', [], true],
    ['text that is not JSON', '[{"conv', ['mine'], true],
  ])('load of %s', (_name, text, expected, warns) => {
    it(`gives ${JSON.stringify(expected)}`, async () => {
      const r = createConversationRegistry();
      r.register(entry('m', 0, 'mine'));
      file = text;
      await r.load();
      expect(ids(r.entries())).toEqual(expected);
      expect(vi.mocked(console.warn).mock.calls.some((c) => c[0] === '[conversation-registry] Failed to load:')).toBe(warns);
    });
  });

  it('a failed save keeps the dirty mark, and the next save writes everything', async () => {
    const r = createConversationRegistry();
    r.register(entry('ws', 0, 'a'));
    failSave = true;
    await r.saveNow();
    expect(r.isDirty()).toBe(true);
    expect(console.warn).toHaveBeenCalledWith('[conversation-registry] Failed to save:', 'disk full');
    failSave = false;
    await r.saveNow();
    expect(saved()).toEqual(['a']);
    expect(r.isDirty()).toBe(false);
  });

  it('saves one at a time; a change during a save leads to exactly one more', async () => {
    const r = createConversationRegistry();
    r.register(entry('ws', 0, 'a'));
    holdSave = () => {};
    const first = r.saveNow();
    await vi.waitFor(() => expect(holdSave).not.toBeNull());
    await new Promise((res) => setTimeout(res, 0));
    r.register(entry('ws', 1, 'b'));
    const second = r.saveNow();
    const third = r.saveNow();
    expect(saves).toEqual([]);
    const release = holdSave!;
    holdSave = null;
    release();
    await Promise.all([first, second, third]);
    expect(saves.map((s) => ids(JSON.parse(s)))).toEqual([['a'], ['a', 'b']]);
    expect(r.isDirty()).toBe(false);
  });

  it('two windows over one file keep each other\'s entries; what one removed stays removed', async () => {
    const one = createConversationRegistry();
    const two = createConversationRegistry();
    one.register(entry('ws-1', 0, 'one-a'));
    one.register(entry('ws-gone', 0, 'old'));
    await one.saveNow();
    two.register(entry('ws-2', 0, 'two-a'));
    await two.saveNow();
    expect(saved()).toEqual(['two-a', 'one-a', 'old']);
    one.removeEntriesForWorkspace('ws-gone');
    one.register(entry('ws-1', 1, 'one-b'));
    await one.saveNow();
    expect(saved()).toEqual(['one-a', 'one-b', 'two-a']);
    two.pruneStaleEntries(new Set(['ws-2']));
    await two.saveNow();
    expect(saved().sort()).toEqual(['one-a', 'one-b', 'two-a']);
  });

  it('lists a workspace\'s entries of one preset newest first, equal times in map order', () => {
    const r = createConversationRegistry();
    r.register(entry('ws', 0, 'a', 5));
    r.register(entry('ws', 1, 'b', 9));
    r.register(entry('ws', 2, 'c', 5));
    r.register(entry('ws', 3, 'd', 9, 'codex'));
    r.register(entry('other', 0, 'e', 99));
    expect(ids(r.lookupByWorkspaceAndAgent('ws', 'claude'))).toEqual(['b', 'a', 'c']);
    expect(r.lookup('ws', 3, 'codex')?.conversationId).toBe('d');
    expect(r.lookup('ws', 3, 'claude')).toBeNull();
  });

  it('stores and loads nothing outside the desktop host', async () => {
    vi.mocked(isDesktopHost).mockReturnValue(false);
    const r = createConversationRegistry();
    r.register(entry('ws', 0, 'a'));
    await r.load();
    await r.saveNow();
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

describe('validateConversation', () => {
  const A = 'aaaaaaaa-0000-4000-8000-000000000001';
  const B = 'bbbbbbbb-0000-4000-8000-000000000002';

  it('the cell\'s own id beats the registry while it is on disk and unclaimed', async () => {
    const r = createConversationRegistry();
    r.register(entry('ws', 0, B));
    disk = { claude: [B, A] };
    expect(await validateConversation('claude', A, 'ws', 0, '/w', new Set(), r)).toEqual({ valid: true, conversationId: A, source: 'cached' });
    expect(scans).toEqual([{ agentId: 'claude', workingDirectory: '/w' }]);
  });

  it('two cells of one launch never get the same conversation', async () => {
    const r = createConversationRegistry();
    disk = { claude: [B, A] };
    const claimed = new Set<string>();
    const first = await validateConversation('claude', A, 'ws', 0, '/w', claimed, r);
    claimed.add(first.conversationId!);
    // The registry's entry for cell 0 (from an earlier detection) is claimed; the scan gives B.
    r.register(entry('ws', 0, A));
    const second = await validateConversation('claude', null, 'ws', 1, '/w', claimed, r);
    expect([first.conversationId, second.conversationId, second.source]).toEqual([A, B, 'filesystem']);
    expect(r.lookup('ws', 1, 'claude')).toMatchObject({ conversationId: B, source: 'filesystem', cellIndex: 1, workingDirectory: '/w' });
  });

  // Preset, stored id, folder, what the disk holds: the answer.
  describe.each<[string, string, string | null, string, typeof disk, Partial<Awaited<ReturnType<typeof validateConversation>>>]>([
    ['a failed scan uses the stored id', 'claude', A, '/w', 'fail', { valid: true, conversationId: A, source: 'cached' }],
    ['no folder: no scan, the stored id', 'gemini', A, '', {}, { valid: true, conversationId: A, source: 'cached' }],
    ['an empty scan starts fresh', 'claude', A, '/w', { claude: [] }, { valid: false, conversationId: null, source: 'none' }],
    ['codex without a folder takes the newest of any folder', 'codex', null, '.', { codex: [B, A] }, { valid: true, conversationId: B, source: 'filesystem' }],
    ['a preset that cannot resume', 'aider', A, '/w', { aider: [A] }, { valid: false, conversationId: null, source: 'none', reason: 'no-resume-support' }],
    ['an id that is not plain is never chosen', 'claude', 'x; rm -rf ~', '/w', { claude: ['$(reboot)', 'x; rm -rf ~', A] }, { valid: true, conversationId: A, source: 'filesystem' }],
  ])('%s', (_name, preset, stored, folder, onDisk, expected) => {
    it('answers as listed', async () => {
      disk = onDisk;
      const answer = await validateConversation(preset, stored, 'ws', 0, folder, new Set(), createConversationRegistry());
      expect(answer).toEqual(expected);
      if (preset === 'aider' || folder === '') expect(scans).toEqual([]);
    });
  });
});
