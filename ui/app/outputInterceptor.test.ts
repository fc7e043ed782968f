import { presetMap } from '../agents/presets';
import { expectResume } from '../agents/conversationDetection';
import { attentionTailBuffer, dispatchPtyOutput, isBracketedPaste, resetPtyBridgeForTests, setPtyInterceptor } from '../terminal/ptyBridge';
import { useAppStore, type GridCell, type WorkspaceSnapshot } from './appStore';
import { installOutputInterceptor, verifyReceived } from './outputInterceptor';
import { PRESET_CACHE_DELAY_MS, rebuildSessionPresetCache, resolveSessionPresetId, retrackSessionPresetsForTests } from './sessionPresets';

vi.mock('../bridge/core', () => ({
  invoke: vi.fn(() => Promise.resolve(null)),
  listen: vi.fn(async () => () => {}),
  isDesktopHost: vi.fn(() => true),
  currentWindowLabel: vi.fn(() => 'main'),
}));

const A = '0123abcd-0123-4567-89ab-0123456789ab';
const cell = (cellIndex: number, preset = 'claude', conversationId?: string): GridCell => ({
  cellIndex,
  preset: presetMap[preset],
  ...(conversationId ? { conversationId } : {}),
});
const snapshot = (sessions: Record<number, string>, cells: GridCell[]): WorkspaceSnapshot => ({
  view: 'grid',
  previousView: 'launch',
  gridSize: 4,
  cells,
  workingDirectory: '/tmp/p',
  sessions,
});

let remove: () => void;
const flush = () => new Promise<void>((r) => setTimeout(r, 0));
const feed = async (sessionId: string, data: string) => {
  dispatchPtyOutput({ sessionId, data });
  await flush();
};

// Where a studio item stands plays no part here.
const AT = { x: 0, y: 0, width: 1, height: 1, zIndex: 0 };

beforeEach(() => {
  resetPtyBridgeForTests();
  useAppStore.setState({
    activeWorkspaceId: 'ws-a',
    sessions: { 0: 'act-1' },
    cells: [cell(0, 'claude')],
    studioNodes: [{ id: 'n1', sessionId: 'studio-1', preset: presetMap.codex, ...AT }],
    studioGroups: [],
    workspaceSnapshots: { 'ws-b': snapshot({ 0: 'bg-1', 1: 'bg-2' }, [cell(0, 'terminal'), cell(1, 'claude')]) },
    attentionWorkspaces: new Set(),
    restoreStatus: {},
  });
  rebuildSessionPresetCache();
  retrackSessionPresetsForTests();
  remove = installOutputInterceptor();
});

afterEach(() => {
  remove();
  vi.useRealTimers();
});

const pieces = (n: number, at: Record<number, string>) => Array.from({ length: n }, (_, i) => at[i + 1] ?? `line ${i + 1}\r\n`);

// Which pieces of a session carry which text, and whether ws-b ends up marked.
describe.each<[string, string, string[], boolean]>([
  ['a choice in the 3rd piece is never examined', 'bg-1', pieces(4, { 3: 'Continue? [y/n]' }), false],
  ['a choice in the 5th piece', 'bg-1', pieces(5, { 5: 'Overwrite file (y/n)' }), true],
  ['a choice in the 10th piece', 'bg-2', pieces(10, { 10: '❯ Yes, allow once' }), true],
  ['split between the 5th and the 10th, found through the tail', 'bg-1', pieces(10, { 5: 'Apply changes [y', 10: '/n] ' }), true],
  ['split between the 9th and the 10th, not found', 'bg-1', pieces(10, { 9: 'Apply changes [y', 10: '/n] ' }), false],
  ['escape sequences inside the choice are stripped', 'bg-1', pieces(5, { 5: 'Proceed\x1b[1m ?\x1b[0m' }), true],
  ['a session of the active grid never marks', 'act-1', pieces(10, { 5: '[y/n]', 10: '[y/n]' }), false],
  ['a studio session marks nothing', 'studio-1', pieces(5, { 5: '[y/n]' }), false],
])('attention: %s', (_name, sessionId, texts, marked) => {
  it(marked ? 'marks the workspace' : 'marks nothing', async () => {
    for (const t of texts) await feed(sessionId, t);
    expect([...useAppStore.getState().attentionWorkspaces]).toEqual(marked ? ['ws-b'] : []);
  });
});

it('a workspace that already has the mark is not set again', async () => {
  const set = vi.fn();
  useAppStore.setState({ attentionWorkspaces: new Set(['ws-b']), setWorkspaceAttention: set });
  for (const t of pieces(5, { 5: '[y/n]' })) await feed('bg-1', t);
  expect(set).not.toHaveBeenCalled();
});

it('knows the paste mode before the views get the piece, and the analysis runs after them', async () => {
  const seen: string[] = [];
  const { registerPtyOutput } = await import('../terminal/ptyBridge');
  await registerPtyOutput('act-1', () => seen.push(`view:${isBracketedPaste('act-1')}:${useAppStore.getState().cells[0].conversationId ?? '-'}`));
  dispatchPtyOutput({ sessionId: 'act-1', data: `\x1b[?2004hSession: ${A}` });
  await flush();
  expect(seen).toEqual(['view:true:-']);
  expect(useAppStore.getState().cells[0].conversationId).toBe(A);
});

it('reports a detected id once per installation and keeps errors inside the interceptor', async () => {
  const setId = vi.fn(() => {
    throw new Error('boom');
  });
  useAppStore.setState({ setCellConversationId: setId });
  await feed('bg-2', `Session: ${A}`);
  await feed('bg-2', `x\r\nSession: ${A.replace('0123abcd', '99999999')}`);
  expect(setId).toHaveBeenCalledTimes(1);
  // A session with no known preset is not fed to detection.
  await feed('unknown', `Session: ${A}`);
  expect(setId).toHaveBeenCalledTimes(1);
});

it('turns the verification into the restore status', async () => {
  vi.useFakeTimers();
  useAppStore.setState({ cells: [cell(0, 'claude', A), cell(1, 'claude', A)], sessions: { 0: 'act-1', 1: 'act-2' } });
  expectResume('act-1', A);
  expectResume('act-2', A);
  dispatchPtyOutput({ sessionId: 'act-1', data: 'Resumed the conversation' });
  dispatchPtyOutput({ sessionId: 'act-2', data: `$ claude --resume ${A}\r\nbash: claude: command not found\r\n` });
  await vi.advanceTimersByTimeAsync(0);
  const s = useAppStore.getState();
  expect(s.restoreStatus).toEqual({ 'act-1': 'restored', 'act-2': 'failed' });
  expect(s.cells.map((c) => c.conversationId)).toEqual([A, undefined]);
  await vi.advanceTimersByTimeAsync(5000);
  expect(useAppStore.getState().restoreStatus).toEqual({ 'act-2': 'failed' });
});

it('judges the output a session showed before its resume was expected', async () => {
  useAppStore.setState({ cells: [cell(0, 'claude', A)], sessions: { 0: 'act-1' } });
  // On a busy machine the shell answers before the page has learnt the session's id.
  await feed('act-1', `$ claude --resume ${A}\r\n`);
  await feed('act-1', 'bash: claude: command not found\r\n$ ');
  expect(useAppStore.getState().restoreStatus).toEqual({});
  expectResume('act-1', A);
  verifyReceived('act-1');
  expect(useAppStore.getState().restoreStatus).toEqual({ 'act-1': 'failed' });
  expect(useAppStore.getState().cells[0].conversationId).toBeUndefined();
  // Later pieces are not judged again.
  await feed('act-1', 'Resumed the conversation');
  expect(useAppStore.getState().restoreStatus).toEqual({ 'act-1': 'failed' });
});

it('removal uninstalls the interceptor and drops the analysis state', async () => {
  for (const t of pieces(9, {})) await feed('bg-1', t);
  expect(attentionTailBuffer.has('bg-1')).toBe(true);
  remove();
  remove = () => setPtyInterceptor(null);
  expect(attentionTailBuffer.size).toBe(0);
  await feed('bg-1', '[y/n]');
  expect(useAppStore.getState().attentionWorkspaces.size).toBe(0);
});

describe('session-preset cache', () => {
  it('looks up active cells, studio nodes and snapshots; a snapshot entry wins over the active one', () => {
    useAppStore.setState({
      studioGroups: [{ id: 'g', name: 'g', gridSize: 1, cells: [{ sessionId: 'grp-1', preset: presetMap.gemini }], ...AT }],
      workspaceSnapshots: { 'ws-b': snapshot({ 0: 'act-1', 1: 'bg-2' }, [cell(0, 'grok'), cell(1, 'claude')]) },
    });
    rebuildSessionPresetCache();
    expect(['act-1', 'studio-1', 'grp-1', 'bg-2', 'nothing'].map(resolveSessionPresetId)).toEqual(['grok', 'codex', 'gemini', 'claude', null]);
  });

  it('rebuilds once, 16 ms after the first change of a burst', () => {
    vi.useFakeTimers();
    retrackSessionPresetsForTests();
    useAppStore.setState({ sessions: { 0: 'new-1' } });
    vi.advanceTimersByTime(10);
    useAppStore.setState({ cells: [cell(0, 'codex')] });
    expect(resolveSessionPresetId('new-1')).toBeNull();
    vi.advanceTimersByTime(PRESET_CACHE_DELAY_MS - 10);
    expect(resolveSessionPresetId('new-1')).toBe('codex');
    expect(resolveSessionPresetId('act-1')).toBeNull();
    // A change of something else leaves the cache alone.
    useAppStore.setState({ sessions: { 0: 'new-1' }, focusCellIndex: 3 });
    vi.advanceTimersByTime(PRESET_CACHE_DELAY_MS);
    expect(resolveSessionPresetId('new-1')).toBe('codex');
  });
});
