// A browser cell's page fills its content area after every re-flow of the grid, judged on the
// screen itself: every row and column near the area's edges shows the page, nothing beyond it;
// and it lives on through a new studio and a view closed behind its cell's back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, launch, waitFor, storeAction } from './app.mjs';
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

// Runs `body` (driver, screen origin, workspace id) on a grid of two terminals and a browser cell
// showing a page of one colour, beside the working folder's explorer.
async function withPage(body) {
  const { server, base } = await pageServer();
  const { driver, home, stop } = await launch();
  try {
    const wsId = await gridWithPage(driver, home, base);
    const origin = await screenOrigin(driver);
    await fills(driver, origin, 'the page over its cell');
    await body(driver, origin, wsId);
  } finally {
    await stop();
    server.close();
  }
}

async function gridWithPage(driver, home, base) {
  await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
  const folder = join(home, 'project');
  mkdirSync(folder);
  writeFileSync(join(folder, 'a.txt'), 'a small file\n');
  writeFileSync(join(folder, 'big.txt'), Array.from({ length: 10000 }, (_, i) => `line ${i + 1} of a long file, with some text to lay out`).join('\n'));
  await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${base}/colour/0080ff`);
  await act(driver, 'dismissWelcome');
  await act(driver, 'setCellsFromInventory', { terminal: 2, browser: 1 });
  await act(driver, 'setWorkingDirectory', folder);
  await act(driver, 'launch');
  await waitFor(() => contentRect(driver), 'the browser cell');
  return driver.executeScript('return window.__quorvaleTest.app.getState().activeWorkspaceId');
}

const state = (driver, src) => driver.executeScript(`const app = window.__quorvaleTest.app.getState(); return ${src};`);
// The open file tabs as "<name>:<status>", with "*" after a dirty one.
const fileTabs = (driver, wsId) =>
  driver.executeScript(`return (window.__quorvaleTest.explorer.getState().byWorkspace?.[arguments[0]]?.openFiles ?? [])
    .map((f) => f.rel + ':' + f.status + (f.status === 'text' && f.content !== f.baseline ? '*' : '')).join(' ')`, wsId);
const tabsAre = (driver, wsId, want) => async () => (await fileTabs(driver, wsId)) === want;

test('a browser page covers its cell after every change of the grid around it', () =>
  withPage(async (driver, origin, wsId) => {
    const kanban = { id: 'kanban', name: 'Kanban', command: '', icon: 'Kb', color: '#a78bfa', type: 'kanban' };
    const row = (name) => waitFor(async () => (await driver.findElements(By.css(`[data-explorer-row="${name}"]`)))[0], `${name} in the explorer`);
    // Each change, and when it has taken effect. Redrawing part of the window under the page
    // left a band at the page's bottom until something redrew it whole.
    const changes = [
      ['a board cell comes', () => act(driver, 'addAgentToGrid', kanban), () => state(driver, 'app.cells.some((c) => c.preset?.type === "kanban")')],
      ['a file opens from the explorer (a Files cell comes)', () => row('a.txt').then((e) => e.click()),
        async () => (await state(driver, 'app.cells.some((c) => c.preset?.type === "files")')) && (await tabsAre(driver, wsId, 'a.txt:text')())],
      ['a large file opens as a second tab', () => row('big.txt').then((e) => e.click()), tabsAre(driver, wsId, 'a.txt:text big.txt:text')],
      ['the first tab closes', () => actOn(driver, 'explorer', 'closeFile', wsId, 'a.txt'), tabsAre(driver, wsId, 'big.txt:text')],
      ['the file turns dirty', () => actOn(driver, 'explorer', 'setContent', wsId, 'big.txt', 'changed\n'), tabsAre(driver, wsId, 'big.txt:text*')],
      ['a light theme is chosen in the settings, then Back', async () => {
        await act(driver, 'openSettings');
        await waitFor(() => state(driver, 'app.view === "settings"'), 'the settings');
        await driver.executeScript('window.__quorvaleTest.settings.setState({ themeName: "quorvale-light" })');
        await act(driver, 'closeSettings');
      }, () => state(driver, 'app.view === "grid"')],
    ];
    for (const [what, change, done] of changes) {
      await change();
      await waitFor(done, `${what}: taken effect`);
      await fills(driver, origin, `the page after ${what}`);
    }
  }));

test('a new studio leaves the grid\'s page alone; a view closed behind its cell\'s back comes back on Refresh and when shown again', () =>
  withPage(async (driver, origin, wsId) => {
    // A studio still on its folder screen, then back to the grid.
    await act(driver, 'openStudio');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-studio-setup]")'), 'the studio setup screen');
    const studioId = await state(driver, 'app.activeWorkspaceId');
    await act(driver, 'switchWorkspace', wsId);
    await waitFor(() => state(driver, 'app.view === "grid"'), 'the grid again');
    await fills(driver, origin, 'the page back on the grid after a new studio');
    // The view closed by a command, as nothing in the page would: the cell's area goes dark,
    // and Refresh makes the view anew; so does showing the cell again.
    const label = await driver.executeScript('return document.querySelector("[data-browser-cell]").dataset.browserCell + "-tab-0"');
    const r = await contentRect(driver);
    const closeBehindItsBack = async () => {
      assert.deepEqual(await invoke(driver, 'close_browser_webview', { id: label }), { ok: null });
      await waitFor(async () => !near(await colourAt(origin.x + r.x + r.w / 2, origin.y + r.y + r.h / 2), BLUE), 'the view gone');
    };
    await closeBehindItsBack();
    await driver.findElement(By.css('[data-browser-cell] button[aria-label="Refresh"]')).click();
    await fills(driver, origin, 'the page after Refresh');
    await closeBehindItsBack();
    await act(driver, 'switchWorkspace', studioId);
    await waitFor(() => state(driver, 'app.view === "studio"'), 'the studio');
    await act(driver, 'switchWorkspace', wsId);
    await waitFor(() => state(driver, 'app.view === "grid"'), 'the grid once more');
    await fills(driver, origin, 'the page after its cell was shown again');
  }));
