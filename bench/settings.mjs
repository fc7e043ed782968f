// Back from the settings page, in the real window: how long a click on Back takes until the grid
// shows again, painted, for a grid whose Files cell holds a 10,000-line source file (302 kB)
// beside a shell, against its anchor, the same grid without the Files cell (a shell alone), in
// another workspace of the same window. Rounds alternate which goes first; each round's ratio
// is with / without and the figure is the median of those ratios. The grid counts as shown once
// the shell's terminal is laid out and, with the file, its text is in the text area (as tall as
// with the whole text) with its first lines drawn highlighted, and a frame has been painted.
// Fails on nothing but a grid that does not show what it held.
// Usage (inside Xvfb): node bench/settings.mjs [rounds]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, storeAction, waitFor } from '../tests/e2e/app.mjs';
import { median } from './procs.mjs';
import { AFTER_PAINT, VISIBLE } from './painted.mjs';
import { LINES, writeSourceFile } from './source_text.mjs';

const ROUNDS = Number(process.argv[2] ?? 9);

// Opens the settings page and answers once it has been painted.
const OPEN_SETTINGS = `
  const done = arguments[0];
  ${AFTER_PAINT}
  window.__quorvaleTest.app.getState().openSettings();
  const check = () => (document.querySelector('[data-settings-page]') ? afterPaint().then(() => done(true)) : requestAnimationFrame(check));
  requestAnimationFrame(check);`;

// Clicks Back; answers the milliseconds until the grid shows what it held (see above), or -1
// when it does not within a minute.
// The editor's text length stands for its whole text (reading back 302 kB of it would be timed
// as well).
const BACK = `
  const [length, first, done] = arguments;
  ${AFTER_PAINT}
  ${VISIBLE}
  const t0 = performance.now();
  document.querySelector('[data-action="back"]').click();
  const check = () => {
    if (performance.now() - t0 > 60000) return done(-1);
    const settingsGone = !document.querySelector('[data-settings-page]');
    const terminal = [...document.querySelectorAll('[data-agent-grid] .xterm-screen')].some(visible);
    let file = true;
    if (length > 0) {
      const ta = document.querySelector('[data-code-input]');
      file = visible(ta) && ta.qvEditor.view.state.doc.length === length && ta.textContent.startsWith(first) && !!ta.querySelector('[class^="syn-"]');
    }
    if (!(settingsGone && terminal && file)) return requestAnimationFrame(check);
    afterPaint().then(() => done(performance.now() - t0));
  };
  requestAnimationFrame(check);`;

const app = await launch();
try {
  const { driver, home } = app;
  await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
  await driver.manage().setTimeouts({ script: 120000 });
  const folder = join(home, 'project');
  const { text, first } = writeSourceFile(folder);

  const state = (expr, ...args) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`, ...args);
  const launchShell = async () => {
    await storeAction(driver, 'app', 'setCellsFromInventory', { terminal: 1 });
    await storeAction(driver, 'app', 'setWorkingDirectory', folder);
    await storeAction(driver, 'app', 'launch');
    const id = await waitFor(() => state('s.view === "grid" && Object.keys(s.sessions).length === 1 && s.activeWorkspaceId'), 'the grid', 60000);
    await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-explorer-row="big.ts"]\')'), 'the rows', 60000);
    return id;
  };

  // With the file: a shell, then the Files cell the file's row adds. Without: a shell alone.
  await storeAction(driver, 'app', 'dismissWelcome');
  const withFile = await launchShell();
  await driver.executeScript('document.querySelector(\'[data-explorer-row="big.ts"]\').click()');
  await waitFor(() => driver.executeScript('const t = document.querySelector("[data-code-input]"); return !!t?.qvEditor && t.qvEditor.text.length === arguments[0]', text.length), 'the big file', 120000);
  await storeAction(driver, 'app', 'addWorkspace');
  const without = await launchShell();

  const measure = async (wsId, withFile) => {
    await storeAction(driver, 'app', 'switchWorkspace', wsId);
    await waitFor(() => state('s.activeWorkspaceId === arguments[0] && s.view === "grid"', wsId), 'the workspace');
    await driver.executeAsyncScript(OPEN_SETTINGS);
    const ms = await driver.executeAsyncScript(BACK, withFile ? text.length : 0, first);
    if (ms < 0) throw new Error(`the grid ${withFile ? 'with' : 'without'} the Files cell did not show what it held after Back`);
    return ms;
  };

  const fileMs = [];
  const plainMs = [];
  const ratios = [];
  for (let i = 0; i < ROUNDS; i++) {
    let f;
    let p;
    if (i % 2) {
      p = await measure(without, false);
      f = await measure(withFile, true);
    } else {
      f = await measure(withFile, true);
      p = await measure(without, false);
    }
    fileMs.push(f);
    plainMs.push(p);
    ratios.push(f / p);
  }

  const fmt = (xs) => `median ${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;
  console.log(`back from settings to a grid, ${ROUNDS} rounds in turn:`);
  console.log(`  shell alone (anchor):                           ${fmt(plainMs)}`);
  console.log(`  shell and a Files cell with a ${LINES}-line file: ${fmt(fileMs)}`);
  console.log(`  ratio: median ${median(ratios).toFixed(2)} of the anchor (min ${Math.min(...ratios).toFixed(2)}, max ${Math.max(...ratios).toFixed(2)})`);
  console.log(`  load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
} finally {
  await app.stop();
}
