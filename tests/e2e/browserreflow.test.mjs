// A browser cell's page fills its content area after every re-flow of the grid, judged on the
// screen itself: every row and column near the area's edges shows the page, nothing beyond it.
import { test } from 'node:test';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor, storeAction } from './app.mjs';
import { colourAt, near, pageServer, screenOrigin } from './browserpages.mjs';

const actOn = storeAction;
const act = (driver, action, ...args) => actOn(driver, 'app', action, ...args);

const contentRect = (driver) =>
  driver.executeScript(
    'const e = document.querySelector("[data-browser-content]"); if (!e) return null; const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };',
  );

const BLUE = [0, 128, 255];

// Points inside the area along its four edges (a band at any edge misses one of them), its
// centre, and two just outside it (the page must not spill over).
function probes(r) {
  const inside = [];
  for (const f of [0.05, 0.3, 0.5, 0.7, 0.95]) {
    inside.push([r.x + r.w * f, r.y + 4], [r.x + r.w * f, r.y + r.h - 4], [r.x + r.w * f, r.y + r.h - 30]);
    inside.push([r.x + 4, r.y + r.h * f], [r.x + r.w - 4, r.y + r.h * f]);
  }
  inside.push([r.x + r.w / 2, r.y + r.h / 2]);
  const outside = [[r.x + r.w / 2, r.y + r.h + 4], [r.x + r.w + 4, r.y + r.h / 2]];
  return { inside, outside };
}

// Waits, with a generous deadline, until the page covers exactly its content area as laid out
// at that moment; a timeout names the probes that were not the page.
async function fills(driver, origin, what) {
  let missing = [];
  await waitFor(async () => {
    const r = await contentRect(driver);
    if (!r || r.w < 50 || r.h < 50) return false;
    const { inside, outside } = probes(r);
    missing = [];
    for (const [x, y] of inside) {
      const c = await colourAt(origin.x + x, origin.y + y);
      if (!near(c, BLUE)) missing.push(`(${Math.round(x - r.x)}, ${Math.round(y - r.y)}) of ${Math.round(r.w)} × ${Math.round(r.h)}: ${c.join(' ')}`);
    }
    for (const [x, y] of outside) if (near(await colourAt(origin.x + x, origin.y + y), BLUE)) missing.push(`beyond the area at (${Math.round(x - r.x)}, ${Math.round(y - r.y)})`);
    // The area must not have moved while it was probed.
    const again = await contentRect(driver);
    return missing.length === 0 && again && ['x', 'y', 'w', 'h'].every((k) => Math.abs(again[k] - r[k]) < 0.5);
  }, `${what} (not the page: ${missing.join('; ')})`, 60000).catch((e) => {
    throw new Error(`${e.message} [not the page: ${missing.join('; ')}]`);
  });
}

test('a browser page fills its cell after a Files cell comes, a large file opens and the settings come and go', async () => {
  const { server, base } = await pageServer();
  const { driver, home, stop } = await launch();
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    const folder = join(home, 'project');
    mkdirSync(folder);
    writeFileSync(join(folder, 'big.txt'), Array.from({ length: 10000 }, (_, i) => `line ${i + 1} of a long file, with some text to lay out`).join('\n'));
    const origin = await screenOrigin(driver);
    await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${base}/colour/0080ff`);
    await act(driver, 'dismissWelcome');
    await act(driver, 'setCellsFromInventory', { browser: 1 });
    await act(driver, 'setWorkingDirectory', folder);
    await act(driver, 'launch');
    await waitFor(() => contentRect(driver), 'the browser cell');
    const wsId = await driver.executeScript('return window.__quorvaleTest.app.getState().activeWorkspaceId');
    await fills(driver, origin, 'the page over its cell');

    // Each re-flow twice: a band showed up in about one of three.
    for (let round = 1; round <= 2; round++) {
      await act(driver, 'addAgentToGrid', { id: 'files', name: 'Files', command: '', icon: 'Fi', color: '#f5c542', type: 'files' });
      await waitFor(() => driver.executeScript('return document.querySelectorAll("[data-browser-content]").length === 1 && window.__quorvaleTest.app.getState().cells.length === 2'), 'the Files cell');
      await fills(driver, origin, `round ${round}: the page after the Files cell came`);
      await actOn(driver, 'explorer', 'openFile', wsId, 'big.txt');
      await fills(driver, origin, `round ${round}: the page after the large file opened`);
      await act(driver, 'openSettings');
      await waitFor(() => driver.executeScript('return window.__quorvaleTest.app.getState().view === "settings"'), 'the settings');
      await act(driver, 'closeSettings');
      await fills(driver, origin, `round ${round}: the page after the settings`);
      // The Files cell goes again for the next round.
      await act(driver, 'closeAgent', 1);
      await waitFor(() => driver.executeScript('return window.__quorvaleTest.app.getState().cells.length === 1'), 'the Files cell closed');
      await fills(driver, origin, `round ${round}: the page after the Files cell went`);
    }
  } finally {
    await stop();
    server.close();
  }
});
