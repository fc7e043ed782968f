// The Files cell: the workspace's open files as tabs, a text area over a highlighted copy of
// its text with line numbers and optional word wrap, the conflict and deletion banners, and
// the media viewer. Everything it shows lives in the explorer store.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useAppStore } from '../app/appStore';
import { CloseIcon, FileIcon, WarningIcon } from '../app/icons';
import type { CellComponentProps } from '../app/services';
import { useGridShown } from '../app/screenFocus';
import { useSettingsStore } from '../app/settingsStore';
import { useTranslation } from '../i18n';
import { askConfirm } from './confirm';
import { holdPendingEdits, unsavedFilesNow, useExplorerStore } from './explorerStore';
import { escapeHtml, langForPath } from './highlight';
import { IncrementalHighlight } from './incrementalHighlight';
import { diffEdit, editKind, historyKey, HistoryShelf, type EditKind, type UndoHistory } from './undoHistory';
import { MediaViewer } from './MediaViewer';
import { replaceRange } from './rangeEdit';
import { isDirty, type OpenFile, type TextTab } from './treeModel';

export const FILE_ACCENT = '#f5c542';
export const TEXT_PAD_X = 10;
export const WRAP_KEY = 'quorvale-explorer-wrap';
const PUSH_DELAY_MS = 150;

const fileName = (rel: string) => rel.slice(rel.lastIndexOf('/') + 1);

function readWrap(): boolean {
  try {
    return window.localStorage.getItem(WRAP_KEY) === '1';
  } catch {
    return false;
  }
}

// ---- word wrap, shared by every Files cell of the window ---------------------------------------

const wrapListeners = new Set<(on: boolean) => void>();
let wrapOn: boolean | null = null;

function useWordWrap(): boolean {
  const [on, setOn] = useState(() => (wrapOn ??= readWrap()));
  useEffect(() => {
    wrapListeners.add(setOn);
    return () => {
      wrapListeners.delete(setOn);
    };
  }, []);
  return on;
}

function setWordWrap(on: boolean): void {
  wrapOn = on;
  try {
    window.localStorage.setItem(WRAP_KEY, on ? '1' : '0');
  } catch {
    // Kept for this window only.
  }
  for (const l of wrapListeners) l(on);
}

// Alt+Z anywhere but inside a terminal switches word wrap, once per window.
let wrapKeyInstalled = false;
function installWrapKey(): void {
  if (wrapKeyInstalled) return;
  wrapKeyInstalled = true;
  window.addEventListener('keydown', (e) => {
    if (!e.altKey || e.ctrlKey || e.metaKey || (e.key !== 'z' && e.key !== 'Z' && e.code !== 'KeyZ')) return;
    if (e.target instanceof Element && e.target.closest('.xterm')) return;
    if (wrapListeners.size === 0 || useAppStore.getState().view === 'settings') return;
    e.preventDefault();
    e.stopPropagation();
    setWordWrap(!(wrapOn ?? readWrap()));
  });
}

// ---- tabs -------------------------------------------------------------------------------------

export function FileTabItem({ tab, active, onActivate, onClose, closeTitle }: { tab: OpenFile; active: boolean; onActivate: () => void; onClose: () => void; closeTitle: string }) {
  const [hover, setHover] = useState(false);
  const [closeHover, setCloseHover] = useState(false);
  // The keyboard reaches the tab and, while it is in the tab, its close button.
  const [focusIn, setFocusIn] = useState(false);
  const dirty = isDirty(tab);
  // The close button follows the engine's own hover (the style sheet's .file-tab rules), in room
  // the tab always keeps: a press that comes with the pointer's arrival finds the button there,
  // where a state set on the pointer's arrival would draw it only after the press.
  return (
    <div
      className="file-tab"
      data-file-tab={tab.rel}
      data-active={active || undefined}
      data-dirty={dirty || undefined}
      role="tab"
      aria-selected={active}
      // Only the active tab is a stop of Tab; the arrows move between the tabs.
      tabIndex={active ? 0 : -1}
      title={tab.rel}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={() => !active && onActivate()}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
        e.preventDefault();
        if (!active) onActivate();
      }}
      onFocus={() => setFocusIn(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocusIn(false);
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        position: 'relative',
        // An inactive tab shows its whole name while the strip has room, and gives way down to
        // 76 px when it has not; the strip scrolls beyond that.
        flexShrink: active ? 0 : 1,
        height: 22,
        boxSizing: 'border-box',
        minWidth: active ? undefined : 76,
        maxWidth: active ? 260 : 160,
        display: 'flex',
        alignItems: 'center',
        gap: 4,
        borderRadius: 4,
        cursor: 'pointer',
        background: active ? `${FILE_ACCENT}26` : hover ? `${FILE_ACCENT}1a` : 'var(--bg-elevated)',
        transition: 'background 0.12s, width 0.15s',
      }}
    >
      <FileIcon size={12} style={{ flexShrink: 0, color: active ? FILE_ACCENT : 'var(--text-muted)' }} />
      <span style={{ fontSize: '0.833rem', fontWeight: active ? 600 : 400, padding: '0 2px', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 }}>
        {fileName(tab.rel)}
      </span>
      {dirty ? <span data-file-tab-dirty style={{ position: 'absolute', right: 7, width: 6, height: 6, borderRadius: '50%', background: 'var(--warning)', pointerEvents: 'none' }} /> : null}
      <button
        type="button"
        className="file-tab-close"
        title={closeTitle}
        aria-label={closeTitle}
        data-file-tab-close
        // A close button shown under the pointer is no stop of Tab; with the keyboard in the tab, it is.
        tabIndex={focusIn ? 0 : -1}
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
        onMouseEnter={() => setCloseHover(true)}
        onMouseLeave={() => setCloseHover(false)}
        style={{
          position: 'absolute',
          right: 3,
          width: 14,
          height: 14,
          padding: 0,
          border: 'none',
          borderRadius: 3,
          alignItems: 'center',
          justifyContent: 'center',
          background: closeHover ? 'rgba(196,43,28,0.25)' : 'transparent',
          color: closeHover ? '#ff6b6b' : 'var(--text-secondary)',
          cursor: 'pointer',
        }}
      >
        <CloseIcon size={10} />
      </button>
    </div>
  );
}

export function Banner({ message, kind, children }: { message: string; kind?: string; children?: ReactNode }) {
  return (
    <div
      data-file-banner={kind ?? ''}
      style={{
        margin: '6px 6px 0',
        padding: '6px 8px',
        borderRadius: 6,
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        background: 'color-mix(in srgb, var(--warning) 12%, var(--bg-surface))',
        fontSize: 11,
        flexShrink: 0,
      }}
    >
      <WarningIcon size={13} style={{ color: 'var(--warning)', flexShrink: 0 }} />
      <span style={{ flex: 1, minWidth: 0 }}>{message}</span>
      {children}
    </div>
  );
}

function BannerButton({ label, onClick }: { label: string; onClick: () => void }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{ height: 20, padding: '0 8px', fontSize: 11, font: 'inherit', border: '1px solid var(--border)', borderRadius: 4, background: hover ? 'var(--bg-overlay)' : 'var(--bg-elevated)', color: 'var(--text-primary)', cursor: 'pointer' }}
    >
      {label}
    </button>
  );
}

// ---- the text editor ----------------------------------------------------------------------------

// Each open file's undo history, kept while the file is open, also while another tab is shown.
const histories = new HistoryShelf();
const historyKeyOf = (wsId: string, rel: string) => `${wsId}\n${rel}`;
let historiesPruned = false;

function historyOf(wsId: string, rel: string): UndoHistory {
  if (!historiesPruned) {
    historiesPruned = true;
    useExplorerStore.subscribe((s) => {
      if (histories.size === 0) return;
      const open = new Set<string>();
      for (const [id, rec] of Object.entries(s.byWorkspace)) for (const f of rec.openFiles) open.add(historyKeyOf(id, f.rel));
      histories.prune((key) => open.has(key));
    });
  }
  return histories.take(historyKeyOf(wsId, rel));
}

const PAD_TOP = 6;
// Lines drawn beyond the visible ones on each side, so that scrolling redraws now and then.
const MARGIN_LINES = 12;
// Slices of the background scan of a large text, and the pause between them.
const SCAN_SLICE_MS = 4;
const SCAN_PAUSE_MS = 16;
// The check for far-reaching tokens (block comments, multi-line strings) waits for a pause in typing.
const FAR_CHECK_DELAY_MS = 300;

// Only the lines in view (and a margin) are drawn, in the highlight layer and the gutter: their
// blocks are moved with the text area's scroll position. The highlighter keeps its tokens between
// keystrokes and scans the rest of a large text in slices off the typing path.
function TextEditor({ wsId, tab, onFocusChange }: { wsId: string; tab: TextTab; onFocusChange: (focused: boolean) => void }) {
  const fontFamily = useSettingsStore((s) => s.fontFamily);
  const fontSize = useSettingsStore((s) => s.appFontSize);
  const lineHeight = Math.round(fontSize * 1.5);
  const wrap = useWordWrap();
  const area = useRef<HTMLTextAreaElement>(null);
  const block = useRef<HTMLDivElement>(null);
  const gutterBlock = useRef<HTMLDivElement>(null);
  const measurer = useRef<HTMLDivElement>(null);
  const rel = tab.rel;
  const { t } = useTranslation();
  // Escape hands the next Tab back to the page, so that the keyboard can leave the editor.
  const tabLeaves = useRef(false);
  const hl = useRef<IncrementalHighlight | null>(null);
  hl.current ??= new IncrementalHighlight(langForPath(rel), tab.content);
  const [lines, setLines] = useState(() => hl.current!.lineCount);
  const [rows, setRows] = useState<number[] | null>(null);
  // Each line's first visual row, from the measured rows (wrap only).
  const rowStarts = useMemo(() => {
    if (!rows) return null;
    const starts = new Array<number>(rows.length + 1);
    starts[0] = 0;
    for (let i = 0; i < rows.length; i++) starts[i + 1] = starts[i] + rows[i];
    return starts;
  }, [rows]);
  const drawn = useRef<{ first: number; last: number; count: number } | null>(null);
  const scanTimer = useRef(0);
  const farTimer = useRef(0);
  const pending = useRef<{ timer: ReturnType<typeof setTimeout>; rel: string; text: string } | null>(null);
  const frame = useRef(0);
  // The text as the editor last loaded it or pushed it to the store: a store change that brings
  // nothing else (a save) leaves the text area, its pending edit and its history alone.
  const synced = useRef<string | null>(null);
  // The undo history, the text before the next input, the selection a coming input replaces,
  // the kind of edit the editor itself is making, and whether it is undoing or redoing.
  const history = useRef<UndoHistory | null>(null);
  history.current ??= historyOf(wsId, rel);
  // When the key behind the coming input was pressed: a run of typing is split by the pauses
  // between the keys, not by when a busy page got to them.
  const keyTime = useRef<number | null>(null);
  const before = useRef(tab.content);
  const selBefore = useRef<[number, number] | null>(null);
  const nextKind = useRef<EditKind | null>(null);
  const replaying = useRef(false);
  // The text area's markup is its first text only: a later one would make the engine lay the
  // whole text out again and drop what the text area holds of its editing.
  const [initialText] = useState(tab.content);

  const push = useCallback(() => {
    const p = pending.current;
    if (!p) return;
    clearTimeout(p.timer);
    pending.current = null;
    synced.current = p.text;
    useExplorerStore.getState().setContent(wsId, p.rel, p.text);
  }, [wsId]);

  // Edits typed into a tab land in that tab: a pending one is pushed when the editor goes (another
  // tab shown, the workspace switched) and whenever the window asks which files are unsaved.
  useEffect(() => holdPendingEdits(push), [push]);
  useEffect(() => () => {
    push();
    // The text the history ends at: shown again with this text, the file keeps its history.
    history.current!.endText = before.current;
    cancelAnimationFrame(frame.current);
    clearTimeout(scanTimer.current);
    clearTimeout(farTimer.current);
  }, []);

  const scanLater = useCallback(() => {
    if (scanTimer.current || hl.current!.done) return;
    const step = () => {
      const h = hl.current!;
      h.scan(Infinity, SCAN_SLICE_MS);
      scanTimer.current = h.done ? 0 : window.setTimeout(step, SCAN_PAUSE_MS);
    };
    scanTimer.current = window.setTimeout(step, SCAN_PAUSE_MS);
  }, []);

  // Draws the lines in view, when they are not all drawn yet or `all` asks for it, and moves the
  // drawn blocks to the text area's scroll position. A keystroke draws with the position last
  // read (`fresh` false), so that it does not make the engine lay out the whole text at once;
  // a scroll the keystroke causes draws again.
  const view = useRef({ top: 0, left: 0, height: 0 });
  const draw = useCallback(
    (all: boolean, fresh = true) => {
      const ta = area.current;
      const b = block.current;
      const g = gutterBlock.current;
      const h = hl.current!;
      if (!ta || !b || !g) return;
      if (fresh) view.current = { top: ta.scrollTop, left: ta.scrollLeft, height: ta.clientHeight };
      const { top, left, height } = view.current;
      const count = h.lineCount;
      const rowOf = (line: number) => (rowStarts ? (rowStarts[Math.min(line, rows!.length)] ?? 0) + Math.max(0, line - rows!.length) : line);
      const lineAt = (row: number) => {
        if (!rowStarts) return Math.floor(row);
        let lo = 0;
        let hi = count;
        while (lo < hi) {
          const mid = (lo + hi + 1) >> 1;
          if (rowOf(mid) <= row) lo = mid;
          else hi = mid - 1;
        }
        return lo;
      };
      const visFirst = Math.min(count - 1, lineAt(Math.max(0, top - PAD_TOP) / lineHeight));
      const visLast = Math.min(count, lineAt((top + height) / lineHeight) + 1);
      let d = drawn.current;
      if (all || !d || visFirst < d.first || visLast > d.last) {
        const next = { first: Math.max(0, visFirst - MARGIN_LINES), last: Math.min(count, visLast + MARGIN_LINES), count };
        b.innerHTML = h.linesHtml(next.first, next.last);
        // The numbers change only with the range or the line count (a wrap measurement redraws all).
        if (rows || !d || d.first !== next.first || d.last !== next.last || d.count !== count) {
          if (rows) {
            let html = '';
            for (let i = next.first; i < next.last; i++) html += `<div data-gutter-line="${i + 1}" style="height:${(rows[i] ?? 1) * lineHeight}px">${i + 1}</div>`;
            g.innerHTML = html;
          } else {
            let nums = '';
            for (let i = next.first; i < next.last; i++) nums += `${i + 1}\n`;
            g.textContent = nums;
          }
        }
        d = drawn.current = next;
        scanLater();
      }
      const y = PAD_TOP + rowOf(d.first) * lineHeight - top;
      b.style.transform = `translate(${wrap ? 0 : -left}px, ${y}px)`;
      g.style.transform = `translateY(${y}px)`;
    },
    [rows, rowStarts, lineHeight, wrap, scanLater],
  );

  const measure = useCallback(() => {
    cancelAnimationFrame(frame.current);
    if (!wrap) {
      setRows(null);
      return;
    }
    frame.current = requestAnimationFrame(() => {
      const ta = area.current;
      const m = measurer.current;
      if (!ta || !m) return;
      const width = ta.clientWidth - 2 * TEXT_PAD_X;
      if (width <= 0) return;
      m.style.width = `${width}px`;
      m.innerHTML = ta.value
        .split('\n')
        .map((line) => `<div>${line === '' ? ' ' : escapeHtml(line)}</div>`)
        .join('');
      setRows([...m.children].map((c) => Math.max(1, Math.round((c as HTMLElement).offsetHeight / lineHeight))));
    });
  }, [wrap, lineHeight]);

  // The buffer comes from the store when the tab is shown, saved or reloaded.
  useLayoutEffect(() => {
    const ta = area.current;
    if (!ta) return;
    if (synced.current !== null && tab.content === synced.current) return;
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = null;
    // A loaded file starts a history of its own; one shown again as it was keeps it.
    if (synced.current !== null || history.current!.endText !== tab.content) history.current!.reset();
    synced.current = tab.content;
    before.current = tab.content;
    ta.value = tab.content;
    hl.current!.reset(tab.content);
    setLines(hl.current!.lineCount);
    ta.setSelectionRange(Math.min(tab.selStart, tab.content.length), Math.min(tab.selEnd, tab.content.length));
    ta.scrollTop = tab.scrollTop;
    draw(true);
    measure();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rel, tab.baseline, tab.diskMtimeMs]);

  // A new measurement, wrap, font or size draws again.
  useLayoutEffect(() => draw(true), [draw, fontFamily]);

  useEffect(() => {
    measure();
    if (wrap && area.current) area.current.scrollLeft = 0;
  }, [wrap, fontFamily, fontSize, measure]);

  useEffect(() => {
    const ta = area.current;
    if (!ta || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => {
      measure();
      draw(false);
    });
    ro.observe(ta);
    return () => ro.disconnect();
  }, [measure, draw]);

  const onInput = useCallback((inputType?: string) => {
    const ta = area.current;
    if (!ta) return;
    const text = ta.value;
    const kind = nextKind.current ?? editKind(inputType);
    nextKind.current = null;
    const time = keyTime.current ?? performance.now();
    keyTime.current = null;
    if (!replaying.current) {
      const caret = ta.selectionEnd;
      const sel = selBefore.current ?? [caret, caret];
      const change = diffEdit(before.current, text, sel[0], caret);
      history.current!.record({ ...change, selBefore: sel, selAfter: [caret, caret] }, kind, time);
    }
    selBefore.current = null;
    before.current = text;
    const h = hl.current!;
    h.update(text, true);
    clearTimeout(farTimer.current);
    // In slices like the background scan: in a large text the look takes far longer than a frame.
    const checkFar = () => {
      const changed = hl.current!.checkFar(SCAN_SLICE_MS);
      if (changed === null) farTimer.current = window.setTimeout(checkFar, SCAN_PAUSE_MS);
      else if (changed) draw(true);
    };
    farTimer.current = window.setTimeout(checkFar, FAR_CHECK_DELAY_MS);
    setLines(h.lineCount);
    draw(true, false);
    measure();
    // The batch goes to the store (and from there, at once, to the back end, where a crash of
    // the page does not reach it) at most PUSH_DELAY_MS after its first key, however fast the
    // typing: a timer put back at each key would hold a whole run of typing in the page alone.
    if (pending.current && pending.current.rel !== rel) push();
    pending.current = { rel, text, timer: pending.current?.timer ?? setTimeout(() => push(), PUSH_DELAY_MS) };
  }, [rel, measure, push, draw]);

  // Puts a recorded stretch back in the text area (typed where that keeps the engine's work small).
  const replay = useCallback(
    (redo: boolean) => {
      const ta = area.current;
      const step = ta && (redo ? history.current!.redo() : history.current!.undo());
      if (!ta || !step) return;
      const [from, to] = redo ? [step.removed, step.inserted] : [step.inserted, step.removed];
      replaying.current = true;
      try {
        if (!replaceRange(ta, step.at, step.at + from.length, to)) onInput();
      } finally {
        replaying.current = false;
      }
      const [a, b] = redo ? step.selAfter : step.selBefore;
      ta.setSelectionRange(a, b);
    },
    [onInput],
  );

  const storeView = useCallback(() => {
    const ta = area.current;
    if (!ta) return;
    useExplorerStore.getState().setViewState(wsId, rel, { scrollTop: ta.scrollTop, selStart: ta.selectionStart, selEnd: ta.selectionEnd });
  }, [wsId, rel]);

  const onKeyDown = useCallback(
    (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
      keyTime.current = e.timeStamp;
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') {
        e.preventDefault();
        e.stopPropagation();
        const ta = area.current;
        if (ta) {
          if (pending.current) clearTimeout(pending.current.timer);
          pending.current = { rel, text: ta.value, timer: setTimeout(() => {}, 0) };
          push();
        }
        setTimeout(() => void useExplorerStore.getState().save(wsId), 0);
        return;
      }
      const step = historyKey(e);
      if (step) {
        e.preventDefault();
        replay(step === 'redo');
        return;
      }
      if (e.key === 'Escape') {
        tabLeaves.current = true;
        return;
      }
      if (e.key === 'Tab' && tabLeaves.current) {
        tabLeaves.current = false;
        return; // the focus moves on as from any other field
      }
      if (!['Shift', 'Control', 'Alt', 'Meta'].includes(e.key)) tabLeaves.current = false;
      if (e.key === 'Tab') {
        e.preventDefault();
        // Typed like any character (its input event follows), so that a large text is not set
        // again whole; a step of its own in the history.
        const ta = e.currentTarget;
        const { selectionStart: a, selectionEnd: b, value } = ta;
        nextKind.current = 'other';
        selBefore.current = [a, b];
        if (document.execCommand?.('insertText', false, '\t') && ta.value !== value) return;
        ta.value = value.slice(0, a) + '\t' + value.slice(b);
        ta.setSelectionRange(a + 1, a + 1);
        onInput();
      }
    },
    [rel, wsId, push, onInput, replay],
  );

  // The selection an input replaces; the history steps of the engine's own go through this
  // editor's history instead.
  const onBeforeInput = useCallback(
    (e: InputEvent) => {
      if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') {
        e.preventDefault();
        replay(e.inputType === 'historyRedo');
        return;
      }
      const ta = area.current;
      if (ta && !replaying.current && selBefore.current === null) selBefore.current = [ta.selectionStart, ta.selectionEnd];
    },
    [replay],
  );
  useEffect(() => {
    const ta = area.current;
    if (!ta) return;
    // A composition is a step of its own, however many updates it takes.
    const composing = () => history.current!.seal();
    ta.addEventListener('beforeinput', onBeforeInput);
    ta.addEventListener('compositionstart', composing);
    return () => {
      ta.removeEventListener('beforeinput', onBeforeInput);
      ta.removeEventListener('compositionstart', composing);
    };
  }, [onBeforeInput]);

  const text: CSSProperties = {
    fontFamily,
    fontSize,
    lineHeight: `${lineHeight}px`,
    tabSize: 2,
    whiteSpace: wrap ? 'pre-wrap' : 'pre',
    overflowWrap: wrap ? 'break-word' : 'normal',
    wordBreak: 'normal',
  };
  const layerBox: CSSProperties = {
    ...text,
    position: 'absolute',
    inset: 0,
    margin: 0,
    boxSizing: 'border-box',
    overflowY: 'scroll',
    overflowX: wrap ? 'hidden' : 'auto',
    scrollbarGutter: 'stable',
  };
  const digits = String(lines).length;

  return (
    <div style={{ flex: 1, minHeight: 0, display: 'flex' }}>
      <div
        className="code-gutter"
        data-code-gutter
        style={{
          ...text,
          whiteSpace: 'pre',
          position: 'relative',
          width: `calc(${digits}ch + 14px)`,
          flexShrink: 0,
          overflow: 'hidden',
          background: 'var(--bg-surface)',
          color: 'var(--text-muted)',
          textAlign: 'right',
          padding: '6px 8px 40px 0',
          boxSizing: 'content-box',
          userSelect: 'none',
        }}
      >
        <div ref={gutterBlock} style={{ position: 'absolute', top: 0, left: 0, right: 8 }} />
      </div>
      <div style={{ position: 'relative', flex: 1, minWidth: 0 }}>
        <pre data-code-layer aria-hidden style={{ ...layerBox, overflowX: 'hidden', padding: 0, pointerEvents: 'none', background: 'var(--terminal-bg)', color: 'var(--terminal-fg)' }}>
          <div style={{ position: 'absolute', inset: 0, overflow: 'hidden' }}>
            <div
              ref={block}
              data-code-lines
              style={{ position: 'absolute', top: 0, left: TEXT_PAD_X, ...(wrap ? { right: TEXT_PAD_X } : { width: 'max-content' }), willChange: 'transform' }}
            />
          </div>
        </pre>
        <textarea
          ref={area}
          className="code-input"
          data-code-input
          spellCheck={false}
          defaultValue={initialText}
          onInput={(e) => onInput((e.nativeEvent as InputEvent).inputType)}
          onKeyDown={onKeyDown}
          onKeyUp={storeView}
          onMouseUp={storeView}
          onScroll={() => draw(false)}
          onFocus={() => onFocusChange(true)}
          title={t('explorer.tabHint')}
          aria-keyshortcuts="Escape Tab"
          onBlur={() => {
            tabLeaves.current = false;
            onFocusChange(false);
            storeView();
          }}
          style={{ ...layerBox, padding: `${PAD_TOP}px ${TEXT_PAD_X}px`, resize: 'none', border: 'none', outline: 'none', background: 'transparent', color: 'transparent', caretColor: 'var(--terminal-fg)' }}
        />
        <div ref={measurer} aria-hidden style={{ ...text, whiteSpace: 'pre-wrap', overflowWrap: 'break-word', position: 'absolute', visibility: 'hidden', left: 0, top: 0, pointerEvents: 'none' }} />
      </div>
    </div>
  );
}

// ---- the cell -------------------------------------------------------------------------------------

const Grip = memo(function Grip() {
  return (
    <span style={{ display: 'grid', gridTemplateColumns: 'repeat(2, 2px)', gap: 2, opacity: 0.55, flexShrink: 0 }}>
      {Array.from({ length: 6 }, (_, i) => (
        <span key={i} style={{ width: 2, height: 2, borderRadius: 1, background: FILE_ACCENT }} />
      ))}
    </span>
  );
});

export default function FileEditor({ wsId, cellIndex, isDragging, isDragOver, onTabMouseDown }: CellComponentProps) {
  const { t } = useTranslation();
  const { openFiles, activeRel, hasRecord } = useExplorerStore(
    useShallow((s) => ({ openFiles: s.byWorkspace[wsId]?.openFiles ?? null, activeRel: s.byWorkspace[wsId]?.activeRel ?? null, hasRecord: s.byWorkspace[wsId] !== undefined })),
  );
  const waitingForRestore = useExplorerStore((s) => !s.byWorkspace[wsId] && (s.restore[wsId]?.openRels.length ?? 0) > 0);
  const [focused, setFocused] = useState(false);
  const [moving, setMoving] = useState(false);
  const closed = useRef(false);
  const strip = useRef<HTMLDivElement>(null);

  useEffect(installWrapKey, []);

  // Without tabs the cell goes, once; a workspace whose tabs are still to be restored waits, and
  // a grid kept mounted for another workspace waits until it is shown (closing acts on the shown one).
  const tabCount = openFiles?.length ?? 0;
  const shown = useGridShown();
  useEffect(() => {
    if (!shown || tabCount > 0 || waitingForRestore || closed.current) return;
    closed.current = true;
    void useAppStore.getState().closeAgent(cellIndex);
  }, [tabCount, waitingForRestore, cellIndex, hasRecord, shown]);

  useEffect(() => {
    const el = strip.current?.querySelector<HTMLElement>('[data-active]');
    el?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [activeRel]);

  useEffect(() => {
    if (!moving) return;
    const up = () => setMoving(false);
    window.addEventListener('mouseup', up);
    return () => window.removeEventListener('mouseup', up);
  }, [moving]);

  const active = openFiles?.find((f) => f.rel === activeRel);
  const store = useExplorerStore.getState;

  const closeTab = async (tab: OpenFile) => {
    // Asked once the edit the editor still holds back (a key typed just before the click) is
    // pushed and kept.
    const dirty = (await unsavedFilesNow([wsId])).some((f) => f.rel === tab.rel);
    if (dirty && !(await askConfirm(t('explorer.closeUnsaved', { name: fileName(tab.rel) }), t('common.close')))) return;
    store().closeFile(wsId, tab.rel);
  };

  const muted: CSSProperties = { fontSize: 11, color: 'var(--text-muted)', padding: 12 };
  let body: ReactNode = null;
  if (active) {
    switch (active.status) {
      case 'loading':
        body = <div style={muted}>…</div>;
        break;
      case 'media':
        body = <MediaViewer kind={active.media} url={active.url} name={fileName(active.rel)} source={{ owner: wsId, path: active.path, bytes: active.size }} />;
        break;
      case 'binary':
        body = <div style={muted}>{t('explorer.binary')}</div>;
        break;
      case 'tooLarge':
        body = <div style={muted}>{t('explorer.tooLarge')}</div>;
        break;
      case 'error':
        body = <div style={muted}>{t('explorer.readFailed')}</div>;
        break;
      case 'text':
        body = <TextEditor key={active.rel} wsId={wsId} tab={active} onFocusChange={setFocused} />;
        break;
    }
  }

  return (
    <div
      data-files-cell={cellIndex}
      style={{
        height: '100%',
        display: 'flex',
        flexDirection: 'column',
        boxSizing: 'border-box',
        border: `2px solid ${FILE_ACCENT}${focused ? '55' : '18'}`,
        borderRadius: 4,
        background: 'var(--terminal-bg)',
        transition: 'border-color 0.2s',
        outline: isDragOver ? `1px solid ${FILE_ACCENT}80` : undefined,
        boxShadow: isDragOver ? `0 0 0 1px ${FILE_ACCENT}40` : undefined,
        opacity: isDragging ? 0.45 : 1,
        overflow: 'hidden',
      }}
    >
      <div
        data-files-header
        onMouseDown={(e) => {
          if (e.button !== 0) return;
          setMoving(true);
          onTabMouseDown(cellIndex);
        }}
        style={{ display: 'flex', alignItems: 'center', gap: 8, padding: 8, flexShrink: 0, cursor: moving ? 'grabbing' : 'grab', background: isDragOver ? `${FILE_ACCENT}12` : undefined }}
      >
        <Grip />
        <div
          ref={strip}
          className="file-tab-strip"
          role="tablist"
          onKeyDown={(e) => {
            if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
            const tabs = [...(strip.current?.querySelectorAll<HTMLElement>('[data-file-tab]') ?? [])];
            const at = tabs.findIndex((el) => el.contains(document.activeElement));
            if (at < 0) return;
            e.preventDefault();
            tabs[(at + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length]?.focus();
          }}
          style={{ display: 'flex', gap: 4, overflowX: 'auto', scrollbarWidth: 'none', minWidth: 0, flex: 1 }}
        >
          {(openFiles ?? []).map((tab) => (
            <FileTabItem key={tab.rel} tab={tab} active={tab.rel === activeRel} onActivate={() => store().setActiveFile(wsId, tab.rel)} onClose={() => void closeTab(tab)} closeTitle={t('common.close')} />
          ))}
        </div>
      </div>
      {active?.status === 'text' && active.conflict ? (
        <Banner message={t('explorer.conflict')}>
          <BannerButton
            label={t('explorer.conflictKeepMine')}
            onClick={async () => {
              if (await askConfirm(t('explorer.confirmKeepMine'), t('explorer.conflictKeepMine'))) await store().resolveConflict(wsId, 'mine');
            }}
          />
          <BannerButton
            label={t('explorer.conflictUseDisk')}
            onClick={async () => {
              if (await askConfirm(t('explorer.confirmUseDisk'), t('explorer.conflictUseDisk'))) await store().resolveConflict(wsId, 'disk');
            }}
          />
        </Banner>
      ) : active?.status === 'text' && active.orphaned ? (
        <Banner message={t('explorer.deleted')} />
      ) : null}
      {active?.status === 'text' && active.saveError ? <Banner message={active.saveError} /> : null}
      {active?.status === 'text' && active.notKept && isDirty(active) ? <Banner kind="not-kept" message={t('explorer.notKept')} /> : null}
      {body}
    </div>
  );
}
