import { describe, expect, it } from 'vitest';
import { HIGHLIGHT_MAX_CHARS, highlight } from './highlight';
import { IncrementalHighlight, commonEnds, lineStartsOf, patternReach } from './incrementalHighlight';

const TS = [
  'import { a } from "./a";',
  '// a comment line',
  'export function f(x: number) {',
  '  const re = /ab+c/g;',
  '  const s = `tpl ${x}`;',
  '  return x / 2 / 3;',
  '}',
  '',
  'foo',
  '',
  '',
  'bar.baz = 0x1f + 1.5e3;',
].join('\n');
// Many lines, so that a local edit is a small part of the whole.
const LONG_TS = Array.from({ length: 300 }, (_, i) => `const v${i} = "s${i}" + f(${i}); // line ${i}`).join('\n');

const at = (text: string, needle: string, after = 0) => {
  const i = text.indexOf(needle, after);
  if (i < 0) throw new Error(`no ${needle}`);
  return i;
};

// [lang, text, edit]: each edit answers the new text from the old.
type Edit = [string, string, string, (t: string) => string];
const insert = (pos: (t: string) => number, s: string) => (t: string) => t.slice(0, pos(t)) + s + t.slice(pos(t));
const remove = (pos: (t: string) => number, n: number) => (t: string) => t.slice(0, pos(t)) + t.slice(pos(t) + n);

const EDITS: Edit[] = [
  ['a letter in a name', 'ts', TS, insert((t) => at(t, 'const s'), 'x')],
  ['a line end in a string', 'ts', TS, insert((t) => at(t, './a'), '\n')],
  ['a parenthesis after a name across blank lines', 'ts', TS, insert((t) => at(t, '\n\nbar') + 1, '(')],
  ['a block comment opened: the rest is comment', 'ts', TS, insert((t) => at(t, 'export'), '/* ')],
  ['an open block comment closed far below', 'ts', `/* open\n${TS}`, insert((t) => t.length, ' */')],
  ['an open template string closed far below', 'ts', `let q = \`\n${TS.replaceAll('`', "'")}`, insert((t) => t.length, '`')],
  ['a template string closed, and opened again', 'ts', TS, remove((t) => at(t, '`;'), 1)],
  ['a division becomes a regex', 'ts', TS, insert((t) => at(t, 'x / 2'), '= ')],
  ['a whole line removed', 'ts', TS, remove((t) => at(t, '// a comment'), 18)],
  ['everything removed', 'ts', TS, () => ''],
  ['a block pasted in the middle', 'ts', LONG_TS, insert((t) => at(t, 'const v150'), 'function g() {\n  return `x\n${1}`;\n}\n')],
  ['a quote typed in a long file', 'ts', LONG_TS, insert((t) => at(t, 'v200 ='), '"')],
  ['a JSON key that loses its colon', 'json', '{\n  "a": 1,\n  "b"\n  :\n  2\n}', remove((t) => at(t, ':\n  2'), 1)],
  ['a Python triple quote closed later', 'python', 'x = """open\ndef f():\n    return 1\n', insert((t) => t.length, '"""')],
  ['a YAML key after a dash on the line above', 'yaml', 'items:\n  -\n    name\n    : 1\n', insert((t) => at(t, 'name'), 'x')],
  ['a Markdown list number across a blank line', 'markdown', 'text\n\n\n1\n', insert((t) => t.length - 1, '. item')],
  ['an HTML comment opened', 'html', '<p a="1">x</p>\n<b>y</b>', insert((t) => at(t, '<b>'), '<!--')],
  ['a shell string closed later', 'shell', 'echo "open\nls -la | grep x\n', insert((t) => t.length, '"')],
  ['a CSS selector function', 'css', 'a:not(.x\n, .y) { color: red; }', insert((t) => at(t, ', .y'), ')')],
  ['a TOML key', 'toml', '[s]\nkey\n= "v"\n', insert((t) => at(t, 'key'), 'my')],
];

describe('incremental highlighting', () => {
  it.each(EDITS)('%s: the same HTML as a full highlight', (_, lang, before, edit) => {
    const inc = new IncrementalHighlight(lang, before);
    expect(inc.html(0, before.length)).toBe(highlight(before, lang));
    const after = edit(before);
    inc.update(after);
    expect(inc.html(0, after.length)).toBe(highlight(after, lang));
    // And a second edit on top, the old one undone.
    inc.update(before);
    expect(inc.html(0, before.length)).toBe(highlight(before, lang));
  });

  it.each(EDITS)('%s: deferred far check, then the same HTML', (_, lang, before, edit) => {
    const inc = new IncrementalHighlight(lang, before);
    inc.tokens();
    const after = edit(before);
    inc.update(after, true);
    inc.checkFar();
    expect(inc.html(0, after.length)).toBe(highlight(after, lang));
  });

  it.each(EDITS)('%s: deferred far check in slices, an edit between them, then the same HTML', (_, lang, before, edit) => {
    const inc = new IncrementalHighlight(lang, before);
    inc.tokens();
    const after = edit(before);
    inc.update(after, true);
    // A budget of nothing: each call takes a few steps of the look.
    let answer = inc.checkFar(0);
    if (answer === null) {
      // Typing goes on mid-look: the look starts again over the new text.
      inc.update(after + ' ', true);
      while ((answer = inc.checkFar(0)) === null);
      expect(inc.html(0, after.length + 1)).toBe(highlight(after + ' ', lang));
    } else expect(inc.html(0, after.length)).toBe(highlight(after, lang));
  });

  it('a block comment opened far above is closed: the deferred check scans again from its start', () => {
    const text = `/* open\n${LONG_TS}`;
    const inc = new IncrementalHighlight('ts', text);
    inc.tokens();
    const after = text + ' */';
    inc.update(after, true);
    expect(inc.lastRescan![0]).toBeGreaterThan(1000);
    expect(inc.checkFar()).toBe(true);
    expect(inc.lastRescan![0]).toBe(0);
    expect(inc.html(0, after.length)).toBe(highlight(after, 'ts'));
    // The same look in slices, with many far matches before the comment: it stops before its
    // end and comes to the same answer.
    const deep = `${LONG_TS}\n/* open\n${LONG_TS}`;
    const sliced = new IncrementalHighlight('ts', deep);
    sliced.tokens();
    sliced.update(deep + ' */', true);
    let calls = 0;
    let answer: boolean | null;
    while ((answer = sliced.checkFar(0)) === null) calls++;
    expect(calls).toBeGreaterThan(10);
    expect(answer).toBe(true);
    expect(sliced.html(0, deep.length + 3)).toBe(highlight(deep + ' */', 'ts'));
  });

  it('a keystroke scans only around it', () => {
    const inc = new IncrementalHighlight('ts', LONG_TS);
    inc.tokens();
    const pos = at(LONG_TS, 'v150 =');
    inc.update(LONG_TS.slice(0, pos) + 'x' + LONG_TS.slice(pos));
    const [from, to] = inc.lastRescan!;
    expect(from).toBeLessThan(pos);
    expect(to - from).toBeLessThan(400);
    expect(inc.done).toBe(true);
  });

  it('random edits keep the same tokens as a full scan', () => {
    let seed = 11;
    const rnd = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8) % n;
    const pieces = ['/*', '*/', '`', '"', "'", '\n', '\n\n', ' ', '(', 'x', '//', '=', '/', '${', '}', 'foo', '1.5', '\\'];
    let text = TS + '\n' + LONG_TS.slice(0, 2000);
    const inc = new IncrementalHighlight('ts', text);
    for (let i = 0; i < 300; i++) {
      const pos = rnd(text.length + 1);
      text = rnd(3) === 0 ? text.slice(0, pos) + text.slice(pos + rnd(6)) : text.slice(0, pos) + pieces[rnd(pieces.length)] + text.slice(pos);
      inc.update(text, rnd(4) === 0);
      if (rnd(2)) inc.checkFar();
      expect(inc.lineStarts).toEqual(lineStartsOf(text));
      // Half the time only the start is looked at, so later edits meet a partial scan.
      if (rnd(2)) inc.html(0, Math.min(text.length, 200));
      else {
        inc.checkFar();
        expect(inc.html(0, text.length)).toBe(highlight(text, 'ts'));
      }
    }
    inc.checkFar();
    expect(inc.html(0, text.length)).toBe(highlight(text, 'ts'));
  });

  it.each(['json', 'rust', 'python', 'css', 'html', 'markdown', 'shell', 'toml', 'yaml', 'sql', 'go', 'clike'])('random edits in %s keep the same HTML', (lang) => {
    let seed = lang.length * 7919;
    const rnd = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8) % n;
    const pieces = ['/*', '*/', '"', "'", '"' + '""', '`', '\n', '\n\n', '  ', '#', '<!--', '-->', '- ', ': ', '(', ')', '[', ']', 'x', '1', '\\', '<a ', '>', '=', '{'];
    let text = '# t\n[s]\nkey = "v" # c\n- a: 1\n<p x="1">y</p>\nfn f() { /* c */ return 0; }\n';
    const inc = new IncrementalHighlight(lang, text);
    for (let i = 0; i < 150; i++) {
      const pos = rnd(text.length + 1);
      text = rnd(3) === 0 ? text.slice(0, pos) + text.slice(pos + rnd(4)) : text.slice(0, pos) + pieces[rnd(pieces.length)] + text.slice(pos);
      inc.update(text, rnd(2) === 0);
      if (rnd(2)) {
        inc.checkFar();
        expect(inc.html(0, text.length)).toBe(highlight(text, lang));
      }
    }
  });

  it.each([
    ['abc', 'abXc', [2, 1]],
    ['aaaa', 'aa', [2, 0]],
    ['x'.repeat(9000) + 'A' + 'y'.repeat(9000), 'x'.repeat(9000) + 'BB' + 'y'.repeat(9000), [9000, 9000]],
    ['', 'a', [0, 0]],
  ])('the common ends of %#', (a, b, ends) => expect(commonEnds(a, b)).toEqual(ends));

  it('lines are given as HTML on their own; beyond the limit only escaped', () => {
    const inc = new IncrementalHighlight('ts', 'a = "x\ny";\nb < 1');
    expect(inc.lineCount).toBe(3);
    expect(inc.linesHtml(1, 3)).toBe('y"<span class="syn-punct">;</span>\n<span class="syn-func">b</span> <span class="syn-op">&lt;</span> <span class="syn-number">1</span>');
    const big = 'a'.repeat(HIGHLIGHT_MAX_CHARS) + ' 1';
    inc.update(big);
    expect(inc.linesHtml(0, 1).endsWith(' 1')).toBe(true);
    inc.update('1');
    expect(inc.linesHtml(0, 1)).toBe('<span class="syn-number">1</span>');
  });

  it.each([
    [String.raw`/\*[\s\S]*?\*/|//[^\n]*`, true, 0],
    [String.raw`"(?:\\.|[^\\"\n])*"`, false, 0],
    [String.raw`<![^>]*>`, true, 0],
    [String.raw`^\s*-?\s*[\w.$/-]+(?=\s*:)`, false, 3],
    [String.raw`[^]`, true, 0],
  ])('the reach of %s', (pattern, far, spaces) => {
    const r = patternReach(pattern);
    expect(r.far).toBe(far);
    if (!far) expect(r.spaces).toBe(spaces);
  });
});
