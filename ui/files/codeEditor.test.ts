import { EditorState } from '@codemirror/state';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CodeEditor, historyKey, isPasteKey, PUSH_DELAY_MS, withoutHistory, type EditorHost } from './codeEditor';
import { ALL_MAX_CHARS, EditorShelf, FILE_MAX_CHARS } from './editorShelf';

describe('historyKey', () => {
  it.each([
    ['Ctrl+Z', { key: 'z', code: 'KeyZ', ctrlKey: true }, 'undo'],
    ['Ctrl+Shift+Z', { key: 'Z', code: 'KeyZ', ctrlKey: true, shiftKey: true }, 'redo'],
    ['Ctrl+Y', { key: 'y', code: 'KeyY', ctrlKey: true }, 'redo'],
    ['Cmd+Z', { key: 'z', code: 'KeyZ', metaKey: true }, 'undo'],
    // The letter under the key counts where the layout gives no Latin letter.
    ['Ctrl+Z on a Cyrillic layout', { key: 'я', code: 'KeyZ', ctrlKey: true }, 'undo'],
    ['Ctrl+Shift+Z on a Cyrillic layout', { key: 'Я', code: 'KeyZ', ctrlKey: true, shiftKey: true }, 'redo'],
    ['Ctrl+Y on a Cyrillic layout', { key: 'н', code: 'KeyY', ctrlKey: true }, 'redo'],
    ['Ctrl+Z on a Greek layout', { key: 'ζ', code: 'KeyZ', ctrlKey: true }, 'undo'],
    // A Latin layout with Z and Y swapped: the letter wins over the position.
    ['Ctrl+Z on a German layout', { key: 'z', code: 'KeyY', ctrlKey: true }, 'undo'],
    ['Ctrl+Y on a German layout', { key: 'y', code: 'KeyZ', ctrlKey: true }, 'redo'],
    ['Ctrl+Alt+Z', { key: 'z', code: 'KeyZ', ctrlKey: true, altKey: true }, null],
    ['Z alone', { key: 'z', code: 'KeyZ' }, null],
    ['Ctrl+Shift+Y', { key: 'Y', code: 'KeyY', ctrlKey: true, shiftKey: true }, null],
  ])('%s', (_name, e, expected) => {
    expect(historyKey({ ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...e })).toBe(expected);
  });
});

describe('isPasteKey', () => {
  it.each([
    ['Ctrl+V', { key: 'v', code: 'KeyV', ctrlKey: true }, true],
    ['Cmd+V', { key: 'v', code: 'KeyV', metaKey: true }, true],
    ['Ctrl+V on a Cyrillic layout', { key: 'м', code: 'KeyV', ctrlKey: true }, true],
    ['Ctrl+Shift+V', { key: 'V', code: 'KeyV', ctrlKey: true, shiftKey: true }, false],
    ['Ctrl+Alt+V', { key: 'v', code: 'KeyV', ctrlKey: true, altKey: true }, false],
    ['V alone', { key: 'v', code: 'KeyV' }, false],
  ])('%s', (_name, e, expected) => {
    expect(isPasteKey({ ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...e })).toBe(expected);
  });
});

describe('CodeEditor', () => {
  let parent: HTMLElement;
  let host: { [K in keyof EditorHost]: ReturnType<typeof vi.fn> };
  const editors: CodeEditor[] = [];
  const make = (text: string, selStart = 0, selEnd = selStart, scrollTop = 0, readClipboard?: () => Promise<string>) => {
    const ed = new CodeEditor({ parent, lang: 'ts', text, selStart, selEnd, scrollTop, fontFamily: 'monospace', fontSize: 13, wrap: false, title: '', host: host as unknown as EditorHost, readClipboard });
    editors.push(ed);
    return ed;
  };
  const key = (ed: CodeEditor, init: KeyboardEventInit) => ed.view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  const type = (ed: CodeEditor, text: string) => {
    const { from, to } = ed.view.state.selection.main;
    ed.view.dispatch({ changes: { from, to, insert: text }, selection: { anchor: from + text.length }, userEvent: 'input.type' });
  };

  beforeAll(() => {
    // jsdom lays nothing out and has no rectangles of a range, which the view measures text with.
    Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
  });
  beforeEach(() => {
    parent = document.body.appendChild(document.createElement('div'));
    host = { push: vi.fn(), save: vi.fn(), viewState: vi.fn(), focus: vi.fn(), charge: vi.fn() };
  });
  afterEach(() => {
    for (const ed of editors.splice(0)) ed.view.destroy();
    parent.remove();
    vi.useRealTimers();
  });

  it.each([
    ['Tab', { key: 'Tab' }],
    ['Shift+Tab', { key: 'Tab', shiftKey: true }],
    // As some X keyboard maps give it.
    ['Shift+Tab unnamed', { key: 'Unidentified', keyCode: 9, shiftKey: true }],
  ])('%s puts one tab character in place of the selection, as a step of its own', (_name, init) => {
    const ed = make('let one = 1;', 4, 7);
    type(ed, 'x');
    key(ed, init);
    expect(ed.text).toBe('let x\t = 1;');
    key(ed, { key: 'z', code: 'KeyZ', ctrlKey: true });
    expect(ed.text).toBe('let x = 1;');
  });

  it('hands the next Tab back to the page after Escape', () => {
    const ed = make('ab', 1);
    key(ed, { key: 'Escape' });
    key(ed, { key: 'Tab' });
    expect(ed.text).toBe('ab');
    key(ed, { key: 'Tab' });
    expect(ed.text).toBe('a\tb');
  });

  it('undoes and redoes by the key position on a Cyrillic layout', () => {
    const ed = make('', 0);
    type(ed, 'abc');
    key(ed, { key: 'я', code: 'KeyZ', ctrlKey: true });
    expect(ed.text).toBe('');
    key(ed, { key: 'н', code: 'KeyY', ctrlKey: true });
    expect(ed.text).toBe('abc');
    key(ed, { key: 'Я', code: 'KeyZ', ctrlKey: true, shiftKey: true });
    expect(ed.text).toBe('abc');
  });

  it('hands a batch of typing over once, PUSH_DELAY_MS after its first key, and at once on Ctrl+S', () => {
    vi.useFakeTimers();
    const ed = make('', 0);
    type(ed, 'a');
    vi.advanceTimersByTime(PUSH_DELAY_MS - 50);
    type(ed, 'b');
    vi.advanceTimersByTime(49);
    expect(host.push).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(host.push.mock.calls).toEqual([['ab']]);
    type(ed, 'c');
    key(ed, { key: 's', code: 'KeyS', ctrlKey: true });
    expect(host.push.mock.calls).toEqual([['ab'], ['abc']]);
    expect(host.save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(PUSH_DELAY_MS);
    expect(host.save).toHaveBeenCalledTimes(1);
    // The batch went with the save: its timer does not push it again.
    expect(host.push).toHaveBeenCalledTimes(2);
    // Ctrl+S with nothing pending still hands the text over, for the save.
    key(ed, { key: 's', code: 'KeyS', metaKey: true });
    expect(host.push).toHaveBeenCalledTimes(3);
    // A pending batch goes when the editor does.
    type(ed, 'd');
    ed.destroy();
    editors.pop();
    expect(host.push.mock.calls.at(-1)).toEqual(['abcd']);
  });

  it('loads a buffer with its selection and scroll, with a history of its own and nothing pending', async () => {
    const ed = make('old', 0);
    type(ed, 'x');
    let scrolled = -1;
    Object.defineProperty(ed.view.scrollDOM, 'scrollTop', { configurable: true, get: () => scrolled, set: (v: number) => (scrolled = v) });
    ed.load('first\nsecond\nthird', 6, 12, 40);
    expect(ed.text).toBe('first\nsecond\nthird');
    expect(ed.view.state.selection.main).toMatchObject({ from: 6, to: 12 });
    await vi.waitFor(() => expect(scrolled).toBe(40));
    key(ed, { key: 'z', code: 'KeyZ', ctrlKey: true });
    expect(ed.text).toBe('first\nsecond\nthird');
    await new Promise((r) => setTimeout(r, PUSH_DELAY_MS + 20));
    expect(host.push).not.toHaveBeenCalled();
    // A selection past the end of a shorter text stops at its end.
    ed.load('ab', 5, 9, 0);
    expect(ed.view.state.selection.main).toMatchObject({ from: 2, to: 2 });
  });

  it('stores the view state on blur and key release', () => {
    const ed = make('abc\ndef', 1, 5);
    ed.view.contentDOM.dispatchEvent(new KeyboardEvent('keyup', { key: 'ArrowRight', bubbles: true }));
    expect(host.viewState).toHaveBeenLastCalledWith({ scrollTop: 0, selStart: 1, selEnd: 5 });
  });

  it('tells what each step puts in the history, not undo and redo', () => {
    const ed = make('abcdef', 1, 4);
    type(ed, 'XY');
    expect(host.charge).toHaveBeenLastCalledWith(5);
    key(ed, { key: 'z', code: 'KeyZ', ctrlKey: true });
    expect(host.charge).toHaveBeenCalledTimes(1);
  });

  describe('Ctrl+V with the clipboard read by the host', () => {
    // A clipboard whose read answers when the test says.
    const clipboard = (text: string) => {
      let answer = () => {};
      const read = vi.fn(() => new Promise<string>((r) => (answer = () => r(text))));
      const arrive = async () => {
        answer();
        await new Promise((r) => setTimeout(r, 5));
      };
      return { read, arrive };
    };
    const paste = (ed: CodeEditor) => key(ed, { key: 'v', code: 'KeyV', ctrlKey: true });

    it('puts the text in place of the selection as one step, and hands the whole text to the store', async () => {
      const clip = clipboard('a;\nlet b;\n');
      const ed = make('let x = 1;', 4, 5, 0, clip.read);
      paste(ed);
      expect(ed.text).toBe('let x = 1;');
      await clip.arrive();
      const want = 'let a;\nlet b;\n = 1;';
      expect(ed.text).toBe(want);
      expect(ed.view.state.selection.main.head).toBe(want.indexOf(' = 1;'));
      await vi.waitFor(() => expect(host.push.mock.calls).toEqual([[want]]));
      key(ed, { key: 'z', code: 'KeyZ', ctrlKey: true });
      expect(ed.text).toBe('let x = 1;');
      key(ed, { key: 'y', code: 'KeyY', ctrlKey: true });
      expect(ed.text).toBe(want);
    });

    it('keeps the order of keys typed while the text is read: the text first, then they', async () => {
      const clip = clipboard('PASTE');
      const ed = make('ab', 1, 1, 0, clip.read);
      paste(ed);
      type(ed, 'x');
      await clip.arrive();
      expect(ed.text).toBe('aPASTExb');
      expect(ed.view.state.selection.main.head).toBe(7);
      // Typed over a selection made before the key: the text where the selection was.
      const sel = make('abcd', 1, 3, 0, clip.read);
      paste(sel);
      type(sel, 'y');
      await clip.arrive();
      expect(sel.text).toBe('aPASTEyd');
    });

    it('pastes nothing into a buffer loaded meanwhile, nor an empty clipboard', async () => {
      const clip = clipboard('PASTE');
      const ed = make('old', 3, 3, 0, clip.read);
      paste(ed);
      ed.load('new', 0, 0, 0);
      await clip.arrive();
      expect(ed.text).toBe('new');
      const empty = clipboard('');
      const other = make('abc', 1, 1, 0, empty.read);
      paste(other);
      await empty.arrive();
      expect(other.text).toBe('abc');
      expect(host.charge).not.toHaveBeenCalled();
    });

    it('leaves Ctrl+V to the engine without a host to read it', () => {
      const ed = make('ab', 1);
      const e = new KeyboardEvent('keydown', { key: 'v', code: 'KeyV', ctrlKey: true, bubbles: true, cancelable: true });
      ed.view.contentDOM.dispatchEvent(e);
      expect(e.defaultPrevented).toBe(false);
    });
  });

  it('decorates the lines in view from the highlighter, a block comment begun above them included', () => {
    const ed = make('/* a\nb\nc */ let x = 1;');
    const classes = [...ed.view.contentDOM.querySelectorAll('[class^="syn-"]')].map((el) => `${el.className}:${el.textContent}`);
    expect(classes).toEqual(expect.arrayContaining(['syn-comment:b', 'syn-comment:c */', 'syn-keyword:let', 'syn-number:1']));
  });
});

describe('EditorShelf', () => {
  const keep = (text: string) => EditorState.create({ doc: text });

  it('gives a file shown again as it was its state back, and a changed one none', () => {
    const shelf = new EditorShelf(withoutHistory);
    shelf.open('a', 'one', () => {});
    shelf.shelve('a', keep('one'), 'one');
    expect(shelf.open('a', 'one', () => {})?.doc.toString()).toBe('one');
    shelf.shelve('a', keep('one'), 'one');
    expect(shelf.open('a', 'two', () => {})).toBeNull();
  });

  it('empties only the history of a file that alone goes over its bound', () => {
    const shelf = new EditorShelf(withoutHistory);
    const cleared: string[] = [];
    for (const k of ['a', 'b', 'c']) shelf.open(k, '', () => cleared.push(k));
    shelf.charge('a', 1000);
    shelf.charge('b', 1000);
    shelf.charge('c', FILE_MAX_CHARS + 1);
    expect(cleared).toEqual(['c']);
    expect([shelf.charsOf('a'), shelf.charsOf('b'), shelf.charsOf('c')]).toEqual([1000, 1000, 0]);
  });

  it('over the bound of all, empties the histories used longest ago first, shelved ones too', () => {
    const shelf = new EditorShelf(withoutHistory);
    const cleared: string[] = [];
    for (const k of ['a', 'b', 'c', 'd']) shelf.open(k, '', () => cleared.push(k));
    shelf.charge('a', FILE_MAX_CHARS / 2);
    shelf.shelve('a', keep('x'), 'x');
    shelf.charge('b', FILE_MAX_CHARS);
    shelf.charge('c', FILE_MAX_CHARS / 2);
    expect(shelf.charsOf('a')).toBe(FILE_MAX_CHARS / 2);
    shelf.charge('c', 1);
    expect([shelf.charsOf('a'), cleared]).toEqual([0, []]);
    shelf.charge('d', FILE_MAX_CHARS / 2);
    expect(cleared).toEqual(['b']);
    expect(shelf.charsOf('c') + shelf.charsOf('d')).toBeLessThanOrEqual(ALL_MAX_CHARS);
    // The shelved file comes back with its text and no history.
    expect(shelf.open('a', 'x', () => {})?.doc.toString()).toBe('x');
  });
});
