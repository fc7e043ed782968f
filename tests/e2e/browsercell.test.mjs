// Browser cells of the grid: the page over the content area, covers, tabs, the address field
// and a workspace switch, with pages from a loopback server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, waitFor } from './app.mjs';
import { pageServer, screenOrigin, colourAt, near, waitForColour } from './browserpages.mjs';

function act(driver, action, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(window.__quorvaleTest.app.getState()[arguments[0]](...arguments[1])).then(() => done(null), (e) => done(String(e)));`,
    action,
    args,
  );
}

// The centre of the cell's content area on screen.
async function contentCentre(driver, origin) {
  const r = await driver.executeScript(
    'const r = document.querySelector("[data-browser-content]").getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };',
  );
  return { x: origin.x + r.x, y: origin.y + r.y };
}

test('a browser cell shows its page, hides it under overlays, navigates, keeps its views across workspace switches and holds six tabs', async () => {
  const { server, base, paths } = await pageServer();
  const { driver, home, stop } = await launch();
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    const origin = await screenOrigin(driver);
    await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${base}/colour/0080ff`);
    await act(driver, 'dismissWelcome');
    await act(driver, 'setCellsFromInventory', { browser: 1 });
    await act(driver, 'setWorkingDirectory', home);
    await act(driver, 'launch');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-browser-content]")'), 'the browser cell');
    const blue = [0, 128, 255];
    let centre = await contentCentre(driver, origin);
    await waitForColour(centre.x, centre.y, blue, 'the page over the content area');

    // The agent picker's drop-down covers the cell: the page goes, and comes back after.
    await driver.findElement({ css: '[data-action="agent"]' }).click();
    await waitFor(async () => !near(await colourAt(centre.x, centre.y), blue), 'the page parked under the drop-down');
    await driver.findElement({ css: '[data-action="agent"]' }).click();
    await waitForColour(centre.x, centre.y, blue, 'the page back');

    // An address typed into the field: the page goes there and the tab takes the host.
    // (Typed through page events: WebDriver's keys go to the window's focused view, which after
    // a synthetic click can still be the browser view.)
    const type = (text) =>
      driver.executeScript(`
        const field = document.querySelector('[data-browser-address]');
        field.focus();
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, arguments[0]);
        field.dispatchEvent(new Event('input', { bubbles: true }));
        field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`, text);
    await type(`127.0.0.1:${new URL(base).port}/colour/00ff00`);
    await waitForColour(centre.x, centre.y, [0, 255, 0], 'the typed address');
    assert.equal(await driver.executeScript('return document.querySelector("[data-browser-tab]").textContent'), '127.0.0.1');
    // An address the back end refuses shows the red strip; a click takes it away.
    await type('http://a b');
    const strip = await waitFor(() => driver.executeScript('return document.querySelector("[data-browser-error]")?.textContent'), 'the error strip');
    assert.equal(strip, 'invalid url "http://a b": invalid domain character');
    await driver.findElement({ css: '[data-browser-error]' }).click();
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-browser-error]")'), 'the strip gone');

    // Another workspace and back: the same view (its page not loaded again), the same tab.
    const loads = () => paths.filter((p) => p === '/colour/00ff00').length;
    const loadsBefore = loads();
    await act(driver, 'addWorkspace');
    await waitFor(async () => !near(await colourAt(centre.x, centre.y), [0, 255, 0]), 'the page parked while away');
    const back = await driver.executeScript('return window.__quorvaleTest.app.getState().workspaces[0].id');
    await act(driver, 'switchWorkspace', back);
    centre = await contentCentre(driver, origin);
    await waitForColour(centre.x, centre.y, [0, 255, 0], 'the same page again');
    assert.equal(loads(), loadsBefore);
    assert.equal(await driver.executeScript('return document.querySelector("[data-browser-address]").value'), 'http://a b');

    // Six tabs at most.
    for (let n = 2; n <= 6; n++) {
      await driver.findElement({ css: '[data-browser-add-tab]' }).click();
      await waitFor(() => driver.executeScript('return document.querySelectorAll("[data-browser-tab]").length === arguments[0]', n), `${n} tabs`);
    }
    const add = await driver.findElement({ css: '[data-browser-add-tab]' });
    assert.equal(await add.getAttribute('disabled'), 'true');
    assert.equal(await add.getAttribute('title'), 'Tab limit reached');
    await waitForColour(centre.x, centre.y, blue, 'the newest tab shown', 90000);
    await waitFor(() => paths.filter((p) => p === '/colour/0080ff').length >= 6, 'a view per new tab');

    // Closing tabs down to the last one, then that one closes the cell.
    for (let n = 6; n >= 1; n--) {
      await driver.executeScript(`
        const tab = document.querySelector('[data-browser-tab]');
        tab.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));`);
      const close = await waitFor(() => driver.executeScript('return document.querySelector("[data-browser-tab-close]")'), 'a close button');
      await close.click();
      if (n > 1) await waitFor(() => driver.executeScript('return document.querySelectorAll("[data-browser-tab]").length === arguments[0]', n - 1), `${n - 1} tabs`);
    }
    await waitFor(() => driver.executeScript('return window.__quorvaleTest.app.getState().view === "launch"'), 'the cell closed');
    await waitFor(async () => !near(await colourAt(centre.x, centre.y), blue), 'its views gone');
  } finally {
    await stop();
    server.close();
  }
});
