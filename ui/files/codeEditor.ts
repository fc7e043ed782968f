// The Files cell's text editor: a CodeMirror view, which draws only the lines in view and keeps
// each file's undo history. What is ours: the highlighter's tokens as its decorations, the keys,
// the look, and handing the typed text to the store in batches.
import { Compartment, EditorSelection, EditorState, MapMode, Prec, RangeSetBuilder, StateEffect, Transaction, type Extension, type Text } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, keymap, lineNumbers, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { history, insertNewline, isolateHistory, redo, standardKeymap, undo } from '@codemirror/commands';
import { HIGHLIGHT_MAX_CHARS, compiledFor, type HighlightClass } from './highlight';
import { IncrementalHighlight } from './incrementalHighlight';

export const PUSH_DELAY_MS = 150;
// A pause this long in typing ends an undo step.
export const MERGE_GAP_MS = 1000;
export const TEXT_PAD_X = 10;
const PAD_Y = 6;
// Slices of the background scan of a large text, and the pause between them.
const SCAN_SLICE_MS = 4;
const SCAN_PAUSE_MS = 16;
// The check for far-reaching tokens (block comments, multi-line strings) waits for a pause in typing.
const FAR_CHECK_DELAY_MS = 300;

// The letter of a shortcut with Ctrl (or Cmd) and without Alt, else ''. It is the key's character
// when that is a Latin letter, else the key's position, so that the keys work with a Cyrillic or
// Greek layout as well.
function shortcutLetter(e: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey'>): string {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return '';
  return /^[a-z]$/i.test(e.key) ? e.key.toLowerCase() : (/^Key([A-Z])$/.exec(e.code)?.[1].toLowerCase() ?? '');
}

/** Undo or redo for a key with Ctrl (or Cmd), else null. */
export function historyKey(e: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): 'undo' | 'redo' | null {
  const letter = shortcutLetter(e);
  if (letter === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (letter === 'y' && !e.shiftKey) return 'redo';
  return null;
}

/** Whether the key is the paste key, Ctrl+V (or Cmd+V). */
export function isPasteKey(e: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): boolean {
  return !e.shiftKey && shortcutLetter(e) === 'v';
}

// ---- the highlighter's tokens as decorations ---------------------------------------------------

const refresh = StateEffect.define<null>();
const marks = new Map<HighlightClass, Decoration>();
function markOf(cls: HighlightClass): Decoration {
  let m = marks.get(cls);
  if (!m) marks.set(cls, (m = Decoration.mark({ class: `syn-${cls}` })));
  return m;
}

// The highlighter keeps its tokens from the text's start (a block comment begun above the view
// colours the lines in view), scans the rest of a large text in slices off the typing path, and
// decorates only the lines in view.
class SyntaxPlugin {
  decorations: DecorationSet = Decoration.none;
  private hl: IncrementalHighlight | null = null;
  private text = '';
  private scanTimer = 0;
  private farTimer = 0;

  constructor(
    private readonly view: EditorView,
    private readonly lang: string,
  ) {
    this.load(view.state.doc);
    this.decorations = this.build();
  }

  private load(doc: Text): void {
    if (doc.length > HIGHLIGHT_MAX_CHARS || !compiledFor(this.lang)) {
      this.hl = null;
      this.text = '';
      return;
    }
    this.text = doc.toString();
    this.hl = new IncrementalHighlight(this.lang, this.text);
  }

  update(u: ViewUpdate): void {
    if (u.docChanged) {
      if (this.hl && u.state.doc.length <= HIGHLIGHT_MAX_CHARS) {
        // The changes applied to the kept copy: the highlighter re-scans only around them.
        let text = this.text;
        u.changes.iterChanges((fromA, toA, fromB, _toB, inserted) => {
          text = text.slice(0, fromB) + inserted.toString() + text.slice(fromB + (toA - fromA));
        });
        this.text = text;
        this.hl.update(text, true);
        this.checkFarLater();
      } else this.load(u.state.doc);
    }
    if (u.docChanged || u.viewportChanged || u.transactions.some((tr) => tr.effects.some((e) => e.is(refresh)))) this.decorations = this.build();
  }

  private build(): DecorationSet {
    const hl = this.hl;
    if (!hl) return Decoration.none;
    const b = new RangeSetBuilder<Decoration>();
    for (const { from, to } of this.view.visibleRanges) hl.forEachToken(from, to, (s, e, cls) => b.add(s, e, markOf(cls)));
    this.scanLater();
    return b.finish();
  }

  private scanLater(): void {
    if (this.scanTimer || !this.hl || this.hl.done) return;
    const step = () => {
      const h = this.hl;
      h?.scan(Infinity, SCAN_SLICE_MS);
      this.scanTimer = h && !h.done ? window.setTimeout(step, SCAN_PAUSE_MS) : 0;
    };
    this.scanTimer = window.setTimeout(step, SCAN_PAUSE_MS);
  }

  // In slices like the background scan: in a large text the look takes far longer than a frame.
  private checkFarLater(): void {
    clearTimeout(this.farTimer);
    const step = () => {
      const changed = this.hl?.checkFar(SCAN_SLICE_MS);
      if (changed === null) this.farTimer = window.setTimeout(step, SCAN_PAUSE_MS);
      else if (changed) this.view.dispatch({ effects: refresh.of(null) });
    };
    this.farTimer = window.setTimeout(step, FAR_CHECK_DELAY_MS);
  }

  destroy(): void {
    clearTimeout(this.scanTimer);
    clearTimeout(this.farTimer);
  }
}

const syntax = (lang: string) => ViewPlugin.define((view) => new SyntaxPlugin(view, lang), { decorations: (p) => p.decorations });

// ---- the look ------------------------------------------------------------------------------------

export interface EditorLook {
  fontFamily: string;
  fontSize: number;
  wrap: boolean;
}

function theme({ fontFamily, fontSize }: EditorLook): Extension {
  const lineHeight = `${Math.round(fontSize * 1.5)}px`;
  return EditorView.theme({
    '&': { height: '100%', width: '100%', background: 'var(--terminal-bg)', color: 'var(--terminal-fg)', fontSize: `${fontSize}px` },
    '&.cm-focused': { outline: 'none' },
    // Sized by the cell alone, never by the text: the engine then lays out only the editor after
    // a key, not the whole window around it (about 35 ms a key, whatever the file).
    '.cm-scroller': { fontFamily, lineHeight, overflowY: 'scroll', scrollbarGutter: 'stable', contain: 'strict' },
    '.cm-content': { padding: `${PAD_Y}px 0`, caretColor: 'var(--terminal-fg)' },
    '.cm-line': { padding: `0 ${TEXT_PAD_X}px` },
    '.cm-gutters': { background: 'var(--bg-surface)', color: 'var(--text-muted)', border: 'none' },
    '.cm-lineNumbers .cm-gutterElement': { padding: '0 8px 0 6px' },
  });
}

// ---- the editor ------------------------------------------------------------------------------------

export interface ViewState {
  scrollTop: number;
  selStart: number;
  selEnd: number;
}

export interface EditorHost {
  /** The typed text, handed over in batches. */
  push(text: string): void;
  save(): void;
  viewState(v: ViewState): void;
  focus(focused: boolean): void;
  /** A step of this many characters (removed and inserted) went into the history. */
  charge(chars: number): void;
}

export interface EditorOptions extends EditorLook {
  parent: HTMLElement;
  lang: string;
  text: string;
  /** A kept state of this file (its history) to go on with, instead of `text`. */
  state?: EditorState | null;
  selStart: number;
  selEnd: number;
  scrollTop: number;
  title: string;
  host: EditorHost;
  /**
   * Reads the clipboard's text for Ctrl+V without holding the page; without it the engine reads
   * it, and the page waits for the whole text.
   */
  readClipboard?: () => Promise<string>;
}

const historyExt = () => history({ newGroupDelay: MERGE_GAP_MS });

export class CodeEditor {
  readonly view: EditorView;
  private readonly wrapSlot = new Compartment();
  private readonly lookSlot = new Compartment();
  private readonly historySlot = new Compartment();
  private pushTimer: ReturnType<typeof setTimeout> | null = null;
  // Escape hands the next Tab back to the page, so that the keyboard can leave the editor.
  private tabLeaves = false;
  private composing = false;
  private look: EditorLook;
  // Pastes whose text is still being read: the place each goes, followed through what is typed
  // meanwhile, and whether anything was.
  private readonly pastes = new Set<{ from: number; to: number; moved: boolean }>();

  constructor(private readonly o: EditorOptions) {
    this.look = { fontFamily: o.fontFamily, fontSize: o.fontSize, wrap: o.wrap };
    this.view = new EditorView({ parent: o.parent, state: o.state ? this.reconfigured(o.state) : this.newState(o.text) });
    this.select(o.selStart, o.selEnd, o.scrollTop);
    // The end-to-end suite reads the whole text here: the view holds only the lines in view.
    if (typeof navigator !== 'undefined' && navigator.webdriver) Object.assign(this.view.contentDOM, { qvEditor: this });
  }

  private extensions(): Extension {
    const { host, lang, title } = this.o;
    return [
      Prec.highest(EditorView.domEventHandlers({ keydown: (e, view) => this.onKey(e, view) })),
      keymap.of([...standardKeymap.filter((k) => k.key !== 'Enter'), { key: 'Enter', run: insertNewline }]),
      this.historySlot.of(historyExt()),
      this.lookSlot.of(theme(this.look)),
      this.wrapSlot.of(this.look.wrap ? EditorView.lineWrapping : []),
      EditorState.tabSize.of(2),
      lineNumbers(),
      syntax(lang),
      EditorView.contentAttributes.of({ 'data-code-input': '', class: 'code-input', spellcheck: 'false', title, 'aria-keyshortcuts': 'Escape Tab' }),
      // A composition is a step of its own, however many updates it takes.
      EditorState.transactionExtender.of((tr) => {
        if (!this.composing || !tr.isUserEvent('input.type.compose')) return null;
        this.composing = false;
        return { annotations: isolateHistory.of('before') };
      }),
      EditorView.domEventHandlers({
        compositionstart: () => {
          this.composing = true;
          return false;
        },
        keyup: () => this.storeView(),
        mouseup: () => this.storeView(),
        focus: () => host.focus(true),
        blur: () => {
          this.tabLeaves = false;
          host.focus(false);
          this.storeView();
        },
        // The engine's own history steps (a menu's Undo) go through the editor's history.
        beforeinput: (e, view) => {
          if (e.inputType !== 'historyUndo' && e.inputType !== 'historyRedo') return false;
          e.preventDefault();
          (e.inputType === 'historyRedo' ? redo : undo)(view);
          return true;
        },
      }),
      EditorView.updateListener.of((u) => this.onUpdate(u)),
    ];
  }

  private newState(text: string): EditorState {
    return EditorState.create({ doc: text, extensions: this.extensions() });
  }

  // A kept state with this editor's extensions (the same text, selection and history).
  private reconfigured(state: EditorState): EditorState {
    return state.update({ effects: StateEffect.reconfigure.of(this.extensions()) }).state;
  }

  private onUpdate(u: ViewUpdate): void {
    for (const p of this.pastes) {
      if (!u.docChanged && !u.selectionSet) continue;
      p.moved = true;
      // A selection typed over is gone: the text goes where it began.
      const from = u.changes.mapPos(p.from, -1);
      p.to = Math.max(from, u.changes.mapPos(p.to, -1, MapMode.TrackBefore) ?? from);
      p.from = from;
    }
    if (!u.docChanged) return;
    let chars = 0;
    for (const tr of u.transactions) {
      if (!tr.docChanged || tr.annotation(Transaction.addToHistory) === false || tr.isUserEvent('undo') || tr.isUserEvent('redo')) continue;
      tr.changes.iterChanges((fromA, toA, fromB, toB) => {
        chars += toA - fromA + (toB - fromB);
      });
    }
    if (chars > 0) this.o.host.charge(chars);
    // The batch goes to the store (and from there, at once, to the back end, where a crash of
    // the page does not reach it) at most PUSH_DELAY_MS after its first key, however fast the
    // typing: a timer put back at each key would hold a whole run of typing in the page alone.
    this.pushTimer ??= setTimeout(() => this.flush(), PUSH_DELAY_MS);
  }

  private onKey(e: KeyboardEvent, view: EditorView): boolean {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') {
      e.preventDefault();
      e.stopPropagation();
      this.flush(true);
      setTimeout(() => this.o.host.save(), 0);
      return true;
    }
    if (this.o.readClipboard && isPasteKey(e)) {
      e.preventDefault();
      void this.paste(this.o.readClipboard);
      return true;
    }
    const step = historyKey(e);
    if (step) {
      e.preventDefault();
      (step === 'redo' ? redo : undo)(view);
      return true;
    }
    if (e.key === 'Escape') {
      this.tabLeaves = true;
      return false;
    }
    // Shift+Tab comes as an unnamed key with Tab's code on some X keyboard maps.
    const tab = e.key === 'Tab' || e.keyCode === 9;
    if (tab && this.tabLeaves) {
      this.tabLeaves = false;
      return false; // the focus moves on as from any other field
    }
    if (!['Shift', 'Control', 'Alt', 'Meta'].includes(e.key)) this.tabLeaves = false;
    if (!tab || e.ctrlKey || e.altKey || e.metaKey) return false;
    // With or without Shift, one tab character in place of the selection, a step of its own.
    e.preventDefault();
    view.dispatch(view.state.update(view.state.replaceSelection('\t'), { scrollIntoView: true, userEvent: 'input', annotations: isolateHistory.of('full') }));
    return true;
  }

  /**
   * Ctrl+V with the text read off the page's thread: the engine's own read holds the page, every
   * cell of it, until the whole text has come. Keys typed while it is read keep their order: the
   * text goes where the selection was at the key, and they after it.
   */
  private async paste(read: () => Promise<string>): Promise<void> {
    const { from, to } = this.view.state.selection.main;
    const p = { from, to, moved: false };
    this.pastes.add(p);
    let text = '';
    try {
      text = await read();
      // A task of its own: taking a large text in costs about as much as putting it in the editor.
      await new Promise((r) => setTimeout(r, 0));
    } catch (e) {
      console.warn('[editor] clipboard not read', e);
    }
    // Gone with the editor, or with the buffer it was meant for.
    if (!this.pastes.delete(p) || !text) return;
    if (!p.moved) {
      // The editor's own paste, which knows a whole line copied without a selection.
      const event = new Event('paste', { cancelable: true });
      Object.defineProperty(event, 'clipboardData', { value: { getData: (type: string) => (type === 'text/plain' ? text : '') } });
      this.view.contentDOM.dispatchEvent(event);
      return;
    }
    const { state } = this.view;
    const changes = state.changes({ from: p.from, to: p.to, insert: text });
    this.view.dispatch({ changes, selection: state.selection.map(changes, 1), userEvent: 'input.paste', scrollIntoView: true });
  }

  /** Hands a pending batch (or with `always`, the text as it is) to the store now. */
  flush(always = false): void {
    if (this.pushTimer === null && !always) return;
    if (this.pushTimer !== null) clearTimeout(this.pushTimer);
    this.pushTimer = null;
    this.o.host.push(this.text);
  }

  get text(): string {
    return this.view.state.doc.toString();
  }

  private storeView(): void {
    const { from, to } = this.view.state.selection.main;
    this.o.host.viewState({ scrollTop: this.view.scrollDOM.scrollTop, selStart: from, selEnd: to });
  }

  private select(selStart: number, selEnd: number, scrollTop: number): void {
    const len = this.view.state.doc.length;
    this.view.dispatch({ selection: EditorSelection.single(Math.min(selStart, len), Math.min(selEnd, len)) });
    // Once the view has measured its lines, so that the position means the same lines.
    this.view.requestMeasure({
      read: () => null,
      write: () => {
        this.view.scrollDOM.scrollTop = scrollTop;
      },
    });
  }

  /** A loaded buffer (a file saved or reloaded): its text, selection and scroll, a new history. */
  load(text: string, selStart: number, selEnd: number, scrollTop: number): void {
    if (this.pushTimer !== null) clearTimeout(this.pushTimer);
    this.pushTimer = null;
    this.pastes.clear();
    this.view.setState(this.newState(text));
    this.select(selStart, selEnd, scrollTop);
  }

  setLook(look: EditorLook): void {
    const was = this.look;
    this.look = look;
    const effects: StateEffect<unknown>[] = [];
    if (look.fontFamily !== was.fontFamily || look.fontSize !== was.fontSize) effects.push(this.lookSlot.reconfigure(theme(look)));
    if (look.wrap !== was.wrap) effects.push(this.wrapSlot.reconfigure(look.wrap ? EditorView.lineWrapping : []));
    if (effects.length) this.view.dispatch({ effects });
  }

  /** Empties the history, keeping the text and the selection. */
  clearHistory(): void {
    this.view.dispatch({ effects: this.historySlot.reconfigure([]) });
    this.view.dispatch({ effects: this.historySlot.reconfigure(historyExt()) });
  }

  destroy(): void {
    this.flush();
    this.pastes.clear();
    this.view.destroy();
  }
}

/** A kept state with its history emptied (the editor that takes it up gives it its extensions). */
export function withoutHistory(state: EditorState): EditorState {
  return EditorState.create({ doc: state.doc, selection: state.selection });
}
