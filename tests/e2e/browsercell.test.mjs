// Browser cells of the grid: the page over the content area, covers, tabs, the address field,
// a workspace switch and a page whose process crashed, with pages from a loopback server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, processesOfHome, waitFor, storeAction } from './app.mjs';
import { pageServer, screenOrigin, colourAt, near, waitForColour } from './browserpages.mjs';
import { pointer, xtest } from './xtest.mjs';

function act(driver, action, ...args) {
  return actOn(driver, 'app', action, ...args);
}

const actOn = storeAction;

const rectOf = (driver, css) =>
  driver.executeScript(
    'const e = document.querySelector(arguments[0]); if (!e) return null; const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };',
    css,
  );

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

test("a cell's page is hidden to itself while its cell is not shown: another workspace, the settings page over it", async () => {
  // The page reports each change of its visibility, and how it stood when it loaded.
  const watcher = `<!doctype html><body><script>
    const report = () => fetch('/report', { method: 'POST', body: JSON.stringify({ state: document.visibilityState }) });
    document.addEventListener('visibilitychange', report);
    report();
  </script></body>`;
  const { server, base, reports, paths } = await pageServer({ '/watch': watcher });
  const { driver, home, stop } = await launch();
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${base}/watch`);
    await act(driver, 'dismissWelcome');
    await act(driver, 'setCellsFromInventory', { browser: 1 });
    await act(driver, 'setWorkingDirectory', home);
    await act(driver, 'launch');
    const last = () => reports.at(-1)?.state;
    await waitFor(() => last() === 'visible', 'the page shown');
    const wsId = await driver.executeScript('return window.__quorvaleTest.app.getState().activeWorkspaceId');
    const steps = [
      ['another workspace', () => act(driver, 'addWorkspace'), 'hidden'],
      ['its workspace again', () => act(driver, 'switchWorkspace', wsId), 'visible'],
      ['the settings page over it', () => act(driver, 'openSettings'), 'hidden'],
      ['back from the settings page', () => act(driver, 'closeSettings'), 'visible'],
    ];
    for (const [what, step, state] of steps) {
      const seen = reports.length;
      await step();
      await waitFor(() => reports.length > seen && last() === state, `${state} after ${what}`);
    }
    // It went on where it was: never loaded again.
    assert.equal(paths.filter((p) => p === '/watch').length, 1);
  } finally {
    await stop();
    server.close();
  }
});

test('dialogs over a browser cell are seen whole, and the page fills its cell after every re-flow', async () => {
  const { server, base } = await pageServer();
  const { driver, home, stop } = await launch();
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    const folder = join(home, 'project');
    mkdirSync(folder);
    writeFileSync(join(folder, 'a.txt'), 'a');
    const origin = await screenOrigin(driver);
    await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${base}/colour/0080ff`);
    await act(driver, 'dismissWelcome');
    await act(driver, 'setCellsFromInventory', { browser: 1 });
    await act(driver, 'setWorkingDirectory', folder);
    await act(driver, 'launch');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-browser-content]")'), 'the browser cell');
    const wsId = await driver.executeScript('return window.__quorvaleTest.app.getState().activeWorkspaceId');
    const blue = [0, 128, 255];
    const at = (r, fx, fy, dx = 0, dy = 0) => ({ x: origin.x + r.x + r.w * fx + dx, y: origin.y + r.y + r.h * fy + dy });
    const isBlue = async ({ x, y }) => near(await colourAt(x, y), blue);
    // The page covers the whole content area and nothing beyond it.
    const fills = async (what) => {
      let r;
      await waitFor(async () => {
        r = await rectOf(driver, '[data-browser-content]');
        if (!r) return false;
        for (const [fx, fy, dx, dy] of [[0, 0, 3, 3], [1, 0, -3, 3], [0, 1, 3, -3], [1, 1, -3, -3], [0.5, 0.5]])
          if (!(await isBlue(at(r, fx, fy, dx, dy)))) return false;
        return !(await isBlue(at(r, 1, 0.5, 4))) && !(await isBlue(at(r, 0.5, 1, 0, 4)));
      }, what, 60000);
      return r;
    };
    let r = await fills('the page over the content area');

    // A Files cell beside it (a file opened): the page follows its cell.
    await act(driver, 'addAgentToGrid', { id: 'files', name: 'Files', command: '', icon: 'Fi', color: '#f5c542', type: 'files' });
    await actOn(driver, 'explorer', 'openFile', wsId, 'a.txt');
    await waitFor(async () => (await rectOf(driver, '[data-browser-content]')).w < r.w - 100, 'the cell narrowed');
    await fills('the page over the narrower cell');
    // The explorer's Delete confirmation over the cell: its question is seen, the page is
    // parked meanwhile and comes back after.
    await actOn(driver, 'explorer', 'setSidebarOpen', wsId, true);
    const row = await waitFor(async () => (await driver.findElements({ css: '[data-explorer-row="a.txt"]' }))[0], 'the row');
    await driver.actions({ async: true }).contextClick(row).perform();
    await (await waitFor(async () => (await driver.findElements({ css: '[data-menu-item="Delete"]' }))[0], 'the row menu')).click();
    const panel = await waitFor(async () => {
      const p = await rectOf(driver, '[data-explorer-confirm] > div');
      return p && p.w > 0 ? p : null;
    }, 'the confirmation');
    r = await rectOf(driver, '[data-browser-content]');
    assert.ok(panel.x + 8 > r.x && panel.x + 8 < r.x + r.w && panel.y + 8 > r.y && panel.y + 8 < r.y + r.h, `the dialog ${JSON.stringify(panel)} over the page ${JSON.stringify(r)}`);
    await waitFor(async () => !(await isBlue(at(panel, 0, 0, 8, 8))) && !(await isBlue(at(r, 0, 0.5, 12))), 'the page parked under the dialog');
    assert.match(await driver.executeScript('return document.querySelector("[data-explorer-confirm]").textContent'), /a\.txt/);
    await driver.findElement({ css: '[data-confirm-cancel]' }).click();
    await fills('the page back after the dialog');

    // Settings and back.
    await act(driver, 'openSettings');
    await waitFor(async () => !(await isBlue(at(r, 0.25, 0.5))), 'the page parked under the settings');
    await act(driver, 'closeSettings');
    await fills('the page over its cell after the settings');
  } finally {
    await stop();
    server.close();
  }
});

test('a browser cell follows its page: links, reload, back and forward; the keyboard reaches its tabs', async () => {
  const { server, base, paths } = await pageServer({
    // The whole page is a link to the second page.
    '/link': '<!doctype html><title>Link page</title><a href="/second" style="display:block;position:fixed;inset:0;background:#ff8000"></a>',
    // Never from a cache, so that a reload shows as a request.
    '/second': (req, res) => {
      res.setHeader('Cache-Control', 'no-store');
      res.end('<!doctype html><title>Second page</title><body style="margin:0;height:100vh;background:#00ff00"></body>');
    },
  });
  const { driver, home, stop } = await launch();
  const mouse = pointer();
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    const origin = await screenOrigin(driver);
    await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${base}/link`);
    await act(driver, 'dismissWelcome');
    await act(driver, 'setCellsFromInventory', { browser: 1 });
    await act(driver, 'setWorkingDirectory', home);
    await act(driver, 'launch');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-browser-content]")'), 'the browser cell');
    const centre = await contentCentre(driver, origin);
    const orange = [255, 128, 0];
    const green = [0, 255, 0];
    await waitForColour(centre.x, centre.y, orange, 'the link page');
    const state = () =>
      driver.executeScript(`
        const q = (s) => document.querySelector(s);
        return { address: q('[data-browser-address]').value, tab: q('[data-browser-tab]').textContent,
          back: q('[data-browser-cell] button[aria-label="Back"]').disabled,
          forward: q('[data-browser-cell] button[aria-label="Forward"]').disabled };`);
    const expectState = (want, what) =>
      waitFor(async () => {
        const now = await state();
        return Object.keys(want).every((k) => now[k] === want[k]);
      }, what).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await state())}`);
      });
    await expectState({ address: `${base}/link`, tab: 'Link page', back: true, forward: true }, 'the first page in the cell');

    // A click on the link: the field, the tab and the history follow the page.
    await mouse.press(centre.x, centre.y);
    await mouse.release();
    await waitForColour(centre.x, centre.y, green, 'the linked page');
    await expectState({ address: `${base}/second`, tab: 'Second page', back: false, forward: true }, 'the cell following the link');

    // Reload stays on the new page.
    const loads = () => paths.filter((p) => p === '/second').length;
    const before = loads();
    await driver.findElement({ css: '[data-browser-cell] button[aria-label="Refresh"]' }).click();
    await waitFor(() => loads() > before, 'the second page loaded again');
    await waitForColour(centre.x, centre.y, green, 'the second page after the reload');
    assert.equal(paths.filter((p) => p === '/link').length, 1);

    // Back and forward step the view's history; each is disabled at its end.
    await driver.findElement({ css: '[data-browser-cell] button[aria-label="Back"]' }).click();
    await waitForColour(centre.x, centre.y, orange, 'back on the link page');
    await expectState({ address: `${base}/link`, tab: 'Link page', back: true, forward: false }, 'the cell after Back');
    await driver.findElement({ css: '[data-browser-cell] button[aria-label="Forward"]' }).click();
    await waitForColour(centre.x, centre.y, green, 'forward on the second page');
    await expectState({ address: `${base}/second`, tab: 'Second page', back: false, forward: true }, 'the cell after Forward');

    // The keyboard: from the address field (clicked, so the window's page has the focus) Tab
    // reaches the tab, which shows its focus, then its close button.
    const field = await driver.executeScript(
      'const r = document.querySelector("[data-browser-address]").getBoundingClientRect(); return { x: r.left + 20, y: r.top + r.height / 2 };',
    );
    await mouse.press(origin.x + field.x, origin.y + field.y);
    await mouse.release();
    await waitFor(() => driver.executeScript('return document.activeElement?.matches("[data-browser-address]")'), 'the address field focused');
    // While focused the field is in the primary text colour, not the accent.
    const colours = await driver.executeScript(`
      const probe = document.body.appendChild(document.createElement('span'));
      probe.style.color = 'var(--text-primary)';
      const primary = getComputedStyle(probe).color;
      probe.remove();
      return [getComputedStyle(document.activeElement).color, primary];`);
    assert.equal(colours[0], colours[1]);
    await xtest('key', 'Tab');
    await waitFor(() => driver.executeScript('return document.activeElement?.matches("[data-browser-tab]")'), 'a browser tab focused');
    const ring = await driver.executeScript(
      'const s = getComputedStyle(document.activeElement); return document.activeElement.matches(":focus-visible") && s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0;',
    );
    assert.equal(ring, true, 'the focused tab shows a focus ring');
    await xtest('key', 'Tab');
    await waitFor(() => driver.executeScript('return document.activeElement?.getAttribute("aria-label") === "Close"'), 'its close button focused');

    // A narrow cell with four tabs: the strip overflows to the right, the wheel scrolls it back
    // to the first tab, and a focused tab is scrolled into sight.
    await driver.executeScript('document.querySelector("[data-browser-cell]").style.width = "520px"');
    for (let n = 2; n <= 4; n++) {
      await driver.findElement({ css: '[data-browser-add-tab]' }).click();
      await waitFor(() => driver.executeScript('return document.querySelectorAll("[data-browser-tab]").length === arguments[0]', n), `${n} tabs`);
    }
    const strip = () =>
      driver.executeScript(`
        const box = document.querySelector('[data-browser-cell] [role="tablist"]');
        const b = box.getBoundingClientRect();
        const tabs = [...box.querySelectorAll('[data-browser-tab]')].map((t) => t.getBoundingClientRect());
        const cell = document.querySelector('[data-browser-cell]').getBoundingClientRect();
        const add = document.querySelector('[data-browser-cell] [data-browser-add-tab]').getBoundingClientRect();
        return { overflow: box.scrollWidth > box.clientWidth, scrollLeft: box.scrollLeft,
          firstInSight: tabs[0].left >= b.left - 0.5 && tabs[0].left < b.right,
          lastInSight: tabs[3].right <= b.right + 0.5 && tabs[3].right > b.left,
          addInCell: add.right <= cell.right && add.left >= cell.left };`);
    let now = await waitFor(async () => { const s = await strip(); return s.lastInSight && s; }, 'the new tab in sight');
    assert.deepEqual([now.overflow, now.firstInSight, now.addInCell], [true, false, true]);
    await driver.executeScript(`document.querySelector('[data-browser-cell] [role="tablist"]')
      .dispatchEvent(new WheelEvent('wheel', { deltaY: -1000, bubbles: true, cancelable: true }))`);
    now = await strip();
    assert.deepEqual([now.scrollLeft, now.firstInSight], [0, true]);
    await driver.executeScript('document.querySelectorAll("[data-browser-cell] [data-browser-tab]")[3].focus()');
    assert.equal((await strip()).lastInSight, true);
  } finally {
    await mouse.close();
    await stop();
    server.close();
  }
});

test('a page stopped for its memory comes back with Refresh', async () => {
  // Hogs memory only on its first load, so that the page loaded again stays.
  let hogs = 0;
  const { server, base, paths } = await pageServer({
    '/hog': (req, res) => {
      res.setHeader('Cache-Control', 'no-store');
      res.end(hogs++ === 0
        ? '<!doctype html><title>Hog</title><script>const keep = []; setInterval(() => { const a = new Uint8Array(16 << 20); a.fill(1); keep.push(a); }, 20);</script>'
        : '<!doctype html><title>Calm page</title><body></body>');
    },
  });
  const { driver, home, stop } = await launch({ env: { QUORVALE_TEST_PAGE_MEMORY_MIB: '300' } });
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${base}/hog`);
    await act(driver, 'dismissWelcome');
    await act(driver, 'setCellsFromInventory', { browser: 1 });
    await act(driver, 'setWorkingDirectory', home);
    await act(driver, 'launch');
    const state = () =>
      driver.executeScript(`const q = (s) => document.querySelector(s);
        return q('[data-browser-tab]') && { address: q('[data-browser-address]').value, tab: q('[data-browser-tab]').textContent };`);
    await waitFor(async () => (await state())?.tab === 'Page stopped', 'the page stopped', 120000);
    assert.equal((await state()).address, `${base}/hog`, 'the field keeps the page\'s address');
    await driver.findElement({ css: '[data-browser-cell] button[aria-label="Refresh"]' }).click();
    await waitFor(async () => (await state())?.tab === 'Calm page', 'the page loaded again');
    assert.equal(paths.filter((p) => p === '/hog').length, 2);
  } finally {
    await stop();
    server.close();
  }
});

// The engine's page processes running with `home`.
const webProcesses = (home) =>
  processesOfHome(home).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'latin1').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });

test("a browser cell whose page's process crashed says so, and Refresh there brings the page back", async () => {
  const { server, base } = await pageServer();
  const { driver, home, stop } = await launch();
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    const origin = await screenOrigin(driver);
    const green = [0, 255, 0];
    await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${base}/colour/00ff00`);
    await act(driver, 'dismissWelcome');
    await act(driver, 'setCellsFromInventory', { browser: 1 });
    await act(driver, 'setWorkingDirectory', home);
    const before = new Set(webProcesses(home));
    await act(driver, 'launch');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-browser-content]")'), 'the browser cell');
    const centre = await contentCentre(driver, origin);
    await waitForColour(centre.x, centre.y, green, 'the page');

    // The view's page process dies. (A SIGSEGV sent from outside is caught by the engine's own
    // handler and changes nothing; to the engine, any end it did not ask for is a crash.)
    const page = webProcesses(home).filter((pid) => !before.has(pid));
    assert.ok(page.length > 0, 'the page has a process of its own');
    for (const pid of page) process.kill(pid, 'SIGKILL');
    const notice = await waitFor(() => driver.executeScript('return document.querySelector("[data-browser-crashed]")?.textContent'), 'the notice');
    assert.equal(notice, "Page stoppedThe page's process crashed, so it stopped. Refresh loads it again.Refresh");
    // The notice is seen, not the page's last frame over it; the tab keeps its address.
    await waitFor(async () => !near(await colourAt(centre.x, centre.y), green), 'the stopped page out of sight');
    assert.equal(await driver.executeScript('return document.querySelector("[data-browser-address]").value'), `${base}/colour/00ff00`);

    await driver.findElement({ css: '[data-browser-crashed] button' }).click();
    await waitForColour(centre.x, centre.y, green, 'the page back');
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-browser-crashed]")'), 'the notice gone');
  } finally {
    await stop();
    server.close();
  }
});
