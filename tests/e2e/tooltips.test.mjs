// Tooltips with the real pointer: the engine works a tooltip out from the element under the
// pointer only when the pointer moves, so one decided before a press names what the press
// opened a menu over or closed. From a press on, the window shows none until the pointer moves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { launch, storeAction, waitFor } from './app.mjs';
import { pageServer, screenOrigin } from './browserpages.mjs';
import { pointer } from './xtest.mjs';

const hooks = (driver) => waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');

// {engine, shown}: whether the engine gave the view a tooltip, and whether the window would show it.
const tooltip = (driver) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch('quorvale://localhost/__test__/tooltip', { method: 'POST',
       headers: { 'Quorvale-Invoke-Key': window.__QUORVALE_TEST__.invokeKey }, body: '{}' })
       .then((r) => r.json()).then(done, (e) => done(String(e)));`,
  );

const centreOf = (driver, css) =>
  driver.executeScript(
    `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
     return r ? { x: Math.round(r.left + Math.min(40, r.width / 2)), y: Math.round(r.top + r.height / 2) } : null;`,
    css,
  );

const present = (driver, css) => driver.findElements(By.css(css)).then((l) => l.length > 0);

// Each case readies a screen and answers the element to press, the button, whether the pointer
// rests on the element first (its tooltip shown) or arrives with the press, and what the press did.
const cases = [
  [
    "an explorer row right-clicked as the pointer arrives: no tooltip over the row's menu",
    async ({ driver, home }) => {
      const folder = join(home, 'project');
      mkdirSync(folder);
      writeFileSync(join(folder, 'a.txt'), 'a');
      await storeAction(driver, 'app', 'dismissWelcome');
      await storeAction(driver, 'app', 'setCellsFromInventory', { terminal: 1 });
      await storeAction(driver, 'app', 'setWorkingDirectory', folder);
      await storeAction(driver, 'app', 'launch');
      const row = '[data-explorer-row="a.txt"]';
      await waitFor(() => present(driver, row), 'the row');
      return { target: row, button: 3, rest: false, done: () => present(driver, '[data-explorer-menu]'), what: 'the menu' };
    },
  ],
  [
    'a canvas browser closed by its button: its "Close browser" tooltip goes with it',
    async ({ driver, home, base }) => {
      await storeAction(driver, 'app', 'openStudio');
      await storeAction(driver, 'app', 'setStudioWorkingDirectory', home);
      await storeAction(driver, 'app', 'addStudioBrowser', `${base}/colour/00c800`, 300, 200);
      const id = await driver.executeScript('return window.__quorvaleTest.app.getState().studioBrowsers[0].id');
      const button = `[data-studio-browser-id="${id}"] button[title="Close browser"]`;
      await waitFor(() => present(driver, button), 'the browser node');
      return { target: button, button: 1, rest: true, done: async () => !(await present(driver, `[data-studio-browser-id="${id}"]`)), what: 'the node closed' };
    },
  ],
];

for (const [name, ready] of cases) {
  test(name, async () => {
    const { server, base } = await pageServer();
    const app = await launch();
    const { driver } = app;
    const mouse = pointer();
    try {
      await hooks(driver);
      const { target, button, rest, done, what } = await ready({ ...app, base });
      const origin = await screenOrigin(driver);
      const spot = await centreOf(driver, target);
      await driver.executeScript('window.__lastMove = null; window.addEventListener("mousemove", (e) => { window.__lastMove = e.clientX + "," + e.clientY; }, true);');
      // The page has seen the move (so the engine has looked at what lies under the pointer).
      const moveTo = async (x, y) => {
        await mouse.move(origin.x + x, origin.y + y);
        await waitFor(async () => (await driver.executeScript('return window.__lastMove')) === `${x},${y}`, `the pointer at ${x},${y}`);
      };

      await moveTo(spot.x + 200, spot.y + 120);
      if (rest) {
        await moveTo(spot.x, spot.y);
        await waitFor(async () => (await tooltip(driver)).shown, 'the tooltip while resting');
      }
      await mouse.click(origin.x + spot.x, origin.y + spot.y, button);
      await waitFor(done, what);
      // The engine still holds the tooltip of the element as it was before the press ...
      await waitFor(async () => (await tooltip(driver)).engine, "the engine's tooltip of the element");
      // ... and the window does not show it.
      assert.deepEqual(await tooltip(driver), { engine: true, shown: false });

      // A move lets the engine look again: what now lies there has no tooltip.
      await moveTo(spot.x - 3, spot.y);
      await waitFor(async () => !(await tooltip(driver)).engine, 'the tooltip gone after a move');
    } finally {
      await mouse.close();
      await app.stop();
      server.close();
    }
  });
}
