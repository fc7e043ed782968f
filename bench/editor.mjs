// File editor benchmark, in the real window: opening a 10,000-line source file (302 kB) in the
// Files cell, against its anchor, the same text read through the same command into a plain text
// area of the same size, font and wrapping laid over the cell, in the same window. Rounds
// alternate which goes first; each round's ratio is editor / anchor and the figure is the median
// of those ratios. Opening runs from the click on the file's row (the anchor: from the read) until
// the text is in the text area, its first lines are drawn (highlighted, for the editor) and a
// frame has been painted.
// Then keystrokes in that file, near its top, middle and end (each place also reported apart:
// the engine lays out again what follows the caret): each one typed with the page's own text insertion (the events a
// key press makes), its cost the main-thread time from the insertion until the page is laid out
// again with the work it queued done (which includes the engine's own editing of the text area,
// the same in the anchor), and the page's own work on the input event alone. Checks that what was
// typed shows. Each keystroke's time to screen runs on until the frame that shows it has been
// painted. Then keys with a pause after each: the longest the main thread, which every cell of the
// window shares, is held in the 600 ms after the key (the largest gap between the ticks of a 4 ms
// timer), which takes in what the page does once typing pauses. Fails on nothing but text that
// does not show. Last, a large paste with the real Ctrl+V into the file and into the anchor: until
// it is in the text area and on screen, and the longest the main thread is held meanwhile.
// Usage (inside Xvfb): node bench/editor.mjs [rounds] [keystrokes] [keys with a pause] [paste: 1 or 0]
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, storeAction, waitFor } from '../tests/e2e/app.mjs';
import { median } from './procs.mjs';
import { xtest } from '../tests/e2e/xtest.mjs';
import { BYTES, LINES, PASTE_BYTES, PASTE_LINES, pasteText, sourceText } from './source_text.mjs';

const ROUNDS = Number(process.argv[2] ?? 7);
const KEYS = Number(process.argv[3] ?? 30);
const PAUSES = Number(process.argv[4] ?? 5);
const PASTE = (process.argv[5] ?? '1') !== '0';

const act = storeAction;

// In the page: resolves after the next frame has been painted (a task posted from the frame's
// callback runs once the frame is done).
const AFTER_PAINT = `const afterPaint = () => new Promise((r) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); }));`;

// Opens the file from its row; answers the milliseconds until its text shows, highlighted.
const OPEN_EDITOR = `
  const [rel, first, length, done] = arguments;
  ${AFTER_PAINT}
  const t0 = performance.now();
  document.querySelector('[data-explorer-row="' + rel + '"]').click();
  const check = () => {
    const ta = document.querySelector('[data-code-input]');
    const layer = document.querySelector('[data-files-cell] pre');
    const shown = ta && ta.value.length === length && layer && layer.textContent.startsWith(first) && layer.querySelector('[class^="syn-"]');
    if (!shown) return requestAnimationFrame(check);
    afterPaint().then(() => done(performance.now() - t0));
  };
  requestAnimationFrame(check);`;

// The anchor: the same read, the text in a plain text area over the Files cell's text area.
const OPEN_ANCHOR = `
  const [root, rel, length, done] = arguments;
  ${AFTER_PAINT}
  const under = document.querySelector('[data-code-input]');
  const box = under.getBoundingClientRect();
  const cs = getComputedStyle(under);
  const t0 = performance.now();
  window.__QUORVALE_INTERNALS__.invoke('explorer_read_file', { root, rel }).then((r) => {
    const ta = document.createElement('textarea');
    ta.setAttribute('data-bench-anchor', '');
    ta.spellcheck = false;
    Object.assign(ta.style, { position: 'fixed', left: box.left + 'px', top: box.top + 'px', width: box.width + 'px', height: box.height + 'px', zIndex: 100000,
      fontFamily: cs.fontFamily, fontSize: cs.fontSize, lineHeight: cs.lineHeight, whiteSpace: 'pre', tabSize: '2', padding: cs.padding, boxSizing: 'border-box',
      border: 'none', outline: 'none', resize: 'none', background: 'var(--terminal-bg)', color: 'var(--terminal-fg)' });
    ta.value = r.content;
    document.body.appendChild(ta);
    afterPaint().then(() => done(ta.value.length === length ? performance.now() - t0 : -1));
  }, () => done(-1));`;

// Types `count` characters at the start of line `line` of the text area `sel`; answers each
// keystroke's main-thread milliseconds and whether the typed text shows in `shownSel`.
const TYPE = `
  const [sel, shownSel, line, count, pauses, done] = arguments;
  const ta = document.querySelector(sel);
  const lh = parseFloat(getComputedStyle(ta).lineHeight);
  let at = 0;
  for (let i = 0; i < line; i++) at = ta.value.indexOf('\\n', at) + 1;
  ta.focus();
  ta.setSelectionRange(at, at);
  ta.scrollTop = Math.max(0, (line - 5) * lh);
  const settle = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  ${AFTER_PAINT}
  const costs = [];
  const painted = [];
  // The page's own work on each keystroke: from the input event's start (a capturing listener on
  // the window runs first) to its end (a bubbling one runs last).
  const own = [];
  let began = 0;
  const start = () => { began = performance.now(); };
  const end = () => { own.push(performance.now() - began); };
  window.addEventListener('input', start, true);
  window.addEventListener('input', end);
  const word = 'qvbenchtyped';
  (async () => {
    await frame();
    await frame();
    for (let i = 0; i < count; i++) {
      const t0 = performance.now();
      document.execCommand('insertText', false, word[i % word.length]);
      await settle();
      document.querySelector(shownSel).getBoundingClientRect();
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
    window.removeEventListener('input', start, true);
    window.removeEventListener('input', end);
    const typed = word.repeat(Math.ceil((count + pauses) / word.length)).slice(0, count + pauses);
    done({ costs, painted, held, own, shown: document.querySelector(shownSel)[shownSel.endsWith('pre') ? 'textContent' : 'value'].includes(typed) });
  })();`;

// Watches a real Ctrl+V into the text area `sel`, the caret at the start of line `line`: from the
// key's arrival until the text area holds `length` characters, until the frame that shows it has
// been painted, and the longest the main thread (every cell's) is held from the key until 600 ms
// after that frame. The figures gather in window.__qvPaste; `done` is set at the end.
const PASTE_WATCH = `
  const [sel, line, length] = arguments;
  ${AFTER_PAINT}
  const ta = document.querySelector(sel);
  let at = 0;
  for (let i = 0; i < line; i++) at = ta.value.indexOf('\\n', at) + 1;
  ta.focus();
  ta.setSelectionRange(at, at);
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
  };
  window.addEventListener('keydown', key, true);
  const input = () => {
    if (!start || ta.value.length !== length) return;
    window.removeEventListener('input', input);
    w.shown = performance.now() - start;
    afterPaint().then(() => {
      w.painted = performance.now() - start;
      setTimeout(() => { w.done = true; }, 600);
    });
  };
  window.addEventListener('input', input);`;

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

  const closeBig = async () => {
    await act(driver, 'explorer', 'closeFile', wsId, 'big.ts');
    await driver.executeAsyncScript(`const done = arguments[0]; ${AFTER_PAINT} afterPaint().then(done);`);
  };
  const openEditor = async () => {
    const ms = await driver.executeAsyncScript(OPEN_EDITOR, 'big.ts', lines[0], text.length);
    await closeBig();
    return ms;
  };
  const openAnchor = async () => {
    const ms = await driver.executeAsyncScript(OPEN_ANCHOR, root, 'big.ts', text.length);
    await driver.executeScript('document.querySelector("[data-bench-anchor]").remove()');
    if (ms < 0) throw new Error('the anchor did not show the text');
    return ms;
  };

  const editor = [];
  const anchor = [];
  const ratios = [];
  for (let i = 0; i < ROUNDS; i++) {
    let e;
    let a;
    if (i % 2) {
      a = await openAnchor();
      e = await openEditor();
    } else {
      e = await openEditor();
      a = await openAnchor();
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

  // Keystrokes: near the top and in the middle of the open file, and the same in the anchor.
  await driver.executeScript('document.querySelector(\'[data-explorer-row="big.ts"]\').click()');
  await waitFor(() => driver.executeScript('const t = document.querySelector("[data-code-input]"); return t && t.value.length === arguments[0]', text.length), 'the big file', 120000);
  await driver.sleep(1000);
  const typeIn = async (sel, shownSel, line) => {
    const r = await driver.executeAsyncScript(TYPE, sel, shownSel, line, KEYS, PAUSES);
    if (!r.shown) throw new Error(`what was typed at line ${line} does not show in ${shownSel}`);
    return r;
  };
  // Near the top, in the middle and near the end: the engine lays out again the text after the
  // caret, so a key costs what follows it.
  const AT = [20, 5000, 9980];
  const all = (rs) => Object.fromEntries(['costs', 'painted', 'held', 'own'].map((k) => [k, rs.flatMap((r) => r[k])]));
  const byLineEditor = [];
  for (const line of AT) byLineEditor.push(await typeIn('[data-code-input]', '[data-files-cell] pre', line));
  await driver.executeAsyncScript(OPEN_ANCHOR, root, 'big.ts', text.length);
  const byLineAnchor = [];
  for (const line of AT) byLineAnchor.push(await typeIn('[data-bench-anchor]', '[data-bench-anchor]', line));
  const keysEditor = all(byLineEditor);
  const keysAnchor = all(byLineAnchor);

  console.log(`  keystroke, ${keysEditor.costs.length} in the file (near the top, in the middle, near the end), main-thread time:`);
  console.log(`    Files cell, all of it:            ${fmt(keysEditor.costs)}`);
  console.log(`    plain text area (anchor):         ${fmt(keysAnchor.costs)}`);
  console.log(`    Files cell, its own input work:   ${fmt(keysEditor.own)}`);
  console.log(`    Files cell less anchor (medians): ${(median(keysEditor.costs) - median(keysAnchor.costs)).toFixed(1)} ms`);
  console.log(`  keystroke, to screen (until the frame that shows it is painted):`);
  console.log(`    Files cell:                       ${fmt(keysEditor.painted)}`);
  console.log(`    plain text area (anchor):         ${fmt(keysAnchor.painted)}`);
  console.log(`    ratio of medians:                 ${(median(keysEditor.painted) / median(keysAnchor.painted)).toFixed(2)}`);
  for (const [i, line] of AT.entries())
    console.log(`    at line ${String(line).padEnd(5)} (medians):          Files cell ${median(byLineEditor[i].painted).toFixed(1)} ms, anchor ${median(byLineAnchor[i].painted).toFixed(1)} ms`);
  if (PAUSES > 0) {
    console.log(`  keystroke then a pause, the main thread held longest in the 600 ms after the key:`);
    console.log(`    Files cell:                       ${fmt(keysEditor.held)}`);
    console.log(`    plain text area (anchor):         ${fmt(keysAnchor.held)}`);
  }
  if (PASTE) {
    // A large paste (PASTE_LINES lines, PASTE_BYTES bytes) with the real keys, into the open file
    // and then into the anchor, near the top of each.
    const paste = pasteText();
    const wrote = await driver.executeAsyncScript(
      'const [text, done] = arguments; window.__QUORVALE_INTERNALS__.invoke("plugin:clipboard-manager|write_text", { text }).then(() => done(true), (e) => done(String(e)));',
      paste,
    );
    if (wrote !== true) throw new Error(`the clipboard: ${wrote}`);
    const pasteInto = async (sel) => {
      const length = await driver.executeScript('return document.querySelector(arguments[0]).value.length', sel);
      await driver.executeScript(PASTE_WATCH, sel, 20, length + paste.length);
      await xtest('key', 'ctrl+v');
      const r = await waitFor(() => driver.executeScript('return window.__qvPaste.done && window.__qvPaste'), `the paste into ${sel}`, 900000);
      return r;
    };
    // The anchor is over the Files cell: it goes for the editor's paste and comes back after it.
    await driver.executeScript('document.querySelector("[data-bench-anchor]").style.display = "none"');
    const pe = await pasteInto('[data-code-input]');
    await driver.executeScript('document.querySelector("[data-bench-anchor]").style.display = ""');
    const pa = await pasteInto('[data-bench-anchor]');
    console.log(`  paste of ${PASTE_LINES} lines (${PASTE_BYTES} bytes) with Ctrl+V near the top, one each:`);
    console.log(`    Files cell: in the text area ${pe.shown.toFixed(0)} ms, on screen ${pe.painted.toFixed(0)} ms, main thread held at most ${pe.held.toFixed(0)} ms`);
    console.log(`    anchor:     in the text area ${pa.shown.toFixed(0)} ms, on screen ${pa.painted.toFixed(0)} ms, main thread held at most ${pa.held.toFixed(0)} ms`);
    console.log(`    ratio on screen: ${(pe.painted / pa.painted).toFixed(2)}`);
  }
  console.log(`  load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
} finally {
  await app.stop();
}
