// The terminal view of one session: the widget, its size kept equal to the pseudo console's,
// output written once per frame, earlier output shown again, keys, paste and file drops, and
// the repairs of drawing and size that go stale.

import { Terminal, type ITheme } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import {
  cleanPaste,
  formatDroppedPaths,
  framePaste,
  getSessionBuffer,
  isBracketedPaste,
  isDesktopApp,
  keepScrollMark,
  pastePty,
  registerPtyOutput,
  resizePty,
  sessionBufferEnd,
  sessionBufferModes,
  takeScrollMark,
  wrapPasteForSession,
  writePty,
  type PasteNotice,
} from './ptyBridge';
import { restoreSessionBuffersFromDisk, sessionBufferRestore } from './sessionBuffers';
import { CHUNK_THRESHOLD, replayBuffer } from './replay';
import { nextTask } from '../app/nextTask';
import {
  onFileDrop,
  onScaleChanged,
  onWindowFocusChanged,
  openLink,
  readClipboardTextFromHost,
  windowScaleFactor,
  writeClipboardText,
  type Unsubscribe,
} from './host';
import { startHealTick } from './healClock';
import { CursorLayerBlink, hasCursorLayer } from './cursorBlink';
import { registerTerminalProbe } from './testHook';
import { countShownView } from './shownSessions';
import type { ProbedTerminalView } from './terminalProbe';

export { HEAL_PERIOD_MS } from './healClock';

export const MIN_PTY_COLS = 20;
export const MIN_PTY_ROWS = 4;
export const RESIZE_SETTLE_MS = 50;
export const HEAL_DEBOUNCE_MS = 100;
export const REPAINT_GAP_MS = 16;
export const BLINK_PAUSE_MS = 1000;
export const SCROLLBACK_CLEAR_MS = 1200;
export const RENDERER_RETRY_MS = 5000;
// Output is written once per frame; a window that draws no frames (hidden, minimised) still
// takes it in this often, so that its sessions are never held back for it.
export const OUTPUT_FALLBACK_MS = 100;
/**
 * While a view's output streams (it wrote output less than this long ago), what comes next is
 * written, and so drawn, at the next beat of a page-wide clock of this period: every streaming
 * view draws in the same frame, at most once per beat. Without a GPU each drawn frame costs the
 * engine the whole changed area of the window, and scrolling text changes all of a terminal;
 * nobody reads 45 lines a second anyway. A quiet view's output is drawn on the next frame.
 */
export const STREAM_DRAW_MS = 1000;
/** Output held for the beat past which it is written at once (a flood, as the session's flow window allows). */
export const STREAM_HOLD_CHARS = 16 * 1024;
/**
 * After a key typed into a view, how long its output is drawn on the next frame, so that the
 * echo shows at once: the key's way to the program and back. No longer: a streaming view draws
 * every frame meanwhile, and with a few of them doing so the page falls behind, echoes too. An
 * echo later than this shows at the next beat.
 */
export const ECHO_DRAW_MS = 500;
/**
 * Output a view not shown keeps to write once it is shown again. Past it, the view shows the
 * session's scrollback afresh instead (it holds the same pieces, within its own bound).
 */
export const HIDDEN_OUTPUT_CHARS = CHUNK_THRESHOLD;
const GLYPH_IDLE_MS = 3000;
const GLYPH_EVERY_N_TICKS = 8;
const CANVAS_DRIFT = 0.08;
let healJoins = 0;

// Output after which the whole screen is drawn again: alternate screen on or off, clear
// screen, clear scrollback, full reset.
const REDRAW_TRIGGERS = ['\x1b[?1049h', '\x1b[?1049l', '\x1b[2J', '\x1b[3J', '\x1bc'];
const hasRedrawTrigger = (text: string) => REDRAW_TRIGGERS.some((t) => text.includes(t));
const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
// The end of one piece and the start of the next, long enough to hold any trigger cut between them.
const TRIGGER_SEAM = Math.max(...REDRAW_TRIGGERS.map((t) => t.length)) - 1;
const seam = (before: string, after: string) => before.slice(-TRIGGER_SEAM) + after.slice(0, TRIGGER_SEAM);
/** Largest part of gathered output handed to the widget in one write. */
export const WRITE_GROUP_CHARS = 64 * 1024;
/** The same while more than one view has output to parse (several terminals taking a flood). */
export const SHARED_WRITE_GROUP_CHARS = 8 * 1024;
/** A part this short skips the turns: parsing it holds the page up for no time worth sharing. */
const SHORT_PART_CHARS = 4 * 1024;
// Views with output gathered or still being parsed.
const outputViews = new Set<TerminalView>();

// While several views have output, their parts are parsed one at a time page-wide, the views
// taking turns, and the page gets a task of its own between two parts. Widgets handed several
// parts each parse them in slices of their own that the page runs back to back with its other
// timers (tens of milliseconds while several terminals take a flood), so the host's answers
// and the page's other work waited behind all of them.
const partTurns: TerminalView[] = [];
let partInWidget = 0; // token of the part a widget is parsing; 0: none
let partTokens = 0;

/** Runs the next part's turn as a task of its own, after what already waits in the page's queue. */
function hop(): void {
  nextTask(pumpParts);
}

function pumpParts(): void {
  while (partInWidget === 0 && partTurns.length > 0) {
    const view = partTurns.shift()!;
    if (view.writeNextPart()) return;
  }
}

/** The part in a widget is done with (parsed, or its view dropped it): the next one's turn. */
function partDone(token: number): void {
  if (token !== partInWidget) return;
  partInWidget = 0;
  hop();
}

const ARROW_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);
const FONT_KEYS = new Set(['=', '+', '-', '_', '0']);

export interface TerminalLook {
  theme: ITheme;
  cursorStyle: 'block' | 'underline' | 'bar';
  cursorBlink: boolean;
  fontSize: number;
  fontFamily: string;
  lineHeight: number;
}

export interface TerminalViewOptions {
  onInitialFit?: (rows: number, cols: number) => void;
  onFocusChange?: (focused: boolean) => void;
  /** After a paste: why nothing of it was sent, or what was left out of what was. */
  onPasteNotice?: (notice: PasteNotice) => void;
}

interface Size {
  rows: number;
  cols: number;
}

interface Renderer {
  dispose(): void;
  clearTextureAtlas?(): void;
  onContextLoss?: (listener: () => void) => { dispose(): void };
}

/**
 * Reads the clipboard as text to paste: the web view's rich read first (an image there
 * means nothing is pasted), then its plain-text read, then the host's clipboard. The engine
 * hands pages only text offered as "text/plain"; the host reads the X targets too
 * (UTF8_STRING, STRING, TEXT) that xterm, xclip and many other programs offer alone.
 */
export async function readClipboardText(): Promise<string> {
  const clip = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (clip && typeof clip.read === 'function') {
    try {
      const items = await clip.read();
      if (items.some((item) => item.types.some((t) => t.startsWith('image/')))) return '';
      const item = items.find((i) => i.types.includes('text/plain'));
      const text = item ? await (await item.getType('text/plain')).text() : '';
      if (text) return text;
    } catch {
      // fall back to the plain read
    }
  }
  if (clip && typeof clip.readText === 'function') {
    try {
      const text = await clip.readText();
      if (text) return text;
    } catch {
      // fall back to the host
    }
  }
  try {
    return await readClipboardTextFromHost();
  } catch {
    return '';
  }
}

export class TerminalView implements ProbedTerminalView {
  readonly term: Terminal;
  private readonly fit = new FitAddon();
  private renderer: Renderer | null = null;
  private disposed = false;
  private readonly cleanups: (() => void)[] = [];

  sessionId: string | null = null;
  // The session this view counts as shown (see shownSessions).
  private countedShown: string | null = null;
  private bindGeneration = 0;
  private unbindCurrent: (() => void) | null = null;

  // Size bookkeeping.
  private lastSent: Size | null = null;
  private drifted = false;
  private repaintToken = 0;
  private forcedResize = false;
  private initialFitReported = false;
  private boundBefore = false;

  // Output.
  private pending: string[] = [];
  // Set while earlier output is being read back: new output waits behind it.
  private holdOutput = false;
  private pendingTaken: (() => void)[] = [];
  // Pieces handed to the widget whose parsing has not been reported yet.
  private readonly parsing = new Set<() => void>();
  // Parts waiting for their turn, and the token of this view's part in the widget (0: none).
  private parts: { text: string; redraw: boolean; taken: () => void }[] = [];
  private partToken = 0;
  private outputFrame: number | null = null;
  private outputTimer: ReturnType<typeof setTimeout> | null = null;
  // The wait for the page-wide beat of a streaming view, its last write, what it holds and when a key was typed.
  private beatTimer: ReturnType<typeof setTimeout> | null = null;
  private lastFlush = Number.NEGATIVE_INFINITY;
  private pendingChars = 0;
  // The end of the output last written, for a redraw trigger cut between two writes.
  private writtenTail = '';
  private echoUntil = 0;
  private lastOutputTime = 0;
  private lastGlyphClear = -1;
  private cursorBlink: boolean;
  // The blink is paused from a piece of output until BLINK_PAUSE_MS after the last one.
  private blinkPaused = false;
  private blinkTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly layerBlink: CursorLayerBlink;
  private inputFocused = false;

  // Not shown: output goes to `hiddenOutput` (or, past its bound, is left to the session's
  // scrollback) and nothing is drawn; the renderer and its drawing surfaces are given back.
  private shown = true;
  private hiddenOutput: string[] = [];
  private hiddenChars = 0;
  private hiddenOverflow = false;
  private rendererLoad: Promise<void> | null = null;
  private stopCatchUp: () => void = () => {};

  // Repairs.
  private resizeFrame: number | null = null;
  private resizeTimer: ReturnType<typeof setTimeout> | null = null;
  private healTimer: ReturnType<typeof setTimeout> | null = null;
  private lastProposedCols: number | null = null;
  // Views' glyph rebuilds fall on different ticks.
  private healTicks = healJoins++ % GLYPH_EVERY_N_TICKS;
  private scale = 1;

  /** Settles once the renderer has loaded, or failed to load and left the built-in one in use. */
  readonly rendererReady: Promise<void>;

  /** Called with every text once the widget has parsed it (automation probe only). */
  onParsed: ((data: string) => void) | null = null;
  private readonly probed: boolean;

  constructor(
    readonly container: HTMLElement,
    look: TerminalLook,
    private readonly options: TerminalViewOptions = {},
  ) {
    this.cursorBlink = look.cursorBlink;
    this.term = new Terminal({
      cursorBlink: look.cursorBlink,
      cursorStyle: look.cursorStyle,
      fontSize: look.fontSize,
      fontFamily: look.fontFamily,
      lineHeight: look.lineHeight,
      theme: look.theme,
      allowTransparency: true,
      scrollback: 5000,
      convertEol: false,
      fastScrollSensitivity: 5,
      smoothScrollDuration: 0,
      logLevel: 'warn',
      linkHandler: { activate: (_e, uri) => openLink(uri) },
    });
    this.layerBlink = new CursorLayerBlink(container, this.term);
    this.probed = registerTerminalProbe(this, this.cleanups);
    this.rendererReady = this.mount();
  }

  // -------------------------------------------------------------------------------------
  // Mount and unmount

  private mount(): Promise<void> {
    const { term, container } = this;
    term.loadAddon(this.fit);
    term.loadAddon(new WebLinksAddon((_e, uri) => openLink(uri)));
    term.open(container);

    this.listen(container, 'focusin', () => {
      this.options.onFocusChange?.(true);
      this.healViewport();
    });
    this.listen(container, 'focusout', (e) => {
      const next = (e as FocusEvent).relatedTarget as Node | null;
      if (!next || !container.contains(next)) this.options.onFocusChange?.(false);
    });

    // All pasting goes through the keys and the context menu, so that it is framed and sent
    // once; the widget's own paste from its hidden input is cancelled before it sees it.
    const cancelPaste = (e: Event) => {
      const type = (e as InputEvent).inputType;
      if (e.type === 'paste' || type === 'insertFromPaste' || type === 'insertFromPasteAsQuotation') {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
    };
    for (const type of ['paste', 'beforeinput', 'input']) this.listen(container, type, cancelPaste, true);

    // The focus of the widget's input, as the widget itself follows it: that field's own focus and
    // blur, which also come when the window loses or regains the keyboard.
    const input = term.textarea;
    if (input) {
      this.inputFocused = document.activeElement === input && document.hasFocus();
      const follow = (focused: boolean) => () => {
        this.inputFocused = focused;
        this.applyBlink();
      };
      this.listen(input, 'focus', follow(true));
      this.listen(input, 'blur', follow(false));
    }

    skipViewportEchoRedraw(term);
    term.attachCustomKeyEventHandler((e) => this.handleKey(e));
    this.listen(container, 'contextmenu', (e) => {
      e.preventDefault();
      void this.paste();
    });

    if (this.hasSize() && this.fitIfValid()) this.lastSent = { rows: term.rows, cols: term.cols };

    const rendererReady = this.loadRenderer();

    if (typeof ResizeObserver !== 'undefined') {
      const ro = new ResizeObserver(() => this.handleResize());
      ro.observe(container);
      this.cleanups.push(() => ro.disconnect());
    }
    if (typeof IntersectionObserver !== 'undefined') {
      const io = new IntersectionObserver(
        (entries) => {
          if (entries.some((e) => e.isIntersecting && e.intersectionRatio > 0)) this.handleResize();
        },
        { threshold: 0.5 },
      );
      io.observe(container);
      this.cleanups.push(() => io.disconnect());
    }

    this.listen(document, 'visibilitychange', () => {
      this.applyBlink();
      if (!document.hidden) this.healViewport();
    });
    this.listen(window, 'focus', () => this.healViewport());
    this.listen(window, 'quorvale-refit', () => {
      if (this.isViewportBroken() || !this.isScrolledUp()) this.handleResize();
    });

    if (isDesktopApp()) {
      this.hostListen(onWindowFocusChanged((focused) => focused && this.healViewport()));
      windowScaleFactor().then(
        (s) => (this.scale = s),
        () => {},
      );
      this.hostListen(onScaleChanged((s) => (this.scale = s > 0 ? s : 1)));
      this.hostListen(onFileDrop((drop) => this.handleDrop(drop.paths, drop.position)));
    }

    // Each view ticks on its own timer; a tick in a hidden window does nothing.
    this.cleanups.push(startHealTick(() => this.healTick()));
    return rendererReady;
  }

  dispose(): void {
    if (this.disposed) return;
    this.leaveScrollMark();
    this.unbind();
    this.disposed = true;
    this.countShown();
    for (const c of this.cleanups.splice(0)) {
      try {
        c();
      } catch {
        // keep tearing down
      }
    }
    for (const t of [this.resizeTimer, this.healTimer, this.blinkTimer]) if (t) clearTimeout(t);
    this.layerBlink.set(false);
    this.cancelOutputSchedule();
    this.dropUnwritten();
    this.releaseTaken();
    this.dropHiddenOutput();
    if (this.resizeFrame !== null) cancelAnimationFrame(this.resizeFrame);
    // The widget falls back to its built-in renderer as this one goes, and that one measures its
    // cells, each time laying out the document: with the screen that goes still in it (a large
    // open file beside, seconds each). A view goes with its screen, which leaves the document
    // before the next microtask, so the renderer and the widget go then.
    queueMicrotask(() => {
      this.releaseRenderer();
      this.term.dispose();
    });
  }

  /**
   * A view that goes while its reader is scrolled up leaves the place with the session's buffer,
   * so that the session's next view opens there (a kept grid let go, shown again). Only when the
   * widget holds exactly the buffer's text up to a known point: nothing on its way to it, and
   * nothing left out while hidden.
   */
  private leaveScrollMark(): void {
    const sid = this.sessionId;
    if (!sid || !this.unbindCurrent) return;
    const b = this.term.buffer.active;
    const up = b.type === 'normal' ? b.baseY - b.viewportY : 0;
    const exact = !this.holdOutput && !this.hiddenOverflow && this.pending.length === 0 && this.parts.length === 0 && this.parsing.size === 0;
    keepScrollMark(sid, exact && up > 0 ? { linesUp: up, at: sessionBufferEnd(sid) - this.hiddenChars } : null);
  }

  private listen(target: EventTarget, type: string, fn: (e: Event) => void, capture = false): void {
    target.addEventListener(type, fn, capture);
    this.cleanups.push(() => target.removeEventListener(type, fn, capture));
  }

  private hostListen(pending: Promise<Unsubscribe>): void {
    pending.then(
      (off) => (this.disposed ? off() : this.cleanups.push(off)),
      () => {},
    );
  }

  // -------------------------------------------------------------------------------------
  // Renderer

  /** Loads the renderer unless one is loaded or loading; a view not shown loads none. */
  private loadRenderer(): Promise<void> {
    if (this.renderer || !this.shown) return Promise.resolve();
    this.rendererLoad ??= this.makeRenderer().finally(() => (this.rendererLoad = null));
    return this.rendererLoad;
  }

  private async makeRenderer(): Promise<void> {
    try {
      if (typeof document !== 'undefined' && document.fonts?.ready) await document.fonts.ready;
    } catch {
      // load anyway
    }
    if (this.disposed || !this.shown) return;
    if (this.hasSize()) this.fitIfValid();
    try {
      const renderer: Renderer = isDesktopApp()
        ? new (await import('@xterm/addon-canvas')).CanvasAddon()
        : new (await import('@xterm/addon-webgl')).WebglAddon();
      if (this.disposed || !this.shown || this.renderer) return;
      this.term.loadAddon(renderer as never);
      this.renderer = renderer;
      renderer.onContextLoss?.(() => this.handleContextLoss());
    } catch {
      this.renderer = null;
      if (!this.disposed) this.scheduleFrameResize();
      return;
    }
    if (this.disposed) return;
    this.fitIfValid();
    const { rows, cols } = this.term;
    if (rows > 0 && cols > 0 && !sameSize(this.lastSent, { rows, cols })) this.syncPtyDims(rows, cols);
    this.redraw();
    this.applyBlink();
  }

  private handleContextLoss(): void {
    this.releaseRenderer();
    this.applyBlink();
    this.forcedResize = true;
    this.scheduleFrameResize();
    const retry = setTimeout(() => void this.loadRenderer(), RENDERER_RETRY_MS);
    this.cleanups.push(() => clearTimeout(retry));
  }

  /**
   * Disposes the renderer and empties its canvases on the spot: their pixels are given back now,
   * not whenever the page's collector comes to the elements. The widget draws with its built-in
   * renderer meanwhile.
   */
  private releaseRenderer(): void {
    const renderer = this.renderer;
    this.renderer = null;
    if (!renderer) return;
    const canvases = Array.from(this.container.querySelectorAll<HTMLCanvasElement>('.xterm-screen canvas'));
    try {
      renderer.dispose();
    } catch {
      // already gone
    }
    for (const c of canvases) {
      if (c.isConnected) continue;
      c.width = 0;
      c.height = 0;
    }
  }

  /**
   * The renderer's canvases of a hidden view, emptied: their pixels are given back while the
   * renderer stays. Disposing it instead would put the widget's own DOM renderer in its place,
   * which lays out and draws every row once more on hiding and again on showing, for most of a
   * second of the page's time on a switch.
   */
  private emptyCanvases(): void {
    for (const c of this.container.querySelectorAll<HTMLCanvasElement>('.xterm-screen canvas')) {
      c.width = 0;
      c.height = 0;
    }
  }

  /** Gives the renderer's canvases their size back and has every row drawn. */
  private refillCanvases(): void {
    const { rows, cols } = this.term;
    try {
      // The render service sizes the renderer's layers and draws them whole; the widget offers
      // no public call for a size it already has.
      (this.term as unknown as { _core: { _renderService: { handleResize(c: number, r: number): void } } })._core._renderService.handleResize(cols, rows);
    } catch {
      // the next fit sizes them
    }
    this.redraw();
  }

  /**
   * Shows or hides the view. Hidden, it draws nothing: its output is kept (up to
   * HIDDEN_OUTPUT_CHARS, else left to the session's scrollback) and counts as taken in, so the
   * session runs on; the cursor stops blinking and the renderer's canvases are emptied. Shown
   * again, it sizes them anew and shows everything that came meanwhile.
   */
  setShown(shown: boolean): void {
    if (this.disposed || shown === this.shown) return;
    this.shown = shown;
    this.countShown();
    if (!shown) {
      // What waits for the next frame is kept with the rest.
      this.cancelOutputSchedule();
      for (const piece of this.pending.splice(0)) this.keepHidden(piece);
      this.pendingChars = 0;
      for (const done of this.pendingTaken.splice(0)) done();
      this.settleOutput();
      this.stopCatchUp();
      this.emptyCanvases();
      this.applyBlink();
      return;
    }
    if (this.renderer) this.refillCanvases();
    else void this.loadRenderer();
    // What came while hidden shows with the screen, not at the next beat.
    this.lastFlush = Number.NEGATIVE_INFINITY;
    this.applyBlink();
    const pieces = this.hiddenOutput;
    const overflow = this.hiddenOverflow;
    this.dropHiddenOutput();
    const sid = this.sessionId;
    // Earlier output still being read back shows everything, what came meanwhile too.
    if (this.holdOutput) pieces.length = 0;
    else if (overflow && sid) this.catchUp(sid);
    else for (const piece of pieces) this.gather(piece);
    this.handleResize();
  }

  private keepHidden(piece: string): void {
    if (this.hiddenOverflow) return;
    this.hiddenChars += piece.length;
    if (this.hiddenChars <= HIDDEN_OUTPUT_CHARS) {
      this.hiddenOutput.push(piece);
      return;
    }
    this.hiddenOverflow = true;
    this.hiddenOutput = [];
  }

  private dropHiddenOutput(): void {
    this.hiddenOutput = [];
    this.hiddenChars = 0;
    this.hiddenOverflow = false;
  }

  /**
   * Shows the session's scrollback afresh, as a re-attach does; output that comes meanwhile
   * waits behind it, so that lines keep their order.
   */
  private catchUp(sessionId: string): void {
    const text = getSessionBuffer(sessionId);
    this.term.reset();
    this.restoreModes(sessionId);
    let left = text.length;
    const bind = this.bindGeneration;
    const finish = () => {
      if (!this.holdOutput || bind !== this.bindGeneration) return;
      this.holdOutput = false;
      this.term.scrollToBottom();
      if (this.pending.length > 0 && !this.flushScheduled()) this.scheduleFlush();
    };
    this.holdOutput = true;
    const stop = replayBuffer(
      {
        write: (piece) => {
          left -= piece.length;
          this.writeToWidget(piece, left === 0 ? finish : undefined);
        },
      },
      text,
    );
    if (text.length === 0) finish();
    this.stopCatchUp = () => {
      stop();
      this.stopCatchUp = () => {};
      if (bind === this.bindGeneration) this.holdOutput = false;
    };
  }

  private scheduleFrameResize(): void {
    requestAnimationFrame(() => {
      if (!this.disposed) this.handleResize();
    });
  }

  private clearGlyphCache(): void {
    this.lastGlyphClear = Date.now();
    try {
      this.term.clearTextureAtlas();
    } catch {
      // nothing cached
    }
  }

  // -------------------------------------------------------------------------------------
  // Fitting

  private hasSize(): boolean {
    return this.container.clientWidth > 0 && this.container.clientHeight > 0;
  }

  /** The fit add-on's rows and columns for the container, or null when below the floor. */
  private propose(): Size | null {
    const d = this.fit.proposeDimensions();
    if (!d || !Number.isFinite(d.rows) || !Number.isFinite(d.cols)) return null;
    if (d.cols < MIN_PTY_COLS || d.rows < MIN_PTY_ROWS) return null;
    return { rows: d.rows, cols: d.cols };
  }

  private fitIfValid(): boolean {
    try {
      if (!this.propose()) return false;
      this.fit.fit();
      this.reportInitialFit();
      return true;
    } catch {
      return false;
    }
  }

  private reportInitialFit(): void {
    if (this.initialFitReported || this.term.rows <= 0 || this.term.cols <= 0) return;
    this.initialFitReported = true;
    this.options.onInitialFit?.(this.term.rows, this.term.cols);
  }

  private redraw(): void {
    try {
      this.term.refresh(0, this.term.rows - 1);
    } catch {
      // the next refit tries again
    }
  }

  /** Fits the widget to its container; with `tell`, the session gets the new size too. */
  fitTerminal(tell: boolean): void {
    try {
      const { term } = this;
      if (this.disposed || document.hidden || !this.hasSize()) return;
      const p = this.propose();
      if (!p) return;
      if (p.rows === term.rows && p.cols === term.cols && !this.forcedResize) {
        if (tell) {
          if (!sameSize(this.lastSent, p)) this.syncPtyDims(p.rows, p.cols);
          else if (this.drifted) {
            this.drifted = false;
            this.forcePtyRepaint(p.rows, p.cols);
          }
        }
        return;
      }
      const scrolledUp = this.isScrolledUp();
      const fromBottom = term.buffer.active.baseY - term.buffer.active.viewportY;
      this.fit.fit();
      this.reportInitialFit();
      if (scrolledUp) term.scrollToLine(Math.max(0, term.buffer.active.baseY - fromBottom));
      const now = { rows: term.rows, cols: term.cols };
      if (tell) {
        if (!sameSize(this.lastSent, now) && now.rows > 0 && now.cols > 0) this.syncPtyDims(now.rows, now.cols);
      } else if (this.lastSent && !sameSize(this.lastSent, now)) {
        this.drifted = true;
      }
      this.redraw();
    } catch {
      // the next resize event, refit or heal tick tries again
    }
  }

  /**
   * Follows the container on every frame without telling the session, and tells it the
   * size once the resizing has paused for 50 ms.
   */
  handleResize(): void {
    if (this.disposed) return;
    if (this.resizeFrame !== null) cancelAnimationFrame(this.resizeFrame);
    this.resizeFrame = requestAnimationFrame(() => {
      this.resizeFrame = null;
      this.fitTerminal(false);
    });
    if (this.resizeTimer) clearTimeout(this.resizeTimer);
    this.resizeTimer = setTimeout(() => {
      this.resizeTimer = null;
      this.fitTerminal(true);
    }, RESIZE_SETTLE_MS);
  }

  private syncPtyDims(rows: number, cols: number): void {
    const sent = { rows, cols };
    this.lastSent = sent;
    this.drifted = false;
    this.repaintToken++;
    const sid = this.sessionId;
    if (!sid) return;
    void resizePty(sid, rows, cols).then((ok) => {
      if (!ok && this.lastSent === sent) this.lastSent = null;
    });
  }

  /** Shrinks the session by one row and restores it, which makes its program redraw. */
  private forcePtyRepaint(rows: number, cols: number): void {
    if (rows - 1 < MIN_PTY_ROWS) return;
    const token = ++this.repaintToken;
    const sid = this.sessionId;
    if (!sid) return;
    void resizePty(sid, rows - 1, cols).then(() => {
      const t = setTimeout(() => {
        if (this.disposed || this.repaintToken !== token) return;
        void resizePty(sid, rows, cols).then((ok) => {
          if (!ok) this.lastSent = null;
        });
      }, REPAINT_GAP_MS);
      this.cleanups.push(() => clearTimeout(t));
    });
  }

  private isScrolledUp(): boolean {
    if (this.forcedResize) {
      this.forcedResize = false;
      return false;
    }
    const b = this.term.buffer.active;
    return b.viewportY < b.baseY;
  }

  /** Lines in the scrollback, but a viewport that cannot scroll to them. */
  private isViewportBroken(): boolean {
    if (this.term.buffer.active.baseY <= 0) return false;
    const viewport = this.container.querySelector<HTMLElement>('.xterm-viewport');
    if (!viewport) return false;
    const range = viewport.scrollHeight - viewport.clientHeight;
    return viewport.scrollHeight <= viewport.clientHeight + 5 || range < 1;
  }

  healViewport(): void {
    if (this.healTimer || this.disposed) return;
    this.healTimer = setTimeout(() => {
      this.healTimer = null;
      this.redraw();
      if (this.isViewportBroken() || !this.isScrolledUp()) this.handleResize();
    }, HEAL_DEBOUNCE_MS);
  }

  focus(): void {
    if (this.disposed) return;
    if (this.container.contains(document.activeElement)) return;
    this.term.focus();
    if (this.isViewportBroken() || !this.isScrolledUp()) this.handleResize();
  }

  /** The slow periodic repair of drawing and size. */
  healTick(): void {
    try {
      const { term } = this;
      if (this.disposed || !this.shown || !this.hasSize() || document.hidden) return;
      const p = this.propose();
      if (!p) return;
      this.healTicks++;
      // Glyphs are rebuilt after a pause in output, once per stretch of output: with nothing
      // written since the last rebuild, another one would draw the same glyphs again.
      if (
        this.healTicks % GLYPH_EVERY_N_TICKS === 0 &&
        this.renderer &&
        this.lastOutputTime > this.lastGlyphClear &&
        Date.now() - this.lastOutputTime >= GLYPH_IDLE_MS
      ) {
        this.clearGlyphCache();
        this.redraw();
      }
      const canvas = this.container.querySelector<HTMLCanvasElement>('.xterm-screen canvas');
      if (canvas && term.cols > 0 && this.renderer) {
        const width = this.container.clientWidth;
        if (Math.abs(canvas.width / (window.devicePixelRatio || 1) - width) > width * CANVAS_DRIFT) {
          this.fit.fit();
          this.redraw();
          return;
        }
      }
      if (this.isViewportBroken()) {
        this.handleResize();
        return;
      }
      if (this.isScrolledUp()) return;
      const rowsDrifted = Math.abs(p.rows - term.rows) >= 2;
      // A column change must be proposed on two ticks in a row before it is applied.
      const colsConfirmed = p.cols !== term.cols && p.cols === this.lastProposedCols;
      this.lastProposedCols = p.cols;
      if (!rowsDrifted && !colsConfirmed) return;
      this.fit.fit();
      this.syncPtyDims(term.rows, term.cols);
      this.redraw();
    } catch {
      // the next tick tries again
    }
  }

  // -------------------------------------------------------------------------------------
  // Session binding

  /** Binds the view to a session, or to none; the previous binding is undone first. */
  bind(sessionId: string | null): void {
    this.unbind();
    this.sessionId = sessionId;
    this.countShown();
    if (!sessionId || this.disposed) return;
    const { term } = this;
    const generation = ++this.bindGeneration;
    const current = () => generation === this.bindGeneration && !this.disposed;
    let stopReplay: () => void = () => {};

    term.reset();
    this.redraw();

    let clearTimer: ReturnType<typeof setTimeout> | null = null;
    // Nothing in memory (or earlier output still being read back): the session's saved
    // scrollback is read into its buffer first. Output arriving meanwhile waits, so that lines
    // keep their order; once the history is in, the whole buffer is shown (it holds the
    // waiting output too). A view that shows saved history is a re-attach: it is not cleared.
    if (!getSessionBuffer(sessionId) && !sessionBufferRestore(sessionId)) restoreSessionBuffersFromDisk([sessionId]);
    const restore = sessionBufferRestore(sessionId);
    const reattach = !restore && getSessionBuffer(sessionId).length > 0;
    if (restore) {
      this.holdOutput = true;
      restore.then((found) => {
        if (!current()) return;
        this.holdOutput = false;
        // The buffer holds everything that waited, and what came before this view listened;
        // the replay below writes it, so nothing waits for the pieces held back.
        this.pending = [];
        this.pendingChars = 0;
        this.dropUnwritten();
        this.releaseTaken();
        this.dropHiddenOutput();
        const text = getSessionBuffer(sessionId);
        if (text) {
          this.restoreModes(sessionId);
          stopReplay = replayBuffer(this.widgetWriter(), text);
        }
        if (!found) return;
        if (clearTimer) clearTimeout(clearTimer);
        clearTimer = null;
        term.scrollToBottom();
        this.forcePtyRepaint(term.rows, term.cols);
      });
    } else if (reattach) {
      // Where an earlier view of the session left its reader, the replay stops to scroll there;
      // what follows comes below, as it does while the reader is scrolled up.
      const place = takeScrollMark(sessionId);
      const scrollBack = () => current() && place && term.scrollToLine(Math.max(0, term.buffer.active.baseY - place.linesUp));
      this.restoreModes(sessionId);
      stopReplay = replayBuffer(place ? this.widgetWriterUntil(place.offset, scrollBack) : this.widgetWriter(), getSessionBuffer(sessionId));
      term.scrollToBottom();
    }

    const size = { rows: term.rows, cols: term.cols };
    if (reattach && this.boundBefore && sameSize(this.lastSent, size)) {
      this.forcePtyRepaint(size.rows, size.cols);
    } else {
      void resizePty(sessionId, size.rows, size.cols).then((ok) => {
        if (!ok && current() && sameSize(this.lastSent, size)) this.lastSent = null;
      });
    }
    this.lastSent = size;

    const input = term.onData((data) => {
      this.echoUntil = Date.now() + ECHO_DRAW_MS;
      void writePty(sessionId, data);
    });

    let unsubscribe: (() => void) | null = null;
    registerPtyOutput(sessionId, (text) => this.enqueue(text)).then(
      (off) => (current() ? (unsubscribe = off) : off()),
      () => {},
    );

    if (!reattach) {
      clearTimer = setTimeout(() => {
        if (current() && term.buffer.active.type === 'normal') term.write('\x1b[3J');
      }, SCROLLBACK_CLEAR_MS);
    }

    this.boundBefore = true;

    this.unbindCurrent = () => {
      this.bindGeneration++;
      this.cancelOutputSchedule();
      if (clearTimer) clearTimeout(clearTimer);
      this.repaintToken++;
      this.pending = [];
      this.pendingChars = 0;
      this.holdOutput = false;
      this.dropUnwritten();
      this.releaseTaken();
      this.dropHiddenOutput();
      this.stopCatchUp();
      stopReplay();
      input.dispose();
      unsubscribe?.();
    };
  }

  /** Keeps the page's count of shown views current for the session this view shows, if any. */
  private countShown(): void {
    const now = !this.disposed && this.shown ? this.sessionId : null;
    if (now === this.countedShown) return;
    if (this.countedShown) countShownView(this.countedShown, -1);
    if (now) countShownView(now, 1);
    this.countedShown = now;
  }

  unbind(): void {
    const undo = this.unbindCurrent;
    this.unbindCurrent = null;
    undo?.();
  }

  /**
   * Sets a widget just reset to the modes the session's program had where its buffered output
   * begins, so that the replay ends in the modes the program has now (mouse reporting, the
   * alternate screen, bracketed paste), also when the output that set them was cut off.
   */
  private restoreModes(sessionId: string): void {
    const modes = sessionBufferModes(sessionId);
    if (modes) this.term.write(modes);
  }

  private widgetWriter() {
    return { write: (data: string) => this.writeToWidget(data) };
  }

  /** Writes into the widget and runs `then` once it has parsed the first `offset` characters. */
  private widgetWriterUntil(offset: number, then: () => void) {
    let written = 0;
    let reached = false;
    return {
      write: (data: string) => {
        const cut = offset - written;
        written += data.length;
        if (reached || cut > data.length) return this.writeToWidget(data);
        reached = true;
        this.writeToWidget(data.slice(0, cut), then);
        if (cut < data.length) this.writeToWidget(data.slice(cut));
      },
    };
  }

  private writeToWidget(data: string, afterParse?: () => void): void {
    if (this.probed) {
      this.term.write(data, () => {
        this.onParsed?.(data);
        afterParse?.();
      });
    } else {
      this.term.write(data, afterParse);
    }
  }

  /**
   * Gathers a piece for the next frame; settles once the widget has parsed it. A view not shown
   * keeps the piece for later and has nothing to wait for.
   */
  private enqueue(text: string): Promise<void> | undefined {
    if (!this.shown) {
      this.lastOutputTime = Date.now();
      this.keepHidden(text);
      return undefined;
    }
    return this.gather(text);
  }

  private gather(text: string): Promise<void> {
    this.pending.push(text);
    outputViews.add(this);
    this.noteOutput();
    this.pendingChars += text.length;
    const taken = new Promise<void>((resolve) => this.pendingTaken.push(resolve));
    if (this.holdOutput) return taken;
    // A key's echo goes to the widget at once, which draws it on the next frame: waiting for a
    // frame here first would show it a frame later.
    if (Date.now() < this.echoUntil) {
      this.flush();
      return taken;
    }
    if (this.beatTimer !== null && this.beatWait() === 0) {
      clearTimeout(this.beatTimer);
      this.beatTimer = null;
    }
    if (!this.flushScheduled()) this.scheduleFlush();
    return taken;
  }

  private flushScheduled(): boolean {
    return this.outputFrame !== null || this.beatTimer !== null;
  }

  /** Writes what is gathered on the next frame, or, while the view's output streams, at the next beat. */
  private scheduleFlush(): void {
    const wait = this.beatWait();
    if (wait > 0) {
      this.beatTimer = setTimeout(() => {
        this.beatTimer = null;
        this.scheduleFrameFlush();
      }, wait);
      return;
    }
    this.scheduleFrameFlush();
  }

  private scheduleFrameFlush(): void {
    this.outputFrame = requestAnimationFrame(() => this.flush());
    this.outputTimer = setTimeout(() => this.flush(), OUTPUT_FALLBACK_MS);
  }

  /** Milliseconds to the page-wide beat this view's output waits for; 0 when it is written on the next frame. */
  private beatWait(): number {
    const now = Date.now();
    if (now - this.lastFlush >= STREAM_DRAW_MS || now < this.echoUntil || this.pendingChars >= STREAM_HOLD_CHARS) return 0;
    return Math.ceil(now / STREAM_DRAW_MS) * STREAM_DRAW_MS - now;
  }

  private cancelOutputSchedule(): void {
    if (this.outputFrame !== null) cancelAnimationFrame(this.outputFrame);
    if (this.outputTimer !== null) clearTimeout(this.outputTimer);
    if (this.beatTimer !== null) clearTimeout(this.beatTimer);
    this.outputFrame = null;
    this.outputTimer = null;
    this.beatTimer = null;
  }

  /** Output this view will never parse counts as taken in: nothing waits for it. */
  private releaseTaken(): void {
    for (const done of this.pendingTaken.splice(0)) done();
    for (const done of Array.from(this.parsing)) done();
    this.settleOutput();
  }

  /** Leaves the views with output once nothing is gathered and nothing is being parsed. */
  private settleOutput(): void {
    if (this.pending.length === 0 && this.parsing.size === 0) outputViews.delete(this);
  }

  /**
   * Writes every piece gathered since the last frame, handed to the widget in parts of at most
   * WRITE_GROUP_CHARS: a long piece is cut into parts, short ones in a row go together. A piece
   * is acknowledged once its last part is parsed, so the session's reading never waits for the
   * whole frame. While several views have output, the parts go to the widgets one at a time,
   * page-wide (`pumpParts`): the views take turns, and small parts keep each turn short, so
   * that the page's other work (the host's answers among it) waits behind one short part
   * instead of long slices. Long pieces are not joined first: a flood would otherwise copy all
   * of its output once more per frame.
   */
  private flush(): void {
    this.cancelOutputSchedule();
    if (this.disposed || this.pending.length === 0) {
      this.releaseTaken();
      return;
    }
    const pieces = this.pending;
    const waiting = this.pendingTaken.splice(0);
    this.pending = [];
    this.pendingChars = 0;
    this.lastFlush = Date.now();
    // A trigger may be cut between two writes as well as between two pieces of one.
    const redraw = pieces.some((p, i) => hasRedrawTrigger(p) || hasRedrawTrigger(seam(i > 0 ? pieces[i - 1] : this.writtenTail, p)));
    let tail = '';
    for (let i = pieces.length - 1; i >= 0 && tail.length < TRIGGER_SEAM; i--) tail = pieces[i].slice(-TRIGGER_SEAM) + tail;
    this.writtenTail = (this.writtenTail + tail).slice(-TRIGGER_SEAM);
    const partChars = outputViews.size > 1 ? SHARED_WRITE_GROUP_CHARS : WRITE_GROUP_CHARS;
    // The whole screen is drawn again after the last part that holds a character.
    let lastText = pieces.length - 1;
    while (lastText > 0 && pieces[lastText].length === 0) lastText--;
    for (let i = 0; i < pieces.length; ) {
      const piece = pieces[i];
      if (piece.length > partChars) {
        for (let start = 0; start < piece.length; ) {
          let end = Math.min(piece.length, start + partChars);
          // A part never ends between the two halves of a surrogate pair.
          if (end < piece.length && isHighSurrogate(piece.charCodeAt(end - 1))) end--;
          const done = end === piece.length ? [waiting[i]] : [];
          this.writePart(piece.slice(start, end), done, redraw && end === piece.length && i === lastText);
          start = end;
        }
        i++;
        continue;
      }
      let j = i + 1;
      let size = piece.length;
      while (j < pieces.length && size + pieces[j].length <= partChars) size += pieces[j++].length;
      const done = waiting.slice(i, j);
      // Pieces without a character have nothing to wait for.
      if (size === 0) for (const d of done) d();
      else this.writePart(j === i + 1 ? piece : pieces.slice(i, j).join(''), done, redraw && j > lastText);
      i = j;
    }
    this.settleOutput();
  }

  /** Hands one part to the widget, or queues it for its turn; `done` settle once it is parsed. */
  private writePart(part: string, done: (() => void)[], redraw: boolean): void {
    const taken = () => {
      this.parsing.delete(taken);
      for (const d of done) d();
      this.settleOutput();
    };
    this.parsing.add(taken);
    // Alone with output, the widget takes all of it at once: its own slices then alternate
    // with the page's other work, and nothing waits for a turn. So does a short part (what
    // streaming views gather for a beat): taken in together, their views draw in one frame.
    if ((outputViews.size <= 1 || part.length <= SHORT_PART_CHARS) && this.parts.length === 0) {
      this.writeToWidget(part, () => {
        if (redraw) this.redraw();
        taken();
      });
      return;
    }
    this.parts.push({ text: part, redraw, taken });
    if (this.parts.length === 1) partTurns.push(this);
    pumpParts();
  }

  /** This view's turn: hands its next part to the widget. False when it has none. */
  writeNextPart(): boolean {
    const part = this.parts.shift();
    if (!part) return false;
    if (this.parts.length > 0) partTurns.push(this);
    const token = ++partTokens;
    partInWidget = token;
    this.partToken = token;
    this.writeToWidget(part.text, () => {
      if (this.partToken === token) this.partToken = 0;
      if (part.redraw) this.redraw();
      part.taken();
      partDone(token);
    });
    return true;
  }

  /** Drops the parts not yet handed to the widget, and gives up the turn of the one it parses. */
  private dropUnwritten(): void {
    this.parts = [];
    const i = partTurns.indexOf(this);
    if (i >= 0) partTurns.splice(i, 1);
    const token = this.partToken;
    this.partToken = 0;
    if (token) partDone(token);
  }

  /** Writes text straight into the widget (the owner's handle). */
  write(text: string): void {
    if (this.disposed) return;
    this.noteOutput();
    this.writeToWidget(text);
  }

  private noteOutput(): void {
    this.lastOutputTime = Date.now();
    if (!this.cursorBlink) return;
    if (!this.blinkPaused) {
      this.blinkPaused = true;
      this.applyBlink();
    }
    // One timer for a whole stream of pieces: it waits out the pause from the last one.
    if (!this.blinkTimer) this.armBlinkResume(BLINK_PAUSE_MS);
  }

  private armBlinkResume(ms: number): void {
    this.blinkTimer = setTimeout(() => {
      this.blinkTimer = null;
      if (!this.cursorBlink || this.disposed) return;
      const left = this.lastOutputTime + BLINK_PAUSE_MS - Date.now();
      if (left > 0) return this.armBlinkResume(left);
      this.blinkPaused = false;
      this.applyBlink();
    }, ms);
  }

  /**
   * Who blinks the cursor, if anyone: with the setting on and no output pausing it, the view
   * blinks the cursor of the renderer's cursor layer (see cursorBlink) while its input has the
   * focus and the page is shown; without such a layer the widget blinks by itself.
   */
  private applyBlink(): void {
    if (this.disposed) return;
    const blink = this.cursorBlink && !this.blinkPaused && this.shown;
    const layer = hasCursorLayer(this.container);
    this.term.options.cursorBlink = blink && !layer;
    this.layerBlink.set(blink && layer && this.inputFocused && !document.hidden);
  }

  /** Whether the cursor is blinking now, by the widget or by this view (tests). */
  get cursorBlinking(): boolean {
    return this.term.options.cursorBlink === true || this.layerBlink.running;
  }

  // -------------------------------------------------------------------------------------
  // Keys, paste and drops

  /** Answers whether the widget handles the key itself. */
  handleKey(e: KeyboardEvent): boolean {
    const ctrl = e.ctrlKey && !e.altKey && !e.metaKey;
    const down = e.type === 'keydown';
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (ctrl && !e.shiftKey && ARROW_KEYS.has(e.key)) return false;
    if (ctrl && FONT_KEYS.has(e.key)) return false;
    if (ctrl && key === 'c' && down) {
      if (!this.term.hasSelection()) return true;
      this.copy(this.term.getSelection());
      if (!e.shiftKey) this.term.clearSelection();
      return false;
    }
    if (ctrl && key === 'v' && down) {
      e.preventDefault();
      void this.paste();
      return false;
    }
    if (e.key === 'Enter' && e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey) {
      // The key press that follows the key down would otherwise send a carriage return too.
      if (down && this.sessionId) void writePty(this.sessionId, '\x1b\r');
      return false;
    }
    return true;
  }

  private copy(text: string): void {
    if (!text) return;
    const done = isDesktopApp() ? writeClipboardText(text) : navigator.clipboard?.writeText(text);
    Promise.resolve(done).catch(() => {});
  }

  /**
   * Pastes the clipboard's text into the session without its control characters, framed while
   * the program asked for that. A paste the session cannot take whole is not sent at all; the
   * owner is told that, and of control characters left out.
   */
  async paste(): Promise<void> {
    const sid = this.sessionId;
    if (!sid) return;
    const raw = await readClipboardText();
    if (this.sessionId !== sid || this.disposed) return;
    const tell = (notice: PasteNotice) => !this.disposed && this.options.onPasteNotice?.(notice);
    const { text, removed, replaced } = cleanPaste(raw);
    if (!text) {
      tell(removed > 0 ? { kind: 'only-controls', removed } : { kind: 'no-text' });
      return;
    }
    // The session's own record, not the widget's: a widget made anew knows only what it replayed.
    const data = isBracketedPaste(sid) ? framePaste(text.replace(/\r?\n/g, '\r')) : text;
    const refusal = await pastePty(sid, data);
    if (refusal) tell(refusal);
    else if (removed > 0 || replaced > 0) tell({ kind: 'controls-removed', removed, replaced });
  }

  /** A file drop on the window: types the paths when the drop point lies on this view. */
  handleDrop(paths: string[], position: { x: number; y: number }): void {
    const sid = this.sessionId;
    if (!sid || paths.length === 0) return;
    const x = position.x / this.scale;
    const y = position.y / this.scale;
    const r = this.container.getBoundingClientRect();
    if (x < r.left || x > r.right || y < r.top || y > r.bottom) return;
    void writePty(sid, wrapPasteForSession(sid, formatDroppedPaths(paths)));
  }

  // -------------------------------------------------------------------------------------
  // Settings

  setTheme(theme: ITheme): void {
    this.term.options.theme = theme;
    this.clearGlyphCache();
    this.redraw();
  }

  /** Applies font changes; answers whether anything changed (the owner then asks all views to refit). */
  setFont(fontSize: number, fontFamily: string, lineHeight: number): boolean {
    const o = this.term.options;
    if (o.fontSize === fontSize && o.fontFamily === fontFamily && o.lineHeight === lineHeight) return false;
    o.fontSize = fontSize;
    o.fontFamily = fontFamily;
    o.lineHeight = lineHeight;
    this.clearGlyphCache();
    this.handleResize();
    return true;
  }

  setCursor(style: TerminalLook['cursorStyle'], blink: boolean): void {
    this.term.options.cursorStyle = style;
    this.cursorBlink = blink;
    if (!blink && this.blinkTimer) {
      clearTimeout(this.blinkTimer);
      this.blinkTimer = null;
    }
    if (!blink) this.blinkPaused = false;
    this.applyBlink();
  }

  /** The widget's buffer as text, one line per row (automation probe). */
  bufferText(): string {
    const b = this.term.buffer.active;
    const lines: string[] = [];
    for (let i = 0; i < b.length; i++) lines.push(b.getLine(i)?.translateToString(true) ?? '');
    return lines.join('\n');
  }
}

/**
 * The widget answers the scroll event of its own viewport, which it moved to follow new output,
 * by drawing every row again on the next frame, though they were drawn for that place already:
 * a second full repaint of the terminal for every write that scrolls. A scroll by the reader
 * (a non-zero move) still redraws.
 */
function skipViewportEchoRedraw(term: Terminal): void {
  type Core = { scrollLines(disp: number, suppress?: boolean, source?: number): void };
  try {
    const core = (term as unknown as { _core: Core })._core;
    const own = core.scrollLines;
    const base = Object.getPrototypeOf(Object.getPrototypeOf(core)) as Core;
    if (typeof own !== 'function' || typeof base.scrollLines !== 'function') return;
    core.scrollLines = function (disp, suppress, source) {
      // 1: the viewport's own scroll event.
      if (disp === 0 && source === 1) return base.scrollLines.call(this, disp, suppress, source);
      return own.call(this, disp, suppress, source);
    };
  } catch {
    // the widget redraws as it does
  }
}

function sameSize(a: Size | null, b: Size): boolean {
  return a !== null && a.rows === b.rows && a.cols === b.cols;
}
