// The app's own page in the real window: no engine menu on a right click (editing items only in
// a text field), no reload by key, and a page that starts again ends what its predecessor held.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readlinkSync } from 'node:fs';
import { join } from 'node:path';
import { APP, invoke, launch, processesOfHome, waitFor, waitForPage } from './app.mjs';
import { pointer, xtest } from './xtest.mjs';

const ask = async (driver, cmd, args) => (await invoke(driver, cmd, args)).ok;

function testHook(driver, name) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch('quorvale://localhost/__test__/' + arguments[0], { method: 'POST',
       headers: { 'Quorvale-Invoke-Key': window.__QUORVALE_TEST__.invokeKey }, body: '{}' })
       .then((r) => r.json()).then(done, (e) => done(String(e)));`,
    name,
  );
}

// The engine's menus asked for since the last look, gathered until `count` have come.
async function menusAsked(driver, count) {
  const seen = [];
  await waitFor(async () => {
    seen.push(...(await testHook(driver, 'context-menus')));
    return seen.length >= count;
  }, `${count} context menu(s) asked for`);
  return seen;
}

const shownMenus = async () => Number(await xtest('menus'));

async function centre(driver, css) {
  const spot = await waitFor(
    () =>
      driver.executeScript(
        `const e = document.querySelector(arguments[0]); if (!e) return null;
         const r = e.getBoundingClientRect(); return { x: Math.round(r.left + Math.min(r.width / 2, 200)), y: Math.round(r.top + r.height / 2) };`,
        css,
      ),
    css,
  );
  const view = await ask(driver, 'plugin:window|inner_position');
  return { x: view.x + spot.x, y: view.y + spot.y };
}

test('a right click shows no page menu on the title bar or the status bar; a text field keeps its editing items', async () => {
  const { driver, stop } = await launch();
  const mouse = pointer();
  try {
    await driver.executeScript(`
      const f = document.createElement('input');
      f.id = 'menu-probe';
      f.value = 'some text';
      Object.assign(f.style, { position: 'fixed', left: '300px', top: '300px', width: '200px', zIndex: 99999 });
      document.body.appendChild(f);`);
    for (const css of ['[data-titlebar]', '[data-statusbar]']) {
      const at = await centre(driver, css);
      await mouse.press(at.x, at.y, 3);
      await mouse.release(3);
      const [menu] = await menusAsked(driver, 1);
      assert.deepEqual(menu, { window: 'main', items: [] }, css);
      // The menu would have been put on the screen before the hook's answer was made.
      assert.equal(await shownMenus(), 0, `a menu on the screen after a right click on ${css}`);
    }

    const field = await centre(driver, '#menu-probe');
    await mouse.press(field.x, field.y, 3);
    await mouse.release(3);
    const [menu] = await menusAsked(driver, 1);
    assert.equal(menu.window, 'main');
    assert.ok(menu.items.length > 0, 'editing items in a text field');
    assert.ok(menu.items.every((i) => ['cut', 'copy', 'paste', 'select-all'].includes(i)), menu.items.join());
    assert.ok(menu.items.includes('paste') && menu.items.includes('select-all'), menu.items.join());
    await waitFor(async () => (await shownMenus()) === 1, 'the editing menu on the screen');
    await xtest('key', 'Escape');
    await waitFor(async () => (await shownMenus()) === 0, 'the editing menu gone');
  } finally {
    await mouse.close();
    await stop();
  }
});

test('the reload keys do not reload the page', async () => {
  const { driver, stop } = await launch();
  const mouse = pointer();
  try {
    await driver.executeScript(`
      window.__notReloaded = true;
      window.__sentinel = 0;
      window.addEventListener('keydown', (e) => { if (e.key === 'F2') window.__sentinel++; }, true);`);
    // The keys go to the page itself, not to a field or a terminal.
    const at = await centre(driver, '[data-statusbar]');
    await mouse.press(at.x, at.y);
    await mouse.release();
    await waitFor(() => driver.executeScript('return document.hasFocus()'), 'the page focused');
    await xtest('key', 'F5', 'ctrl+r', 'ctrl+shift+r', 'F2');
    // Keys arrive in order: once the last one has come, the reload keys have been handled.
    await waitFor(() => driver.executeScript('return window.__sentinel === 1'), 'the key after the reload keys');
    assert.equal(await driver.executeScript('return window.__notReloaded === true'), true);
  } finally {
    await mouse.close();
    await stop();
  }
});

// The shells of a workspace launched on `folder`: the processes working in that folder.
function shellsIn(home, folder) {
  return processesOfHome(home).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/cwd`) === folder;
    } catch {
      return false;
    }
  });
}

async function launchTwoShells(driver, home) {
  const act = (action, ...args) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve(window.__quorvaleTest.app.getState()[arguments[0]](...arguments[1])).then(() => done(null), (e) => done(String(e)));`,
      action,
      args,
    );
  const folder = join(home, 'project');
  mkdirSync(folder, { recursive: true });
  await act('dismissWelcome');
  await act('setCellsFromInventory', { terminal: 2 });
  await act('setWorkingDirectory', folder);
  assert.equal(await act('launch'), null);
  const ids = await waitFor(
    () => driver.executeScript('const s = window.__quorvaleTest.app.getState(); const v = Object.values(s.sessions); return v.length === 2 ? v : null;'),
    'two shells',
  );
  await waitFor(() => shellsIn(home, folder).length >= 2, 'the shells running');
  return { ids, folder };
}

test('a page that starts again after a reload ends the sessions of the page before it', async () => {
  const { driver, home, stop } = await launch();
  try {
    const { ids, folder } = await launchTwoShells(driver, home);
    await driver.navigate().refresh();
    await waitForPage(driver);
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the new page');
    for (const id of ids) {
      await waitFor(async () => (await invoke(driver, 'write_pty', { sessionId: id, data: '' })).err !== undefined, `session ${id} ended`);
    }
    await waitFor(() => shellsIn(home, folder).length === 0, 'the shells ended');
  } finally {
    await stop();
  }
});

test('a page whose web process ended starts again and ends the sessions of the page before it', async () => {
  const { driver, home, stop } = await launch();
  let app = null;
  try {
    const { folder } = await launchTwoShells(driver, home);
    app = processesOfHome(home).find((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === APP;
      } catch {
        return false;
      }
    });
    assert.ok(app, 'the application process');
    // The page may go before the driver has its answer, which it then reports as an error.
    await testHook(driver, 'end-page').catch(() => {});
    // The driver's session ends with the page; what the new page does shows in the processes.
    await waitFor(() => shellsIn(home, folder).length === 0, 'the shells ended', 60000);
  } finally {
    // Nothing drives the window any more: it is ended by its process id.
    if (app) {
      try {
        process.kill(app, 'SIGTERM');
      } catch {}
    }
    await stop();
  }
});
