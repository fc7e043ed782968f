import { diffEdit, MAX_STEPS, MERGE_GAP_MS, UndoHistory, type Edit, type EditKind } from './undoHistory';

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
