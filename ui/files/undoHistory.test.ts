import { diffEdit, historyKey, HistoryShelf, MAX_CHARS, MAX_STEPS, MERGE_GAP_MS, UndoHistory, type Edit, type EditKind } from './undoHistory';

// Applies a step forwards (redo) or backwards (undo) to a text, as the editor does.
const apply = (text: string, e: Edit, redo: boolean) => {
  const [from, to] = redo ? [e.removed, e.inserted] : [e.inserted, e.removed];
  expect(text.slice(e.at, e.at + from.length)).toBe(from);
  return text.slice(0, e.at) + to + text.slice(e.at + from.length);
};

describe('diffEdit', () => {
  it.each([
    ['typing at the caret', 'hello', 'helxlo', 3, 4, { at: 3, removed: '', inserted: 'x' }],
    ['typing a letter after the same letter', 'aa', 'aaa', 2, 3, { at: 2, removed: '', inserted: 'a' }],
    ['backspace', 'hello', 'helo', 3, 2, { at: 2, removed: 'l', inserted: '' }],
    ['forward delete', 'hello', 'helo', 2, 2, { at: 2, removed: 'l', inserted: '' }],
    ['a selection typed over', 'hello world', 'hello there', 6, 11, { at: 6, removed: 'world', inserted: 'there' }],
    ['a paste over a selection', 'a-b', 'aXYZb', 1, 4, { at: 1, removed: '-', inserted: 'XYZ' }],
    ['a cut', 'abcdef', 'af', 1, 1, { at: 1, removed: 'bcde', inserted: '' }],
    // Hints that do not fit (no selection known) fall back to comparing the texts.
    ['a change away from the hints', 'one two', 'one 2', 0, 0, { at: 4, removed: 'two', inserted: '2' }],
  ])('%s', (_name, before, after, from, caret, expected) => {
    expect(diffEdit(before, after, from, caret)).toEqual(expected);
  });
});

describe('UndoHistory', () => {
  // Types `steps` into an empty history and text, each [kind, text after, from, caret, time].
  function run(steps: [EditKind, string, number, number, number][]) {
    const h = new UndoHistory();
    let text = '';
    for (const [kind, next, from, caret, time] of steps) {
      const change = diffEdit(text, next, from, caret);
      h.record({ ...change, selBefore: [from, from], selAfter: [caret, caret] }, kind, time);
      text = next;
    }
    return { h, text };
  }

  it('undoes a typed run as one step, a Tab and a paste each on their own, and redoes them in order', () => {
    let { h, text } = run([
      ['type', 'a', 0, 1, 0],
      ['type', 'ab', 1, 2, 10],
      ['other', 'ab\t', 2, 3, 20],
      ['type', 'ab\tc', 3, 4, 30],
      ['other', 'ab\tcPASTE', 4, 9, 40],
    ]);
    const undone: string[] = [];
    for (let e = h.undo(); e; e = h.undo()) undone.push((text = apply(text, e, false)));
    expect(undone).toEqual(['ab\tc', 'ab\t', 'ab', '']);
    const redone: string[] = [];
    for (let e = h.redo(); e; e = h.redo()) redone.push((text = apply(text, e, true)));
    expect(redone).toEqual(['ab', 'ab\t', 'ab\tc', 'ab\tcPASTE']);
  });

  it('splits a run at a pause or a jump of the caret, and merges runs of backspaces', () => {
    const { h, text } = run([
      ['type', 'a', 0, 1, 0],
      ['type', 'ab', 1, 2, MERGE_GAP_MS + 1],
      ['type', 'xab', 0, 1, MERGE_GAP_MS + 2],
      ['back', 'ab', 1, 0, MERGE_GAP_MS + 3],
      ['type', 'abc', 2, 3, MERGE_GAP_MS + 4],
      ['back', 'ab', 3, 2, MERGE_GAP_MS + 5],
      ['back', 'a', 2, 1, MERGE_GAP_MS + 6],
    ]);
    let t = text;
    const seen: string[] = [];
    for (let e = h.undo(); e; e = h.undo()) seen.push((t = apply(t, e, false)));
    expect(seen).toEqual(['abc', 'ab', 'xab', 'ab', 'a', '']);
  });

  it('a new edit drops what could be redone; a reset forgets all; old steps go past the bound', () => {
    const { h } = run([
      ['other', 'a', 0, 1, 0],
      ['other', 'ab', 1, 2, 1],
    ]);
    h.undo();
    expect(h.canRedo).toBe(true);
    h.record({ at: 1, removed: '', inserted: 'c', selBefore: [1, 1], selAfter: [2, 2] }, 'other', 2);
    expect(h.canRedo).toBe(false);
    h.reset();
    expect(h.canUndo).toBe(false);

    for (let i = 0; i < MAX_STEPS + 5; i++) h.record({ at: i, removed: '', inserted: 'x', selBefore: [i, i], selAfter: [i + 1, i + 1] }, 'other', i);
    let n = 0;
    while (h.undo()) n++;
    expect(n).toBe(MAX_STEPS);
  });
});

describe('what the history holds', () => {
  const MiB = 1024 * 1024;
  const paste = (h: UndoHistory, at: number, text: string, time: number) =>
    h.record({ at, removed: '', inserted: text, selBefore: [at, at], selAfter: [at + text.length, at + text.length] }, 'other', time);

  it('counts only the steps it holds: pastes undone and dropped by a new edit leave the count', () => {
    const h = new UndoHistory();
    const big = 'p'.repeat(3 * MiB);
    for (let i = 0; i < 3; i++) paste(h, i * big.length, big, i);
    while (h.undo());
    h.record({ at: 0, removed: '', inserted: 'x', selBefore: [0, 0], selAfter: [1, 1] }, 'type', 10);
    paste(h, 1, big, 20);
    paste(h, 1 + big.length, big, 30);
    expect(h.size).toBe(2 * big.length + 1);
    let n = 0;
    while (h.undo()) n++;
    expect(n).toBe(3);
  });

  it('files open together share the bound: the history used longest ago gives its oldest steps first', () => {
    const shelf = new HistoryShelf();
    const a = shelf.take('a');
    for (let i = 0; i < MAX_STEPS - 1; i++) paste(a, i, 'a', i);
    const b = shelf.take('b');
    for (let i = 0; i < 3; i++) paste(b, i, 'b', i);
    expect([a.steps, b.steps]).toEqual([MAX_STEPS - 3, 3]);
    // Over the characters too, the history in use keeps its last step.
    paste(b, 3, 'x'.repeat(MAX_CHARS), 10);
    expect([a.steps, b.steps]).toEqual([0, 1]);
    expect(shelf.take('a')).toBe(a);
    shelf.prune((key) => key !== 'a');
    expect(shelf.take('a')).not.toBe(a);
  });
});

describe('a composition', () => {
  it('undoes as one step however many updates it took; the next one is a step of its own', () => {
    const h = new UndoHistory();
    let text = 'ab';
    // Each update of the composed text replaces the previous one, from the caret at 1.
    const compose = (next: string, time: number) => {
      const change = diffEdit(text, next, 1, 1);
      h.record({ ...change, selBefore: [1, 1], selAfter: [1, 1] }, 'compose', time);
      text = next;
    };
    ['anb', 'aにb', 'aにhb', 'aにほb', 'aにほnb', 'aにほんb', 'a日本b'].forEach((t, i) => compose(t, i * 5000));
    h.seal();
    compose('a日本xb', 40000);
    expect((text = apply(text, h.undo()!, false))).toBe('a日本b');
    expect(apply(text, h.undo()!, false)).toBe('ab');
    expect(h.canUndo).toBe(false);
  });
});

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
