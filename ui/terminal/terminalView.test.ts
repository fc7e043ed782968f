import { invoke } from '../bridge/core';
import {
  BLINK_PAUSE_MS,
  HEAL_PERIOD_MS,
  HIDDEN_OUTPUT_CHARS,
  OUTPUT_FALLBACK_MS,
  SCROLLBACK_CLEAR_MS,
  SHARED_WRITE_GROUP_CHARS,
  STREAM_DRAW_MS,
  ECHO_DRAW_MS,
  STREAM_HOLD_CHARS,
  TerminalView,
  WRITE_GROUP_CHARS,
  type TerminalLook,
} from './terminalView';
import { withOpacity } from './look';
import { BLINK_PHASE_MS, CURSOR_BLINKING_CLASS, CURSOR_CELL_CLASS } from './cursorBlink';
import { CHUNK_SIZE, replayBuffer } from './replay';
import {
  ACK_DELAY_MS,
  SESSION_INPUT_LIMIT_BYTES,
  appendToSessionBuffer,
  getSessionBuffer,
  trackBracketedPaste,
  type PasteNotice,
} from './ptyBridge';
import {
  FAKED_TIMERS,
  answers,
  acksSent,
  callsOf,
  emitOutput,
  installTerminalTestEnv,
  layout,
  resizesSent,
  sizedContainer,
  writesSent,
} from './testSupport';

vi.mock('../bridge/core', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  invoke: vi.fn(),
  listen: vi.fn(),
  isDesktopHost: vi.fn(),
}));

installTerminalTestEnv();

const look: TerminalLook = {
  theme: { background: '#101010', foreground: '#eeeeee' },
  cursorStyle: 'block',
  cursorBlink: true,
  fontSize: 14,
  fontFamily: 'monospace',
  lineHeight: 1,
};

const views: TerminalView[] = [];

/** A mounted view whose renderer has loaded (or, under jsdom, failed to) and settled. */
async function makeView(width?: number, height?: number, options = {}): Promise<TerminalView> {
  const view = new TerminalView(sizedContainer(width, height), look, options);
  views.push(view);
  await view.rendererReady;
  await run(100); // the resize that follows the renderer's load
  return view;
}

/** Lets timers, frames and the widget's parser run for `ms`. */
async function run(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

// Long enough for the next animation frame to come, wherever the clock stands.
const FRAME = 17;

function screenLine(view: TerminalView, y: number): string {
  const b = view.term.buffer.active;
  return b.getLine(b.viewportY + y)?.translateToString(true) ?? '';
}

function key(view: TerminalView, type: 'keydown' | 'keypress', init: KeyboardEventInit): void {
  view.term.textarea!.dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: [...FAKED_TIMERS] });
  vi.spyOn(Math, 'random').mockReturnValue(0);
});

afterEach(() => {
  for (const v of views.splice(0)) v.dispose();
  vi.useRealTimers();
});

describe('fitting and sizes', () => {
  it('never fits below 20 columns or 4 rows and never sends such a size', async () => {
    layout.proposal = { rows: 3, cols: 80 };
    const onInitialFit = vi.fn();
    const view = await makeView(800, 40, { onInitialFit });
    view.bind('s');
    for (const p of [{ rows: 3, cols: 80 }, { rows: 10, cols: 19 }, { rows: Number.NaN, cols: 90 }]) {
      layout.proposal = p;
      view.handleResize();
      await run(100);
    }
    expect(onInitialFit).not.toHaveBeenCalled();
    layout.proposal = { rows: 4, cols: 20 };
    view.handleResize();
    await run(100);
    // The size of the unfitted widget goes out at binding; the next one is the first fit.
    expect(resizesSent()).toEqual([
      [24, 80],
      [4, 20],
    ]);
    expect(onInitialFit).toHaveBeenCalledWith(4, 20);
  });

  it('follows every frame of a divider drag and tells the session once, 50 ms after the last move', async () => {
    layout.proposal = { rows: 30, cols: 100 };
    const view = await makeView();
    view.bind('s');
    await run(0);
    expect(resizesSent()).toEqual([[30, 100]]);
    for (let cols = 102; cols <= 110; cols += 2) {
      layout.proposal = { rows: 30, cols };
      view.handleResize();
      await run(FRAME);
      expect(view.term.cols).toBe(cols);
    }
    await run(49 - FRAME);
    expect(resizesSent()).toEqual([[30, 100]]);
    await run(1);
    expect(resizesSent()).toEqual([
      [30, 100],
      [30, 110],
    ]);
    await run(500);
    expect(resizesSent()).toHaveLength(2);
  });

  it('sends a size again after the back end failed to confirm it', async () => {
    layout.proposal = { rows: 30, cols: 100 };
    const view = await makeView();
    answers.set('resize_pty', new Error('Session s not found'));
    view.bind('s');
    await run(0);
    answers.delete('resize_pty');
    view.handleResize();
    await run(60);
    // The same size goes out again, since the first was not confirmed.
    expect(resizesSent()).toEqual([
      [30, 100],
      [30, 100],
    ]);
    view.handleResize();
    await run(60);
    expect(resizesSent()).toHaveLength(2);
  });

  it('applies a column change only when two heal ticks in a row propose it, and a row drift at once', async () => {
    layout.proposal = { rows: 30, cols: 100 };
    const view = await makeView();
    view.bind('s');
    await run(0);
    layout.proposal = { rows: 30, cols: 90 };
    await run(4000); // first tick: proposed once
    expect(view.term.cols).toBe(100);
    layout.proposal = { rows: 30, cols: 95 };
    await run(4000); // a different proposal: still not confirmed
    expect(view.term.cols).toBe(100);
    await run(4000); // the same proposal twice
    expect([view.term.rows, view.term.cols]).toEqual([30, 95]);
    layout.proposal = { rows: 33, cols: 95 };
    await run(4000);
    expect(view.term.rows).toBe(33);
    expect(resizesSent()).toEqual([
      [30, 100],
      [30, 95],
      [33, 95],
    ]);
  });
});

describe('binding to a session', () => {
  it('replays buffered output on a re-attach and repaints with a one-row shrink when the size is unchanged', async () => {
    layout.proposal = { rows: 30, cols: 100 };
    const view = await makeView();
    view.bind('a');
    view.bind('b');
    await run(0);
    appendToSessionBuffer('a', 'earlier output of a');
    view.bind('a');
    await run(0);
    expect(callsOf('load_session_buffer').map((a) => a.sessionId)).toEqual(['a', 'b']);
    expect(resizesSent()).toEqual([
      [30, 100],
      [30, 100],
      [29, 100],
    ]);
    await run(16);
    expect(resizesSent().slice(2)).toEqual([
      [29, 100],
      [30, 100],
    ]);
    expect(screenLine(view, 0)).toBe('earlier output of a');
  });

  it('made anew, ends its replay in the modes the program set, also where that output was cut off', async () => {
    layout.proposal = { rows: 30, cols: 100 };
    const chunk = 'a'.repeat(1024 * 1024);
    appendToSessionBuffer('s', '\x1b[?1049h\x1b[?1000;1006h\x1b[?2004h');
    for (let i = 0; i < 10; i++) appendToSessionBuffer('s', chunk);
    appendToSessionBuffer('s', '\x1b[Hscreen of the program');
    expect(getSessionBuffer('s')).not.toContain('\x1b[?2004h');
    const view = await makeView();
    view.bind('s');
    await run(20 * FRAME);
    const modes = view.term.modes;
    expect([modes.bracketedPasteMode, modes.mouseTrackingMode, view.term.buffer.active.type]).toEqual([true, 'vt200', 'alternate']);
    expect(screenLine(view, 0)).toBe('screen of the program' + 'a'.repeat(79));
  });

  it('replays the scrollback file when nothing is in memory, and then asks for a repaint', async () => {
    layout.proposal = { rows: 30, cols: 100 };
    answers.set('load_session_buffer', ({ sessionId }: { sessionId: string }) => `saved text of ${sessionId}`);
    const view = await makeView();
    view.bind('s');
    await run(20);
    expect(screenLine(view, 0)).toBe('saved text of s');
    expect(resizesSent()).toEqual([
      [30, 100],
      [29, 100],
      [30, 100],
    ]);
  });

  it('keeps history read back from its file: not cleared later, put into memory ahead of output that came meanwhile', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const history = Array.from({ length: 30 }, (_, i) => `line ${i + 1}`).join('\r\n') + '\r\n';
    let answer!: (text: string) => void;
    answers.set('load_session_buffer', () => new Promise<string>((r) => (answer = r)));
    const view = await makeView();
    view.bind('s');
    await run(0);
    emitOutput('s', 'after the move\r\n');
    await run(FRAME + ACK_DELAY_MS);
    // The new output waits behind the history that is still on its way, and is not taken in yet.
    expect(view.bufferText()).not.toContain('after the move');
    expect(acksSent()).toEqual([]);
    answer(history);
    await run(FRAME + ACK_DELAY_MS);
    // Once the history is in, the waiting piece counts as taken in: the session is not held back.
    expect(acksSent()).toEqual([{ sessionId: 's', chars: 16 }]);
    expect(getSessionBuffer('s')).toBe(`${history}after the move\r\n`);
    await run(2000);
    const text = view.bufferText();
    expect(text.split('\n')[0]).toBe('line 1');
    expect(text.indexOf('line 30')).toBeLessThan(text.indexOf('after the move'));
    // A second view of the session shows the same history from memory.
    const other = await makeView();
    other.bind('s');
    await run(FRAME);
    expect(other.bufferText().split('\n')[0]).toBe('line 1');
    expect(callsOf('load_session_buffer')).toHaveLength(1);
  });

  it('a fresh session with no file shows its output as it comes and clears the start-up scrollback', async () => {
    layout.proposal = { rows: 4, cols: 40 };
    const view = await makeView();
    view.bind('s');
    emitOutput('s', Array.from({ length: 12 }, (_, i) => `start ${i}`).join('\r\n'));
    await run(FRAME * 2);
    expect(view.bufferText()).toContain('start 0');
    await run(1300);
    expect(view.bufferText()).not.toContain('start 0');
    expect(view.bufferText()).toContain('start 11');
  });

  it('writes output once per frame, redraws after a clear screen, and drops unwritten output on unbinding', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    view.bind('s');
    await run(0);
    const write = vi.spyOn(view.term, 'write');
    const refresh = vi.spyOn(view.term, 'refresh');
    emitOutput('s', 'one ');
    emitOutput('s', 'two ');
    emitOutput('s', 'three');
    expect(write).not.toHaveBeenCalled();
    await run(FRAME);
    expect(write).toHaveBeenCalledTimes(1);
    expect(screenLine(view, 0)).toBe('one two three');

    refresh.mockClear();
    emitOutput('s', '\x1b[2J\x1b[Hcleared');
    // Output again so soon streams: it waits for the next beat.
    await run(STREAM_DRAW_MS + FRAME);
    expect(refresh).toHaveBeenCalledWith(0, 9);

    emitOutput('s', 'never shown');
    view.bind(null);
    await run(50);
    expect(screenLine(view, 0)).toBe('cleared');
    expect(view.bufferText()).not.toContain('never shown');
    expect(write).toHaveBeenCalledTimes(2);
  });

  describe('while output streams', () => {
    async function streaming(ids: string[]): Promise<TerminalView[]> {
      layout.proposal = { rows: 10, cols: 40 };
      const out: TerminalView[] = [];
      for (const id of ids) {
        const view = await makeView();
        view.bind(id);
        out.push(view);
      }
      await run(SCROLLBACK_CLEAR_MS + FRAME);
      return out;
    }
    const lines = (view: TerminalView) => view.bufferText().split('\n').filter((l) => l.startsWith('line '));

    it('writes a quiet view on the next frame, then at most once a beat, every line kept in order', async () => {
      const [view] = await streaming(['s']);
      const write = vi.spyOn(view.term, 'write');
      emitOutput('s', 'line 0\r\n');
      await run(FRAME);
      expect(write).toHaveBeenCalledTimes(1);
      // 40 lines a second for 3 s: the beat writes what came since the last one.
      for (let i = 1; i <= 120; i++) {
        emitOutput('s', `line ${i}\r\n`);
        await run(25);
      }
      expect(write.mock.calls.length).toBeGreaterThanOrEqual(3);
      expect(write.mock.calls.length).toBeLessThanOrEqual(5);
      await run(STREAM_DRAW_MS + FRAME);
      expect(lines(view)).toEqual(Array.from({ length: 121 }, (_, i) => `line ${i}`));
      expect(screenLine(view, 8)).toBe('line 120');
    });

    it('writes streaming views on the beats of one clock, and on the next frame after a key or past the hold', async () => {
      const [a, b] = await streaming(['a', 'b']);
      emitOutput('a', 'line a0\r\n');
      emitOutput('b', 'line b0\r\n');
      await run(FRAME);
      const order: string[] = [];
      const at: number[] = [];
      for (const [id, view] of [['a', a], ['b', b]] as const) {
        const write = view.term.write.bind(view.term);
        vi.spyOn(view.term, 'write').mockImplementation((data, done) => {
          order.push(`${id} ${String(data)}`);
          at.push(Date.now());
          write(data, done);
        });
      }
      // Each waits for a beat of the one page-wide clock, so views streaming together draw together.
      emitOutput('a', 'x');
      await run(STREAM_DRAW_MS / 3);
      emitOutput('b', 'y');
      await run(2 * STREAM_DRAW_MS);
      expect(order).toEqual(['a x', 'b y']);
      for (const t of at) expect(t % STREAM_DRAW_MS).toBeLessThanOrEqual(FRAME);

      // A typed key: the echo that follows goes to the widget at once, drawn on the next frame.
      key(a, 'keypress', { key: 'k', charCode: 107 });
      emitOutput('a', 'k');
      await run(0);
      expect(order).toEqual(['a x', 'b y', 'a k']);
      // Once the echo's time is over, the streaming view waits for the beats again.
      await run(ECHO_DRAW_MS);
      emitOutput('a', 'm');
      await run(STREAM_DRAW_MS + FRAME);
      expect(order.at(-1)).toBe('a m');
      expect(at.at(-1)! % STREAM_DRAW_MS).toBeLessThanOrEqual(FRAME);

      // A flood is not held for the beat.
      const before = order.length;
      emitOutput('b', 'z'.repeat(STREAM_HOLD_CHARS));
      await run(FRAME);
      expect(order.slice(before).map((w) => w.slice(2)).join('')).toBe('z'.repeat(STREAM_HOLD_CHARS));
    });
  });

  it('acknowledges output once the widget has parsed it, and what unbinding drops as well', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    view.bind('s');
    await run(0);
    vi.mocked(invoke).mockClear();
    emitOutput('s', 'one ');
    emitOutput('s', 'two');
    await run(ACK_DELAY_MS + 1);
    expect(acksSent()).toEqual([]); // not written yet: the frame has not come
    await run(FRAME + ACK_DELAY_MS);
    expect(screenLine(view, 0)).toBe('one two');
    expect(acksSent()).toEqual([{ sessionId: 's', chars: 7 }]);

    emitOutput('s', 'dropped');
    view.bind(null);
    await run(ACK_DELAY_MS + 1);
    expect(acksSent()).toEqual([
      { sessionId: 's', chars: 7 },
      { sessionId: 's', chars: 7 },
    ]);
  });

  // A view bound to session "s", its widget's writes and redraws watched from here on.
  async function boundViewWatchingWrites() {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    view.bind('s');
    await run(0);
    vi.mocked(invoke).mockClear();
    return { view, write: vi.spyOn(view.term, 'write'), refresh: vi.spyOn(view.term, 'refresh') };
  }

  it('hands a frame to the widget in parts that never split a surrogate pair, acknowledges a piece once all of it is parsed, and finds a redraw trigger across parts', async () => {
    const { view, write, refresh } = await boundViewWatchingWrites();
    // The first piece spans three parts and ends with half of a clear-screen sequence; the
    // second completes it. A character beyond U+FFFF sits where the first part would end.
    const first = 'y'.repeat(WRITE_GROUP_CHARS - 1) + '\u{1F600}' + 'x'.repeat(WRITE_GROUP_CHARS) + '\x1b[';
    const second = '2J\x1b[Hafter';
    emitOutput('s', first);
    emitOutput('s', second);
    await run(FRAME);
    const parts = write.mock.calls.map((c) => c[0] as string);
    expect(parts.join('')).toBe(first + second);
    expect(parts[0]).toBe('y'.repeat(WRITE_GROUP_CHARS - 1));
    expect(parts.every((p) => p.length <= WRITE_GROUP_CHARS)).toBe(true);
    await run(ACK_DELAY_MS + 1);
    expect(acksSent().reduce((sum, c) => sum + (c.chars as number), 0)).toBe(first.length + second.length);
    expect(screenLine(view, 0)).toBe('after');
    expect(refresh).toHaveBeenCalledWith(0, 9);
  });

  it('finds a redraw trigger cut between two writes: two frames, and an echo written at once', async () => {
    const { view, refresh } = await boundViewWatchingWrites();
    emitOutput('s', 'one\x1b[');
    await run(FRAME);
    refresh.mockClear();
    emitOutput('s', '2J\x1b[Htwo');
    await run(STREAM_DRAW_MS + FRAME);
    expect(screenLine(view, 0)).toBe('two');
    expect(refresh).toHaveBeenCalledWith(0, 9);

    await run(STREAM_DRAW_MS);
    key(view, 'keypress', { key: 'k', charCode: 107 });
    emitOutput('s', 'k\x1b[?10');
    await run(0);
    refresh.mockClear();
    emitOutput('s', '49h');
    await run(FRAME);
    expect(view.term.buffer.active.type).toBe('alternate');
    expect(refresh).toHaveBeenCalledWith(0, 9);
  });

  it('writes a frame of short, long and empty pieces whole and in order, every part within the cap, each piece acknowledged, redrawn after a trigger', async () => {
    const { view, write, refresh } = await boundViewWatchingWrites();
    const W = WRITE_GROUP_CHARS;
    const cases: [string[], boolean][] = [
      [['a', 'b', 'c'], false],
      [['s'.repeat(W - 1), 't', 'u'], false],
      [['x'.repeat(W + 3), 'short', 'y'.repeat(2 * W)], false],
      [['\x1b[2J' + 'v'.repeat(W + 1), ''], true],
      [['head', 'z'.repeat(W), 'tail\x1b[?10', '49h'], true],
    ];
    for (const [pieces, redraw] of cases) {
      write.mockClear();
      refresh.mockClear();
      for (const p of pieces) emitOutput('s', p);
      await run(FRAME + ACK_DELAY_MS + 1);
      const parts = write.mock.calls.map((c) => c[0] as string);
      expect(parts.join('')).toBe(pieces.join(''));
      expect(parts.every((p) => p.length > 0 && p.length <= W)).toBe(true);
      expect(refresh.mock.calls.some((c) => c[0] === 0 && c[1] === 9)).toBe(redraw);
    }
    const all = cases.flatMap(([pieces]) => pieces).join('');
    expect(acksSent().reduce((sum, c) => sum + (c.chars as number), 0)).toBe(all.length);
    expect(view.term.buffer.active.type).toBe('alternate');
  });

  it('acknowledges a long piece only once its last part is parsed', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    view.bind('s');
    await run(0);
    vi.mocked(invoke).mockClear();
    const write = view.term.write.bind(view.term);
    // The widget parses a part only when the test lets it.
    const held: (() => void)[] = [];
    vi.spyOn(view.term, 'write').mockImplementation((data, done) => held.push(() => write(data, done)));
    emitOutput('s', 'z'.repeat(WRITE_GROUP_CHARS * 2 + 5));
    await run(FRAME);
    expect(held).toHaveLength(3);
    held.shift()!();
    held.shift()!();
    await run(ACK_DELAY_MS + 1);
    expect(acksSent()).toEqual([]);
    held.shift()!();
    await run(ACK_DELAY_MS + 1);
    expect(acksSent()).toEqual([{ sessionId: 's', chars: WRITE_GROUP_CHARS * 2 + 5 }]);
  });

  it('has one part at a time parsed page-wide, the views taking turns, and a view unbound mid-part holds up no other', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const a = await makeView();
    const b = await makeView();
    a.bind('s');
    b.bind('t');
    await run(0);
    const order: string[] = [];
    const held: (() => void)[] = [];
    for (const [name, v] of [['a', a], ['b', b]] as const) {
      const write = v.term.write.bind(v.term);
      vi.spyOn(v.term, 'write').mockImplementation((data, done) => {
        order.push(name);
        held.push(() => write(data, done));
      });
    }
    const S = SHARED_WRITE_GROUP_CHARS;
    emitOutput('s', 'a'.repeat(S * 3));
    emitOutput('t', 'b'.repeat(S * 3));
    await run(FRAME);
    for (let k = 0; k < 3; k++) {
      expect(held).toHaveLength(1);
      held.shift()!();
      await run(FRAME);
    }
    // b's output is not kept waiting behind all of a's.
    expect(order).toEqual(['a', 'a', 'b', 'a']);
    // a's last part is never parsed: unbinding a passes the turn on.
    a.unbind();
    await run(FRAME);
    expect(order).toEqual(['a', 'a', 'b', 'a', 'b']);
    held.pop()!();
    await run(FRAME);
    expect(order).toEqual(['a', 'a', 'b', 'a', 'b', 'b']);
  });

  it('hands out smaller parts while several views have output, every character in order', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const a = await makeView();
    const b = await makeView();
    a.bind('s');
    b.bind('t');
    await run(0);
    const spy = (v: TerminalView) => {
      const write = vi.spyOn(v.term, 'write');
      return () => write.mock.calls.map((c) => c[0] as string);
    };
    const [toA, toB] = [spy(a), spy(b)];
    const long = 'q'.repeat(SHARED_WRITE_GROUP_CHARS * 2) + '\u{1F600}' + 'r'.repeat(100);
    emitOutput('t', 'first');
    emitOutput('s', long);
    await run(FRAME);
    expect(toB()).toEqual(['first']);
    expect(toA().join('')).toBe(long);
    expect(toA().length).toBe(3);
    expect(toA().every((p) => p.length <= SHARED_WRITE_GROUP_CHARS)).toBe(true);
    // Alone again: a long piece goes whole.
    await run(FRAME * 2);
    emitOutput('s', long);
    await run(FRAME);
    expect(toA().slice(3)).toEqual([long]);
  });

  it('repairs nothing on its ticks while the window is hidden, and again once it is shown', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    const measured = vi.spyOn(view as unknown as { propose: () => unknown }, 'propose');
    await run(HEAL_PERIOD_MS * 2);
    expect(measured).toHaveBeenCalled();
    const hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
    document.dispatchEvent(new Event('visibilitychange'));
    measured.mockClear();
    await run(HEAL_PERIOD_MS * 3);
    expect(measured).not.toHaveBeenCalled();
    hidden.mockReturnValue(false);
    document.dispatchEvent(new Event('visibilitychange'));
    await run(HEAL_PERIOD_MS);
    expect(measured).toHaveBeenCalled();
  });

  it('gives every view its repair tick each period, and none to a view once disposed', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const [a, b] = [await makeView(), await makeView()];
    const [ta, tb] = [vi.spyOn(a, 'healTick'), vi.spyOn(b, 'healTick')];
    await run(HEAL_PERIOD_MS);
    expect([ta.mock.calls.length, tb.mock.calls.length]).toEqual([1, 1]);
    a.dispose();
    await run(HEAL_PERIOD_MS * 2);
    expect([ta.mock.calls.length, tb.mock.calls.length]).toEqual([1, 3]);
  });

  it('rebuilds its glyphs once after a pause in output, and again only after more output', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    // jsdom has no canvas: stand in for a loaded renderer.
    (view as unknown as { renderer: object }).renderer = {};
    const rebuilds = vi.spyOn(view.term, 'clearTextureAtlas');
    view.bind('s');
    await run(0);
    emitOutput('s', 'hello');
    await run(HEAL_PERIOD_MS * 9);
    expect(rebuilds).toHaveBeenCalledTimes(1);
    await run(HEAL_PERIOD_MS * 16);
    expect(rebuilds).toHaveBeenCalledTimes(1);
    emitOutput('s', 'more');
    await run(HEAL_PERIOD_MS * 9);
    expect(rebuilds).toHaveBeenCalledTimes(2);
  });

  it('writes output without frames when none come (hidden window)', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    view.bind('s');
    await run(0);
    const frames = vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0);
    emitOutput('s', 'while hidden');
    await run(OUTPUT_FALLBACK_MS + FRAME + ACK_DELAY_MS);
    frames.mockRestore();
    expect(screenLine(view, 0)).toBe('while hidden');
    expect(acksSent()).toContainEqual({ sessionId: 's', chars: 12 });
  });

  it('pauses the cursor blink while output arrives and resumes it 1 s after the last piece', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    view.bind('s');
    await run(0);
    emitOutput('s', 'x');
    expect(view.term.options.cursorBlink).toBe(false);
    await run(900);
    emitOutput('s', 'y');
    await run(900);
    expect(view.term.options.cursorBlink).toBe(false);
    await run(100);
    expect(view.term.options.cursorBlink).toBe(true);
  });

  describe('with a renderer that draws the cursor on a layer of its own', () => {
    /** A view whose renderer keeps the cursor on its own layer, as the canvas renderer does. */
    async function layeredView(): Promise<TerminalView> {
      layout.proposal = { rows: 10, cols: 40 };
      const view = await makeView();
      const layer = document.createElement('canvas');
      layer.className = 'xterm-cursor-layer';
      view.container.querySelector('.xterm-screen')!.append(layer);
      view.setCursor('block', true);
      view.bind('s');
      await run(0);
      return view;
    }
    const cell = (view: TerminalView) => view.container.querySelector<HTMLCanvasElement>(`.${CURSOR_CELL_CLASS}`);
    // The cursor is out of sight when the layer is hidden and its stand-in too.
    const hidden = (view: TerminalView) =>
      view.container.classList.contains(CURSOR_BLINKING_CLASS) && cell(view)?.style.visibility === 'hidden';

    it('blinks the cursor on a timer while the view has the focus, without the widget blinking', async () => {
      const view = await layeredView();
      const other = await layeredView();
      expect(view.cursorBlinking).toBe(false);
      view.term.focus();
      expect(view.term.options.cursorBlink).toBe(false);
      // Shown for a whole phase first, then hidden and shown in turn.
      const phases: boolean[] = [];
      for (let i = 0; i < 4; i++) {
        await run(BLINK_PHASE_MS - 1);
        phases.push(hidden(view));
        await run(1);
        phases.push(hidden(view));
      }
      expect(phases).toEqual([false, true, true, false, false, true, true, false]);
      expect(hidden(other)).toBe(false);
      // Output holds the cursor shown until 1 s after its last piece.
      await run(BLINK_PHASE_MS);
      expect(hidden(view)).toBe(true);
      emitOutput('s', 'x');
      expect(hidden(view)).toBe(false);
      await run(BLINK_PAUSE_MS - 1);
      expect(view.cursorBlinking).toBe(false);
      await run(1);
      expect(view.cursorBlinking).toBe(true);
      expect(view.term.options.cursorBlink).toBe(false);
      // Losing the focus, or the page being hidden, stops it with the cursor shown.
      await run(BLINK_PHASE_MS);
      view.term.blur();
      expect([view.cursorBlinking, hidden(view)]).toEqual([false, false]);
      other.term.focus();
      expect(other.cursorBlinking).toBe(true);
      const pageHidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
      document.dispatchEvent(new Event('visibilitychange'));
      expect(other.cursorBlinking).toBe(false);
      pageHidden.mockRestore();
      document.dispatchEvent(new Event('visibilitychange'));
      expect(other.cursorBlinking).toBe(true);
      // The setting turned off stops it too.
      other.setCursor('block', false);
      expect([other.cursorBlinking, hidden(other), other.term.options.cursorBlink]).toEqual([false, false, false]);
      await run(BLINK_PHASE_MS * 3);
      expect(hidden(other)).toBe(false);
    });

    it('blinks a copy of the cells around the cursor over the hidden layer, following the cursor', async () => {
      // A layer at two device pixels per page pixel: cells of 16 x 34 device pixels.
      const view = await layeredView();
      const layer = view.container.querySelector<HTMLCanvasElement>('.xterm-cursor-layer')!;
      Object.assign(layer, { width: 40 * 16, height: 10 * 34 });
      Object.assign(layer.style, { width: '320px', height: '170px', zIndex: '3' });
      const drawn: unknown[][] = [];
      const context = { clearRect: () => {}, drawImage: (...args: unknown[]) => drawn.push(args) };
      vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as never);
      const place = () => {
        const { left, top, width, height, visibility, zIndex } = cell(view)!.style;
        return { left, top, width, height, visibility, zIndex, copied: drawn.at(-1)?.slice(1, 5) };
      };

      view.term.focus();
      expect(cell(view)!.previousElementSibling).toBe(layer);
      // At the left edge: its own cell and the two after it.
      expect(place()).toEqual({ left: '0px', top: '0px', width: '24px', height: '17px', visibility: '', zIndex: '3', copied: [0, 0, 48, 34] });
      await run(BLINK_PHASE_MS);
      expect(hidden(view)).toBe(true);

      // Output shows the layer itself, steady; the copy comes back at the cursor's new place.
      emitOutput('s', 'abcde\r\nxy');
      await run(FRAME);
      expect([view.container.classList.contains(CURSOR_BLINKING_CLASS), cell(view)]).toEqual([false, null]);
      await run(BLINK_PAUSE_MS);
      expect(place()).toEqual({ left: '8px', top: '17px', width: '32px', height: '17px', visibility: '', zIndex: '3', copied: [16, 34, 64, 34] });

      // At the right edge, cut at the last column.
      view.term.write('\x1b[40G');
      await run(BLINK_PAUSE_MS + FRAME);
      expect(place()).toMatchObject({ left: '304px', width: '16px', copied: [608, 34, 32, 34] });

      // Scrolled so that the cursor leaves the viewport: nothing shows, in either phase.
      emitOutput('s', '\r\n'.repeat(12));
      await run(BLINK_PAUSE_MS + FRAME);
      expect(place()).toMatchObject({ top: '153px', visibility: '' });
      view.term.scrollLines(-10);
      await run(FRAME);
      expect(view.cursorBlinking).toBe(true);
      expect(cell(view)!.style.visibility).toBe('hidden');
      await run(BLINK_PHASE_MS * 2);
      expect(cell(view)!.style.visibility).toBe('hidden');
      view.term.scrollToBottom();
      await run(FRAME);
      expect(place()).toMatchObject({ top: '153px' });
    });

    it('leaves the blink to the widget where the renderer has no cursor layer', async () => {
      layout.proposal = { rows: 10, cols: 40 };
      const view = await makeView();
      view.bind('s');
      view.term.focus();
      await run(BLINK_PHASE_MS * 2);
      expect(view.term.options.cursorBlink).toBe(true);
      expect([view.container.classList.contains(CURSOR_BLINKING_CLASS), cell(view)]).toEqual([false, null]);
    });
  });

  it('sends what the widget produces to the session, and stops on unbinding', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    view.bind('s');
    view.term.input('ls\r');
    view.bind(null);
    view.term.input('nothing');
    await run(0);
    expect(writesSent()).toEqual(['ls\r']);
  });
});

describe('out of sight', () => {
  it('draws nothing and holds nothing back while hidden, then shows all of it in order; output waiting for its frame is kept too', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    view.bind('s');
    await run(SCROLLBACK_CLEAR_MS); // past the clearing of a fresh session's start-up scrollback
    emitOutput('s', 'shown 1\r\n');
    await run(FRAME);
    emitOutput('s', 'waiting\r\n');
    view.setShown(false);
    const write = vi.spyOn(view.term, 'write');
    emitOutput('s', 'hidden 1\r\n');
    emitOutput('s', '\x1b[31mhidden 2\x1b[0m');
    await run(OUTPUT_FALLBACK_MS + HEAL_PERIOD_MS + ACK_DELAY_MS);
    expect(write).not.toHaveBeenCalled();
    expect(view.cursorBlinking).toBe(false);
    // Taken in at once: the session is never held back for a view not shown.
    const acked = acksSent().reduce((n, a) => n + (a.chars as number), 0);
    expect(acked).toBe(getSessionBuffer('s').length);
    view.setShown(true);
    await run(FRAME);
    expect(write).toHaveBeenCalledTimes(1);
    expect([0, 1, 2, 3].map((y) => screenLine(view, y))).toEqual(['shown 1', 'waiting', 'hidden 1', 'hidden 2']);
    await run(BLINK_PAUSE_MS);
    expect(view.cursorBlinking).toBe(true);
    // Shown again while its output streams, it shows what came meanwhile with the screen, not at a beat.
    emitOutput('s', '\r\nshown 2');
    await run(FRAME);
    view.setShown(false);
    emitOutput('s', '\r\nhidden 3');
    view.setShown(true);
    await run(FRAME);
    expect(screenLine(view, 5)).toBe('hidden 3');
  });

  it('tells the back end which sessions it shows: a session is shown while any of its views is', async () => {
    const told = () => (callsOf('set_shown_sessions').at(-1)?.sessionIds as string[] | undefined) ?? [];
    const a = await makeView();
    const b = await makeView();
    a.bind('t');
    b.bind('t');
    await run(0);
    expect(told()).toContain('t');
    const calls = callsOf('set_shown_sessions').length;
    a.setShown(false);
    await run(0);
    expect(callsOf('set_shown_sessions')).toHaveLength(calls); // the other view still shows it
    b.setShown(false);
    await run(0);
    expect(told()).not.toContain('t');
    a.setShown(true);
    b.setShown(true);
    b.setShown(false);
    await run(0);
    expect(told()).toContain('t');
    expect(callsOf('set_shown_sessions')).toHaveLength(calls + 2); // changes in one go are told once
    a.dispose();
    b.dispose();
    await run(0);
    expect(told()).not.toContain('t');
  });

  it('past its bound shows the session afresh from its scrollback, with output that comes meanwhile after it', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    view.bind('s');
    await run(SCROLLBACK_CLEAR_MS); // past the clearing of a fresh session's start-up scrollback
    emitOutput('s', 'first\r\n');
    await run(FRAME);
    view.setShown(false);
    const line = 'x'.repeat(79) + '\r\n';
    const block = line.repeat(Math.ceil(HIDDEN_OUTPUT_CHARS / 2 / line.length));
    emitOutput('s', block);
    emitOutput('s', block);
    emitOutput('s', 'last hidden\r\n');
    expect(getSessionBuffer('s')).toBe(`first\r\n${block}${block}last hidden\r\n`);
    const write = vi.spyOn(view.term, 'write');
    const reset = vi.spyOn(view.term, 'reset');
    view.setShown(true);
    emitOutput('s', 'after');
    await run(2000);
    expect(reset).toHaveBeenCalledTimes(1);
    const written = write.mock.calls.map((c) => c[0] as string);
    expect(written.at(-1)).toBe('after');
    expect(written.join('') === getSessionBuffer('s')).toBe(true);
    expect([7, 8, 9].map((y) => screenLine(view, y))).toEqual(['x'.repeat(39), 'last hidden', 'after']);
  });

  it('a view that goes while scrolled up leaves its place: the next view of the session opens on the same lines, what came later below them', async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const first = await makeView();
    first.bind('s');
    await run(SCROLLBACK_CLEAR_MS);
    emitOutput('s', Array.from({ length: 40 }, (_, i) => `line ${i + 1}\r\n`).join(''));
    await run(FRAME);
    first.term.scrollLines(-15);
    expect(screenLine(first, 0)).toBe('line 17');
    // Hidden, then let go: its output since it was hidden never reached its widget.
    first.setShown(false);
    emitOutput('s', 'hidden 1\r\nhidden 2\r\n');
    first.dispose();
    emitOutput('s', 'after it went\r\n');

    const second = await makeView();
    second.bind('s');
    await run(FRAME);
    expect([0, 9].map((y) => screenLine(second, y))).toEqual(['line 17', 'line 26']);
    second.term.scrollToBottom();
    expect(screenLine(second, 8)).toBe('after it went');
    // Left at the bottom, it leaves no place: the next view shows the end.
    second.dispose();
    const third = await makeView();
    third.bind('s');
    await run(FRAME);
    expect(screenLine(third, 8)).toBe('after it went');
  });

  it("empties its renderer's canvases while hidden and keeps the renderer for when it is shown", async () => {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    // jsdom has no canvas renderer: stand in for one that drew on a canvas of its own.
    const canvas = document.createElement('canvas');
    canvas.width = 800;
    canvas.height = 480;
    view.container.querySelector('.xterm-screen')!.append(canvas);
    const dispose = vi.fn(() => canvas.remove());
    (view as unknown as { renderer: object }).renderer = { dispose };
    const service = (view.term as unknown as { _core: { _renderService: { handleResize(c: number, r: number): void } } })._core._renderService;
    const resized = vi.spyOn(service, 'handleResize').mockImplementation(() => {
      canvas.width = 800;
      canvas.height = 480;
    });
    view.setShown(false);
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
    expect(dispose).not.toHaveBeenCalled();
    view.setShown(true);
    expect(resized).toHaveBeenCalledWith(view.term.cols, view.term.rows);
    expect([canvas.width, canvas.height]).toEqual([800, 480]);
    view.dispose();
    await Promise.resolve();
    expect(dispose).toHaveBeenCalledTimes(1);
  });
});

describe('keys, paste and drops', () => {
  async function boundView(): Promise<TerminalView> {
    layout.proposal = { rows: 10, cols: 40 };
    const view = await makeView();
    view.bind('s');
    await run(0);
    return view;
  }

  it('Ctrl+C copies a selection and sends nothing, and sends the interrupt without one', async () => {
    const view = await boundView();
    view.write('hello world');
    await run(FRAME);
    view.term.select(0, view.term.buffer.active.viewportY, 5);
    key(view, 'keydown', { key: 'c', code: 'KeyC', keyCode: 67, ctrlKey: true });
    await run(0);
    expect(callsOf('plugin:clipboard-manager|write_text')).toEqual([{ text: 'hello' }]);
    expect(view.term.hasSelection()).toBe(false);
    expect(writesSent()).toEqual([]);

    key(view, 'keydown', { key: 'c', code: 'KeyC', keyCode: 67, ctrlKey: true });
    await run(0);
    expect(writesSent()).toEqual(['\x03']);
  });

  it('Shift+Enter sends ESC and carriage return and nothing else', async () => {
    const view = await boundView();
    key(view, 'keydown', { key: 'Enter', code: 'Enter', keyCode: 13, shiftKey: true });
    key(view, 'keypress', { key: 'Enter', code: 'Enter', keyCode: 13, charCode: 13, shiftKey: true });
    await run(0);
    expect(writesSent()).toEqual(['\x1b\r']);
  });

  it('leaves cell navigation and font-size keys to the application', async () => {
    const view = await boundView();
    for (const k of ['ArrowLeft', 'ArrowDown', '=', '-', '0']) {
      expect(view.handleKey(new KeyboardEvent('keydown', { key: k, ctrlKey: true }))).toBe(false);
    }
    expect(view.handleKey(new KeyboardEvent('keydown', { key: 'ArrowLeft', ctrlKey: true, shiftKey: true }))).toBe(true);
    expect(view.handleKey(new KeyboardEvent('keydown', { key: 'ArrowLeft' }))).toBe(true);
  });

  describe('paste', () => {
    type Item = { types: string[]; getType(t: string): Promise<Blob> };
    type Clip = { read?: () => Promise<Item[]>; readText?: () => Promise<string> };
    let clipboard: Clip;

    beforeEach(() => {
      clipboard = {};
      Object.defineProperty(navigator, 'clipboard', { configurable: true, get: () => clipboard });
    });

    const textItem = (text: string): Item => ({
      types: ['text/plain'],
      getType: async () => ({ text: async () => text }) as unknown as Blob,
    });

    it('frames the text with line breaks as carriage returns while the program asked for bracketed paste', async () => {
      const view = await boundView();
      clipboard.read = async () => [textItem('a\nb\r\nc\x1b[201~d\x03e')];
      // The session's record decides, not the widget's: a widget made anew for a grid shown
      // again has not seen the output that switched the mode on.
      trackBracketedPaste('s', '\x1b[?2004h');
      expect(view.term.modes.bracketedPasteMode).toBe(false);
      await view.paste();
      expect(writesSent()).toEqual(['\x1b[200~a\rb\rc[201~de\x1b[201~']);
    });

    // What a paste sends, and whether the user is told that there was no text to paste.
    const noText: PasteNotice[] = [{ kind: 'no-text' }];
    const cases: [string, Clip, unknown, string[], PasteNotice[]][] = [
      ['an image on the clipboard pastes nothing', { read: async () => [{ types: ['image/png'], getType: async () => ({}) as Blob }, textItem('x')] }, null, [], noText],
      ['a failed rich read falls back to the plain read', { read: async () => Promise.reject(new Error('denied')), readText: async () => 'plain\n' }, null, ['plain\n'], []],
      ['an empty plain read falls back to the host', { readText: async () => '' }, 'from host', ['from host'], []],
      // Text offered only as UTF8_STRING or STRING: the engine's reads find none, the host's does.
      ['text the engine does not hand over comes from the host', { read: async () => [], readText: async () => '' }, 'xterm text', ['xterm text'], []],
      ['an empty text item falls back to the host', { read: async () => [textItem('')] }, 'from host', ['from host'], []],
      ['a clipboard without text says so', { read: async () => [], readText: async () => '' }, null, [], noText],
      ['nothing anywhere pastes nothing and says so', {}, new Error('no clipboard'), [], noText],
      // Control characters act as keys: an interrupt or an escape sequence in the middle of a
      // paste would run what follows it. Tab and line breaks stay; the user is told of the rest.
      [
        'an interrupt, escape sequences and C1 controls are left out, tab and line breaks kept',
        { readText: async () => 'echo a\x03\x1b]0;t\x07\tb\x9b1m\x7f\r\n  touch x\x00\r' },
        null,
        ['echo a]0;t\tb1m\r\n  touch x\r'],
        [{ kind: 'controls-removed', removed: 6, replaced: 0 }],
      ],
      // The host's read gives U+FFFD for each piece that was not UTF-8.
      ['text that was not UTF-8 is pasted as read and the user is told', { readText: async () => 'a\ufffdb\ufffd\x03' }, null, ['a\ufffdb\ufffd'], [{ kind: 'controls-removed', removed: 1, replaced: 2 }]],
      ['a clipboard of control characters only pastes nothing and says why', { readText: async () => '\x03\x00\x1b' }, null, [], [{ kind: 'only-controls', removed: 3 }]],
    ];
    it.each(cases)('%s', async (_name, clip, host, expected, told) => {
      const refused: PasteNotice[] = [];
      layout.proposal = { rows: 10, cols: 40 };
      const view = await makeView(undefined, undefined, { onPasteNotice: (r: PasteNotice) => refused.push(r) });
      view.bind('s');
      await run(0);
      clipboard = clip;
      answers.set('plugin:clipboard-manager|read_text', host);
      await view.paste();
      expect(writesSent()).toEqual(expected);
      expect(refused).toEqual(told);
    });

    describe('a paste the session cannot take whole is not sent, and the owner is told', () => {
      const limit = SESSION_INPUT_LIMIT_BYTES;
      const cases: [string, string, PasteNotice | null][] = [
        ['at the limit', 'a'.repeat(limit), null],
        ['a byte over', 'a'.repeat(limit + 1), { kind: 'too-large', bytes: limit + 1 }],
        ['fewer characters than the limit, more bytes', 'é'.repeat(limit / 2 + 1), { kind: 'too-large', bytes: limit + 2 }],
        ['twenty MiB', 'x'.repeat(20 * 1024 * 1024), { kind: 'too-large', bytes: 20 * 1024 * 1024 }],
      ];
      it.each(cases)('%s', async (_name, text, expected) => {
        const refused: PasteNotice[] = [];
        layout.proposal = { rows: 10, cols: 40 };
        const view = await makeView(undefined, undefined, { onPasteNotice: (r: PasteNotice) => refused.push(r) });
        view.bind('s');
        clipboard.readText = async () => text;
        await view.paste();
        expect(refused).toEqual(expected ? [expected] : []);
        expect(writesSent().length).toBe(expected ? 0 : 1);
      });

      it('refused by the session', async () => {
        const refused: PasteNotice[] = [];
        layout.proposal = { rows: 10, cols: 40 };
        const view = await makeView(undefined, undefined, { onPasteNotice: (r: PasteNotice) => refused.push(r) });
        view.bind('s');
        const full = 'Session input queue full: the program is not reading its input (16000000 bytes waiting, at most 16777216)';
        answers.set('write_pty', new Error(full));
        clipboard.readText = async () => 'x'.repeat(1000000);
        await view.paste();
        expect(refused).toEqual([{ kind: 'refused', message: full }]);
      });
    });

    it('cancels the widget’s own paste, so a paste is sent once through the keys', async () => {
      const view = await boundView();
      const ev = new Event('paste', { bubbles: true, cancelable: true });
      view.term.textarea!.dispatchEvent(ev);
      expect(ev.defaultPrevented).toBe(true);
      clipboard.readText = async () => 'once';
      key(view, 'keydown', { key: 'v', code: 'KeyV', keyCode: 86, ctrlKey: true });
      await run(0);
      expect(writesSent()).toEqual(['once']);
    });
  });

  it('types dropped paths quoted, framed while the session asked for bracketed paste, only for drops on the view', async () => {
    const view = await boundView(); // 800 x 480 at the origin
    trackBracketedPaste('s', '\x1b[?2004h');
    view.handleDrop(['/home/u/my file.txt', '/home/u/b.txt'], { x: 800, y: 480 });
    view.handleDrop(['/elsewhere'], { x: 801, y: 10 });
    view.handleDrop([], { x: 10, y: 10 });
    await run(0);
    expect(writesSent()).toEqual(["\x1b[200~'/home/u/my file.txt' /home/u/b.txt \x1b[201~"]);
  });
});

describe('replayBuffer', () => {
  function frames() {
    const queue: (() => void)[] = [];
    return {
      schedule: (cb: () => void) => queue.push(cb),
      cancel: () => queue.splice(0),
      next: () => queue.shift()?.(),
      get pending() {
        return queue.length;
      },
    };
  }

  it('writes up to 2 MiB at once, and 3,000,000 characters in 6 pieces, one per frame', () => {
    const written: string[] = [];
    const f = frames();
    replayBuffer({ write: (s) => written.push(s) }, 'x'.repeat(2 * 1024 * 1024), f.schedule, f.cancel);
    expect(written.map((s) => s.length)).toEqual([2 * 1024 * 1024]);

    written.length = 0;
    const text = 'y'.repeat(3_000_000);
    replayBuffer({ write: (s) => written.push(s) }, text, f.schedule, f.cancel);
    expect(written).toHaveLength(1);
    while (f.pending) f.next();
    expect(written.map((s) => s.length)).toEqual([524288, 524288, 524288, 524288, 524288, 378560]);
    expect(written.join('')).toBe(text);
  });

  it('never splits a surrogate pair, and stops when cancelled', () => {
    const emoji = '\u{1F600}';
    const text = 'a'.repeat(CHUNK_SIZE - 1) + emoji + 'b'.repeat(3 * CHUNK_SIZE);
    const written: string[] = [];
    const f = frames();
    const stop = replayBuffer({ write: (s) => written.push(s) }, text, f.schedule, f.cancel);
    expect(written[0].length).toBe(CHUNK_SIZE - 1);
    f.next();
    expect(written[1].startsWith(emoji)).toBe(true);
    stop();
    f.next();
    expect(written).toHaveLength(2);
  });
});

describe('withOpacity', () => {
  it.each([
    [1, '#1a2b3c', '#1a2b3c'],
    [0.85, '#1a2b3c', 'rgba(26, 43, 60, 0.85)'],
    [0, '#ffffff', 'rgba(255, 255, 255, 0)'],
  ])('opacity %s turns %s into %s', (opacity, bg, expected) => {
    expect(withOpacity({ background: bg, foreground: '#000000' }, opacity)).toEqual({ background: expected, foreground: '#000000' });
  });

  it('leaves a theme without a background unchanged', () => {
    const theme: { background?: string; foreground: string } = { foreground: '#000000' };
    expect(withOpacity(theme, 0.5)).toBe(theme);
  });
});
