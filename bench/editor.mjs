// File editor benchmark, in the real window: opening a 10,000-line source file (302 kB) in the
// Files cell, against its anchor, the same text read through the same command into a plain text
// area of the same size, font and wrapping laid over the cell, in the same window. Rounds
// alternate which goes first; each round's ratio is editor / anchor and the figure is the median
// of those ratios. Opening runs from the click on the file's row (the anchor: from the read) until
// the text is in the editor, its first lines are drawn (highlighted, for the editor) and a frame
// has been painted.
// Then keystrokes in files of 12, 2,000, 10,000 and 50,000 lines, near their top, middle and end,
// with word wrap off and on, in the Files cell and in the anchor holding the same text: each one
// typed with the page's own text insertion (the events a key press makes), its cost the
// main-thread time from the insertion until the page is laid out again with the work it queued
// done, and its time to screen until the frame that shows it has been painted. A size's figure
// is also given against the 12-line file's in the same run: a key should cost the same whatever
// the file. Checks that what was typed shows. Then keys with a pause after each: the longest the
// main thread, which every cell of the window shares, is held in the 600 ms after the key (the
// largest gap between the ticks of a 4 ms timer), which takes in what the page does once typing
// pauses. Fails on nothing but text that does not show. Last, a large paste with the real Ctrl+V
// into the 10,000-line file and into the anchor: until it is in the editor and on screen, and the
// longest the main thread is held meanwhile.
// Usage (inside Xvfb): node bench/editor.mjs [rounds] [keystrokes] [keys with a pause] [paste: 1 or 0] [sizes, comma-separated]
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, storeAction, waitFor } from '../tests/e2e/app.mjs';
import { median } from './procs.mjs';
import { xtest } from '../tests/e2e/xtest.mjs';
import { BYTES, LINES, PASTE_BYTES, PASTE_LINES, pasteText, sourceText } from './source_text.mjs';

const ROUNDS = Number(process.argv[2] ?? 7);
const KEYS = Number(process.argv[3] ?? 15);
const PAUSES = Number(process.argv[4] ?? 5);
const PASTE = (process.argv[5] ?? '1') !== '0';
const SIZES = (process.argv[6] ?? '12,2000,10000,50000').split(',').map(Number);

const act = storeAction;

// In the page: resolves after the next frame has been painted (a task posted from the frame's
// callback runs once the frame is done).
const AFTER_PAINT = `const afterPaint = () => new Promise((r) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); }));`;
// In the page: the whole text of the editor or the anchor `el`.
const TEXT_OF = `const textOf = (el) => (el.qvEditor ? el.qvEditor.text : el.value);`;

// Opens the file from its row; answers the milliseconds until its text shows, highlighted.
const OPEN_EDITOR = `
  const [rel, first, length, done] = arguments;
  ${AFTER_PAINT}
  const t0 = performance.now();
  document.querySelector('[data-explorer-row="' + rel + '"]').click();
  const check = () => {
    const el = document.querySelector('[data-code-input]');
    const shown = el && el.qvEditor && el.qvEditor.text.length === length && el.textContent.startsWith(first) && el.querySelector('[class^="syn-"]');
    if (!shown) return requestAnimationFrame(check);
    afterPaint().then(() => done(performance.now() - t0));
  };
  requestAnimationFrame(check);`;

// The anchor: the same read, the text in a plain text area over the Files cell's editor.
const OPEN_ANCHOR = `
  const [root, rel, length, wrap, done] = arguments;
  ${AFTER_PAINT}
  const under = document.querySelector('[data-code-editor]');
  const box = under.getBoundingClientRect();
  const cs = getComputedStyle(document.querySelector('[data-code-input]'));
  const t0 = performance.now();
  window.__QUORVALE_INTERNALS__.invoke('explorer_read_file', { root, rel }).then((r) => {
    const ta = document.createElement('textarea');
    ta.setAttribute('data-bench-anchor', '');
    ta.spellcheck = false;
    Object.assign(ta.style, { position: 'fixed', left: box.left + 'px', top: box.top + 'px', width: box.width + 'px', height: box.height + 'px', zIndex: 100000,
      fontFamily: cs.fontFamily, fontSize: cs.fontSize, lineHeight: cs.lineHeight, whiteSpace: wrap ? 'pre-wrap' : 'pre', tabSize: '2', padding: '6px 10px', boxSizing: 'border-box',
      border: 'none', outline: 'none', resize: 'none', background: 'var(--terminal-bg)', color: 'var(--terminal-fg)' });
    ta.value = r.content;
    document.body.appendChild(ta);
    afterPaint().then(() => done(ta.value.length === length ? performance.now() - t0 : -1));
  }, () => done(-1));`;

// Types `count` characters at the start of line `line` of the editor or text area `sel`; answers
// each keystroke's main-thread milliseconds and whether the typed text shows.
const TYPE = `
  const [sel, line, count, pauses, done] = arguments;
  ${TEXT_OF}
  const el = document.querySelector(sel);
  const text = textOf(el);
  let at = 0;
  for (let i = 0; i < line; i++) at = text.indexOf('\\n', at) + 1;
  el.focus();
  if (el.qvEditor) el.qvEditor.view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  else {
    el.setSelectionRange(at, at);
    el.scrollTop = Math.max(0, (line - 5) * parseFloat(getComputedStyle(el).lineHeight));
  }
  const settle = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  ${AFTER_PAINT}
  const costs = [];
  const painted = [];
  const word = 'qvbenchtyped';
  (async () => {
    await frame();
    await frame();
    for (let i = 0; i < count; i++) {
      const t0 = performance.now();
      document.execCommand('insertText', false, word[i % word.length]);
      await settle();
      el.getBoundingClientRect();
      document.body.offsetHeight;
      costs.push(performance.now() - t0);
      await afterPaint();
      painted.push(performance.now() - t0);
      await frame();
    }
    // Keys with a pause after each: the longest the main thread (every cell's) is held in the
    // 600 ms after the key, while the page does what waits for a pause in typing.
    const held = [];
    for (let i = 0; i < pauses; i++) {
      document.execCommand('insertText', false, word[(count + i) % word.length]);
      let last = performance.now();
      let most = 0;
      const end = last + 600;
      await new Promise((r) => {
        const tick = () => {
          const now = performance.now();
          most = Math.max(most, now - last);
          last = now;
          if (now < end) setTimeout(tick, 4);
          else r();
        };
        setTimeout(tick, 4);
      });
      held.push(most);
    }
    await frame();
    const typed = word.repeat(Math.ceil((count + pauses) / word.length)).slice(0, count + pauses);
    done({ costs, painted, held, shown: textOf(el).slice(at, at + typed.length) === typed && (!el.qvEditor || el.textContent.includes(typed)) });
  })();`;

// Watches a real Ctrl+V into the editor or text area `sel`, the caret at the start of line
// `line`: from the key's arrival until the text holds `length` characters, until the frame that
// shows it has been painted, and the longest the main thread (every cell's) is held from the key
// until 600 ms after that frame. The figures gather in window.__qvPaste; `done` is set at the end.
const PASTE_WATCH = `
  const [sel, line, length] = arguments;
  ${AFTER_PAINT}
  ${TEXT_OF}
  const el = document.querySelector(sel);
  const text = textOf(el);
  let at = 0;
  for (let i = 0; i < line; i++) at = text.indexOf('\\n', at) + 1;
  el.focus();
  if (el.qvEditor) el.qvEditor.view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  else el.setSelectionRange(at, at);
  const w = (window.__qvPaste = { shown: 0, painted: 0, held: 0, done: false });
  let start = 0;
  let last = performance.now();
  const tick = () => {
    const now = performance.now();
    if (start) w.held = Math.max(w.held, now - last);
    last = now;
    if (!w.done) setTimeout(tick, 4);
  };
  setTimeout(tick, 4);
  const key = (e) => {
    if (start || !e.ctrlKey || e.code !== 'KeyV') return;
    start = last = performance.now();
    window.removeEventListener('keydown', key, true);
    requestAnimationFrame(check);
  };
  window.addEventListener('keydown', key, true);
  const length_ = () => (el.qvEditor ? el.qvEditor.view.state.doc.length : el.value.length);
  const check = () => {
    if (length_() !== length) return requestAnimationFrame(check);
    w.shown = performance.now() - start;
    afterPaint().then(() => {
      w.painted = performance.now() - start;
      setTimeout(() => { w.done = true; }, 600);
    });
  };`;

// The first `lines` lines of the source text, repeated past its end.
function textOfSize(lines) {
  const src = sourceText().split('\n');
  return Array.from({ length: lines }, (_, i) => src[i % src.length]).join('\n');
}

const app = await launch();
try {
  const { driver, home } = app;
  await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
  await driver.manage().setTimeouts({ script: 900000 });
  const folder = join(home, 'project');
  mkdirSync(folder, { recursive: true });
  const text = sourceText();
  writeFileSync(join(folder, 'big.ts'), text);
  writeFileSync(join(folder, 'small.txt'), 'small');
  for (const n of SIZES) writeFileSync(join(folder, `size${n}.ts`), textOfSize(n));
  const lines = text.split('\n');
  if (lines.length !== LINES || Buffer.byteLength(readFileSync(join(folder, 'big.ts'))) !== BYTES) throw new Error('fixture size');

  await act(driver, 'app', 'dismissWelcome');
  await act(driver, 'app', 'setCellsFromInventory', { terminal: 1 });
  await act(driver, 'app', 'setWorkingDirectory', folder);
  await act(driver, 'app', 'launch');
  const wsId = await waitFor(
    () => driver.executeScript('const s = window.__quorvaleTest.app.getState(); return s.view === "grid" && Object.keys(s.sessions).length === 1 && s.activeWorkspaceId'),
    'the grid',
    60000,
  );
  const root = await waitFor(() => driver.executeScript('return window.__quorvaleTest.explorer.getState().byWorkspace[arguments[0]]?.root', wsId), 'the explorer');
  await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-explorer-row="big.ts"]\')'), 'the rows');
  // The Files cell stays with the small file open, so each round adds only the big file's tab.
  await driver.executeScript('document.querySelector(\'[data-explorer-row="small.txt"]\').click()');
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-code-input]")'), 'the Files cell');

  const closeFile = async (rel) => {
    await act(driver, 'explorer', 'closeFile', wsId, rel);
    await driver.executeAsyncScript(`const done = arguments[0]; ${AFTER_PAINT} afterPaint().then(done);`);
  };
  const openEditor = async () => {
    const ms = await driver.executeAsyncScript(OPEN_EDITOR, 'big.ts', lines[0], text.length);
    await closeFile('big.ts');
    return ms;
  };
  const openAnchor = async (rel, length, wrap = false) => {
    const ms = await driver.executeAsyncScript(OPEN_ANCHOR, root, rel, length, wrap);
    if (ms < 0) throw new Error('the anchor did not show the text');
    return ms;
  };
  const dropAnchor = () => driver.executeScript('document.querySelector("[data-bench-anchor]")?.remove()');

  const editor = [];
  const anchor = [];
  const ratios = [];
  for (let i = 0; i < ROUNDS; i++) {
    let e;
    let a;
    if (i % 2) {
      a = await openAnchor('big.ts', text.length);
      await dropAnchor();
      e = await openEditor();
    } else {
      e = await openEditor();
      a = await openAnchor('big.ts', text.length);
      await dropAnchor();
    }
    editor.push(e);
    anchor.push(a);
    ratios.push(e / a);
  }

  const fmt = (xs) => `median ${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;
  console.log(`file editor, a ${LINES}-line source file of ${BYTES} bytes, ${ROUNDS} rounds in turn:`);
  console.log(`  open, plain text area (anchor): ${fmt(anchor)}`);
  console.log(`  open, Files cell:               ${fmt(editor)}`);
  console.log(`  ratio: median ${median(ratios).toFixed(2)} of the anchor (min ${Math.min(...ratios).toFixed(2)}, max ${Math.max(...ratios).toFixed(2)})`);

  // Word wrap, switched as the user does (Alt+Z), for every Files cell of the window.
  const setWrap = async (on) => {
    const wrapped = () => driver.executeScript('return !!document.querySelector("[data-code-input].cm-lineWrapping")');
    if ((await wrapped()) !== on) await driver.executeScript('window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", code: "KeyZ", altKey: true, bubbles: true, cancelable: true }))');
    await waitFor(async () => (await wrapped()) === on, `wrap ${on ? 'on' : 'off'}`);
  };
  const typeIn = async (sel, line) => {
    const r = await driver.executeAsyncScript(TYPE, sel, line, KEYS, PAUSES);
    if (!r.shown) throw new Error(`what was typed at line ${line} does not show in ${sel}`);
    return r;
  };

  // Keystrokes near the top, in the middle and near the end of each size, wrap off and on.
  const keyRows = [];
  const paintedAt = new Map();
  for (const n of SIZES) {
    const rel = `size${n}.ts`;
    const length = readFileSync(join(folder, rel), 'utf8').length;
    await driver.executeScript(`document.querySelector('[data-explorer-row="${rel}"]').click()`);
    await waitFor(() => driver.executeScript('const t = document.querySelector("[data-code-input]"); return !!t?.qvEditor && t.qvEditor.text.length === arguments[0]', length), `the ${n}-line file`, 120000);
    await driver.sleep(500);
    const at = [Math.min(2, n - 1), n >> 1, Math.max(0, n - 3)];
    for (const wrap of [false, true]) {
      await setWrap(wrap);
      const ed = [];
      for (const line of at) ed.push(await typeIn('[data-code-input]', line));
      await openAnchor(rel, length, wrap);
      const an = [];
      for (const line of at) an.push(await typeIn('[data-bench-anchor]', line));
      await dropAnchor();
      keyRows.push({ n, wrap, ed, an });
      paintedAt.set(`${n}/${wrap}`, median(ed.flatMap((r) => r.painted)));
    }
    await closeFile(rel);
  }
  await setWrap(false);
  if (KEYS > 0) {
    console.log(`  keystrokes (${KEYS} at each place), to screen (until the frame that shows it is painted), medians in ms at the top / middle / end:`);
    for (const { n, wrap, ed, an } of keyRows) {
      const e = ed.map((r) => median(r.painted).toFixed(1)).join(' / ');
      const a = an.map((r) => median(r.painted).toFixed(1)).join(' / ');
      const base = paintedAt.get(`${SIZES[0]}/${wrap}`);
      const vs = median(ed.flatMap((r) => r.painted)) / base;
      console.log(`    ${String(n).padStart(6)} lines, wrap ${wrap ? 'on ' : 'off'}: Files cell ${e} (${vs.toFixed(2)}× the ${SIZES[0]}-line file), plain text area ${a}`);
    }
    console.log(`  keystrokes, main-thread time (all sizes and places):`);
    console.log(`    Files cell:               ${fmt(keyRows.flatMap((k) => k.ed.flatMap((r) => r.costs)))}`);
    console.log(`    plain text area (anchor): ${fmt(keyRows.flatMap((k) => k.an.flatMap((r) => r.costs)))}`);
  }
  if (PAUSES > 0) {
    console.log(`  keystroke then a pause, the main thread held longest in the 600 ms after the key, by size (wrap off / on):`);
    for (const n of SIZES) {
      const held = (w, k) => median(keyRows.filter((r) => r.n === n && r.wrap === w).flatMap((r) => r[k].flatMap((x) => x.held))).toFixed(0);
      console.log(`    ${String(n).padStart(6)} lines: Files cell ${held(false, 'ed')} / ${held(true, 'ed')} ms, plain text area ${held(false, 'an')} / ${held(true, 'an')} ms`);
    }
  }
  if (PASTE) {
    // A large paste (PASTE_LINES lines, PASTE_BYTES bytes) with the real keys, into the
    // 10,000-line file and then into the anchor, near the top of each.
    const paste = pasteText();
    const wrote = await driver.executeAsyncScript(
      'const [text, done] = arguments; window.__QUORVALE_INTERNALS__.invoke("plugin:clipboard-manager|write_text", { text }).then(() => done(true), (e) => done(String(e)));',
      paste,
    );
    if (wrote !== true) throw new Error(`the clipboard: ${wrote}`);
    await driver.executeScript('document.querySelector(\'[data-explorer-row="big.ts"]\').click()');
    await waitFor(() => driver.executeScript('const t = document.querySelector("[data-code-input]"); return !!t?.qvEditor && t.qvEditor.text.length === arguments[0]', text.length), 'the big file', 120000);
    await driver.sleep(500);
    const pasteInto = async (sel, length) => {
      await driver.executeScript(PASTE_WATCH, sel, 20, length + paste.length);
      await xtest('key', 'ctrl+v');
      return waitFor(() => driver.executeScript('return window.__qvPaste.done && window.__qvPaste'), `the paste into ${sel}`, 900000);
    };
    const pe = await pasteInto('[data-code-input]', text.length);
    await openAnchor('big.ts', text.length);
    const pa = await pasteInto('[data-bench-anchor]', text.length);
    console.log(`  paste of ${PASTE_LINES} lines (${PASTE_BYTES} bytes) with Ctrl+V near the top of the ${LINES}-line file, one each:`);
    console.log(`    Files cell: in the editor ${pe.shown.toFixed(0)} ms, on screen ${pe.painted.toFixed(0)} ms, main thread held at most ${pe.held.toFixed(0)} ms`);
    console.log(`    anchor:     in the text area ${pa.shown.toFixed(0)} ms, on screen ${pa.painted.toFixed(0)} ms, main thread held at most ${pa.held.toFixed(0)} ms`);
    console.log(`    ratio on screen: ${(pe.painted / pa.painted).toFixed(2)}`);
  }
  console.log(`  load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
} finally {
  await app.stop();
}
