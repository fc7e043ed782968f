// A workspace switch in the real window: how long a click on a workspace's tab takes until its
// grid shows, painted, for a grid of a browser cell, two shells and a Files cell holding a
// 10,000-line source file (302 kB), against its anchor, the switch to another workspace of the
// same window that holds a shell alone. Each switch comes from the other workspace; rounds
// alternate which goes first; each round's ratio is with / without and the figure is the median
// of those ratios. A grid counts as shown once its tab is the active one, its terminals are laid
// out and, with the file, the text is in the text area (as tall as with the whole text) with its
// first lines drawn highlighted, and a frame has been painted. After each switch (untimed) the
// browser cell's page must be on screen where its cell is, or gone with its workspace.
// Fails on nothing but a grid that does not show what it held.
// Usage (inside Xvfb, with a window manager: the window is maximised): node bench/switch.mjs [rounds]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, storeAction, waitFor } from '../tests/e2e/app.mjs';
import { colourAt, near, pageServer, screenOrigin } from '../tests/e2e/browserpages.mjs';
import { AFTER_PAINT, VISIBLE } from './painted.mjs';
import { median } from './procs.mjs';
import { LINES, writeSourceFile } from './source_text.mjs';

const ROUNDS = Number(process.argv[2] ?? 9);
const PAGE = [0x20, 0xc0, 0x60];

// Clicks the tab; answers the milliseconds until the grid shows what it held (see above), or
// what it shows when it does not within a minute. The editor's text length stands for its whole text.
const SWITCH = `
  const [id, terminals, length, first, done] = arguments;
  ${AFTER_PAINT}
  ${VISIBLE}
  const t0 = performance.now();
  document.querySelector('[data-tab-id="' + id + '"]').click();
  const check = () => {
    const s = window.__quorvaleTest.app.getState();
    const shown = [...document.querySelectorAll('[data-agent-grid] .xterm-screen')].filter(visible).length;
    let file = true;
    if (length > 0) {
      const ta = [...document.querySelectorAll('[data-code-input]')].find(visible);
      file = !!ta && ta.qvEditor.view.state.doc.length === length && ta.textContent.startsWith(first) && !!ta.querySelector('[class^="syn-"]');
      if (performance.now() - t0 > 60000) return done({ active: s.activeWorkspaceId === id, terminals: shown, area: !!ta, length: ta?.qvEditor.view.state.doc.length, first: !!ta && ta.textContent.slice(0, 80) });
    }
    if (performance.now() - t0 > 60000) return done({ active: s.activeWorkspaceId === id, terminals: shown });
    if (!(s.activeWorkspaceId === id && s.view === 'grid' && shown === terminals && file)) return requestAnimationFrame(check);
    afterPaint().then(() => done(performance.now() - t0));
  };
  requestAnimationFrame(check);`;

const pages = await pageServer();
const app = await launch();
try {
  const { driver, home } = app;
  await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
  await driver.manage().setTimeouts({ script: 120000 });
  const origin = await screenOrigin(driver);
  const folder = join(home, 'project');
  const { text, first } = writeSourceFile(folder);
  await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${pages.base}/colour/20c060`);

  const state = (expr, ...args) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`, ...args);
  const launchGrid = async (inventory, count) => {
    await storeAction(driver, 'app', 'setCellsFromInventory', inventory);
    await storeAction(driver, 'app', 'setWorkingDirectory', folder);
    await storeAction(driver, 'app', 'launch');
    return waitFor(() => state('s.view === "grid" && Object.keys(s.sessions).length === arguments[0] && s.activeWorkspaceId', count), 'the grid', 60000);
  };

  // With the file: a browser cell, two shells, then the Files cell the file's row adds. Without: a shell alone.
  await storeAction(driver, 'app', 'dismissWelcome');
  const withFile = await launchGrid({ browser: 1, terminal: 2 }, 3);
  await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-explorer-row="big.ts"]\')'), 'the rows', 60000);
  await driver.executeScript('document.querySelector(\'[data-explorer-row="big.ts"]\').click()');
  await waitFor(() => driver.executeScript('const t = document.querySelector("[data-code-input]"); return !!t?.qvEditor && t.qvEditor.text.length === arguments[0]', text.length), 'the big file', 120000);
  const content = await driver.executeScript(
    'const r = document.querySelector("[data-browser-content]").getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };',
  );
  const spot = { x: origin.x + content.x, y: origin.y + content.y };
  await waitFor(async () => near(await colourAt(spot.x, spot.y), PAGE), 'the browser page', 60000);
  await storeAction(driver, 'app', 'addWorkspace');
  const without = await launchGrid({ terminal: 1 }, 1);

  const measure = async (wsId, withFile) => {
    const ms = await driver.executeAsyncScript(SWITCH, wsId, withFile ? 2 : 1, withFile ? text.length : 0, first);
    if (typeof ms !== 'number') throw new Error(`the grid ${withFile ? 'with' : 'without'} the Files cell did not show what it held after its tab's click: ${JSON.stringify(ms)}`);
    // The browser page stands where its cell is, and only while its workspace is shown.
    await waitFor(async () => near(await colourAt(spot.x, spot.y), PAGE) === withFile, `the browser page ${withFile ? 'shown' : 'gone'}`, 60000);
    return ms;
  };

  // Rounds alternate which switch comes first; an untimed switch puts the other workspace in front.
  const fileMs = [];
  const plainMs = [];
  const ratios = [];
  let current = without;
  for (let i = 0; i < ROUNDS; i++) {
    const order = i % 2 ? [without, withFile] : [withFile, without];
    if (current === order[0]) await measure(order[1], order[1] === withFile);
    const ms = {};
    for (const ws of order) ms[ws] = await measure(ws, ws === withFile);
    current = order[1];
    fileMs.push(ms[withFile]);
    plainMs.push(ms[without]);
    ratios.push(ms[withFile] / ms[without]);
  }

  const fmt = (xs) => `median ${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;
  console.log(`switch to a workspace by its tab, ${ROUNDS} rounds in turn:`);
  console.log(`  a shell alone (anchor):                                          ${fmt(plainMs)}`);
  console.log(`  browser, two shells and a Files cell with a ${LINES}-line file: ${fmt(fileMs)}`);
  console.log(`  ratio: median ${median(ratios).toFixed(2)} of the anchor (min ${Math.min(...ratios).toFixed(2)}, max ${Math.max(...ratios).toFixed(2)})`);
  console.log(`  load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
} finally {
  await app.stop();
  pages.server.close();
}
