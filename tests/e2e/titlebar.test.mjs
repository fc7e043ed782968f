// The window's own title bar in the real window: moving and maximising the window by its
// caption, and the window buttons.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { launch, invoke, storeAction, waitFor, waitForPage, windowSettled } from './app.mjs';
import { clickWithPointer, pointer, xtest } from './xtest.mjs';

const ask = async (driver, cmd, args) => (await invoke(driver, cmd, args)).ok;
const bar = (driver) => waitFor(() => driver.findElements(By.css('[data-titlebar]')).then((e) => e[0]), 'the title bar');

test('a press on the bare caption moves the window, a double click maximises it; the buttons maximise, minimise and close it', async () => {
  const { driver, stop } = await launch();
  const mouse = pointer();
  try {
    await bar(driver);
    await windowSettled(driver, true);
    await driver.findElement(By.css('[aria-label="Maximize"]')).click();
    // The caption is measured only once the page is laid out for the restored size.
    await windowSettled(driver, false);

    // Requests are answered in order: once a probe sent after a press is answered, what the
    // press asked for (a window drag, or nothing) has been handled. The probe listens before
    // the page, since the resize strips let their presses go no further.
    await driver.executeScript(`
      window.__presses = [];
      window.addEventListener('mousedown', (e) => setTimeout(() =>
        window.__QUORVALE_INTERNALS__.invoke('get_app_version').then(() => window.__presses.push(e.target.tagName))), true);`);
    const handled = (n) => waitFor(() => driver.executeScript(`return window.__presses.length === ${n}`), 'the press handled');

    // The empty part of the tab area, right of the "+" button, is caption.
    const spot = await driver.executeScript(`
      const r = document.querySelector('[role="tablist"]').parentElement.getBoundingClientRect();
      return { x: Math.round(r.right - 30), y: Math.round(r.top + r.height / 2) };`);
    const view = await ask(driver, 'plugin:window|inner_position');
    const before = await ask(driver, 'plugin:window|outer_position');
    await mouse.press(view.x + spot.x, view.y + spot.y);
    await handled(1);
    await mouse.move(view.x + spot.x + 10, view.y + spot.y + 10);
    await waitFor(async () => (await ask(driver, 'plugin:window|outer_position')).x !== before.x, 'the move to start');
    // Upwards: the window manager keeps a 1400 x 900 window from leaving the screen's bottom.
    await mouse.move(view.x + spot.x + 120, view.y + spot.y - 60);
    await waitFor(async () => {
      const p = await ask(driver, 'plugin:window|outer_position');
      return p.x - before.x === 120 && p.y - before.y === -60;
    }, 'the window at the pointer');
    await mouse.release();

    // The strip along the top edge resizes the window upwards.
    const edge = await ask(driver, 'plugin:window|inner_position');
    const height = (await ask(driver, 'plugin:window|outer_size')).height;
    await mouse.press(edge.x + 700, edge.y + 2);
    await handled(2);
    await mouse.move(edge.x + 700, edge.y - 4);
    await waitFor(async () => (await ask(driver, 'plugin:window|outer_size')).height !== height, 'the resize to start');
    await mouse.move(edge.x + 700, edge.y - 18);
    await waitFor(async () => (await ask(driver, 'plugin:window|outer_size')).height - height === 20, 'the window grown to the pointer');
    await mouse.release();

    // A press on a tab is not caption: the window stays where it is.
    const tab = await driver.executeScript(`
      const r = document.querySelector('[role="tab"]').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    const placed = await ask(driver, 'plugin:window|outer_position');
    const inner = await ask(driver, 'plugin:window|inner_position');
    await mouse.press(inner.x + tab.x, inner.y + tab.y);
    await handled(3);
    await mouse.move(inner.x + tab.x + 60, inner.y + tab.y + 60);
    await mouse.release();
    // The window manager takes its requests and the pointer's moves in order: once a drag by
    // the caption after it has moved the window, a move the tab had started would show too.
    await mouse.press(inner.x + spot.x, inner.y + spot.y);
    await handled(4);
    await mouse.move(inner.x + spot.x + 10, inner.y + spot.y + 10);
    await waitFor(async () => (await ask(driver, 'plugin:window|outer_position')).x !== placed.x, 'the caption drag after the tab');
    await mouse.move(inner.x + spot.x + 30, inner.y + spot.y + 20);
    await waitFor(async () => {
      const p = await ask(driver, 'plugin:window|outer_position');
      return p.x - placed.x === 30 && p.y - placed.y === 20;
    }, 'the window at the pointer after the caption drag');
    await mouse.release();

    // A double click on the caption maximises the window, and another restores it. The presses
    // are the page's own events: whether two X presses make a double click is the toolkit's
    // timing, which a loaded machine cannot keep.
    const doubleClick = () =>
      driver.executeScript(`
        const r = document.querySelector('[role="tablist"]').parentElement.getBoundingClientRect();
        const x = r.right - 30, y = r.top + r.height / 2;
        const target = document.elementFromPoint(x, y);
        for (const detail of [1, 2])
          target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, buttons: 1, detail, clientX: x, clientY: y }));`);
    // Each change is waited for until the window manager has applied it whole and the page is
    // laid out for it: the next press is then the user's answer to what the screen shows.
    await doubleClick();
    await windowSettled(driver, true);
    await doubleClick();
    await windowSettled(driver, false);

    await driver.findElement(By.css('[aria-label="Maximize"]')).click();
    await windowSettled(driver, true);
    // With the real pointer: a WebDriver click waits on a page that is being hidden under it.
    const button = await driver.executeScript(`
      const r = document.querySelector('[aria-label="Minimize"]').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    const shown = await ask(driver, 'plugin:window|inner_position');
    await mouse.press(shown.x + button.x, shown.y + button.y);
    await mouse.release();
    await waitFor(() => ask(driver, 'plugin:window|is_minimized'), 'the window minimised');
    await waitFor(async () => {
      await ask(driver, 'plugin:window|set_focus');
      return (await ask(driver, 'plugin:window|is_minimized')) === false;
    }, 'the window shown again');

    // No sessions: the close button closes the window without asking.
    await clickWithPointer(driver, '[aria-label="Close"]');
    await waitFor(
      () => driver.getAllWindowHandles().then((h) => h.length === 0, () => true),
      'the window closed',
    );
  } finally {
    await mouse.close();
    await stop();
  }
});

test("the window's side and bottom edges resize it only where no control or scroll bar of the page lies under them", async () => {
  const { driver, stop } = await launch();
  const mouse = pointer();
  try {
    await bar(driver);
    await windowSettled(driver, true);
    await invoke(driver, 'plugin:window|toggle_maximize');
    await windowSettled(driver, false);
    // A scroll area against the window's right edge, its scroll bar under the edge's strip; and a
    // probe that notes each press on a strip once the resize drag it asked for was handled.
    const [width, height] = await driver.executeScript(`
      const area = document.createElement('div');
      area.setAttribute('data-probe-area', '');
      area.style.cssText = 'position:fixed;right:0;top:200px;width:300px;height:300px;overflow-y:scroll;z-index:1000;background:#123';
      area.innerHTML = '<div style="height:3000px"></div>';
      document.body.append(area);
      window.__presses = 0;
      window.addEventListener('mousedown', (e) => e.target.closest('[data-resize-handle]') && setTimeout(() =>
        window.__QUORVALE_INTERNALS__.invoke('get_app_version').then(() => window.__presses++)), true);
      return [innerWidth, innerHeight];`);
    const handled = (n) => waitFor(() => driver.executeScript(`return window.__presses === ${n}`), 'the press handled');
    const view = await ask(driver, 'plugin:window|inner_position');
    const size = () => ask(driver, 'plugin:window|outer_size');
    const before = await size();
    const scrolled = () => driver.executeScript('return document.querySelector("[data-probe-area]").scrollTop');

    // On the scroll bar's track, below its thumb: the press pages the area down, and moving the
    // pointer while it is held resizes nothing.
    const edge = { x: view.x + width - 2, y: view.y + 400 };
    await mouse.move(edge.x - 40, edge.y);
    await mouse.press(edge.x, edge.y);
    await mouse.move(edge.x + 30, edge.y);
    await mouse.release();
    await waitFor(async () => (await scrolled()) > 0, 'the area scrolled');
    assert.deepEqual(await size(), before);

    // The same spot with no scroll bar under it resizes the window to the right.
    await driver.executeScript('document.querySelector("[data-probe-area]").style.overflowY = "hidden"');
    await mouse.move(edge.x - 40, edge.y);
    await mouse.press(edge.x, edge.y);
    await handled(1);
    await mouse.move(edge.x + 4, edge.y);
    await waitFor(async () => (await size()).width !== before.width, 'the resize to start');
    await mouse.move(edge.x + 30, edge.y);
    await waitFor(async () => (await size()).width - before.width === 30, 'the window grown to the pointer');
    await mouse.release();
    await windowSettled(driver, false);

    // The bottom right corner, in the status bar's margin, resizes it both ways.
    const grown = await size();
    const [w2, h2] = await driver.executeScript('return [innerWidth, innerHeight]');
    const corner = { x: view.x + w2 - 2, y: view.y + h2 - 2 };
    await mouse.move(corner.x - 40, corner.y - 40);
    await mouse.press(corner.x, corner.y);
    await handled(2);
    await mouse.move(corner.x + 4, corner.y + 4);
    await waitFor(async () => {
      const s = await size();
      return s.width !== grown.width && s.height !== grown.height;
    }, 'the window resized from its corner');
    await mouse.release();
  } finally {
    await mouse.close();
    await stop();
  }
});

test('a file with unsaved changes is named before its workspace tab or the window closes, and its name leads back to it', async () => {
  const { driver, home, stop } = await launch();
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    const folder = join(home, 'project');
    mkdirSync(folder);
    writeFileSync(join(folder, 'notes.md'), 'hello');
    writeFileSync(join(folder, 'other.md'), 'other');
    // The confirmation setting is off: unsaved edits are named all the same.
    await driver.executeScript('window.__quorvaleTest.settings.getState().setConfirmBeforeClosingWorkspace(false)');
    await storeAction(driver, 'app', 'dismissWelcome');
    await storeAction(driver, 'app', 'setCellsFromInventory', { terminal: 1 });
    await storeAction(driver, 'app', 'setWorkingDirectory', folder);
    assert.equal(await storeAction(driver, 'app', 'launch'), null);
    const wsId = await waitFor(
      () => driver.executeScript("const s = window.__quorvaleTest.app.getState(); return s.view === 'grid' && Object.keys(s.sessions).length === 1 && s.activeWorkspaceId"),
      'the grid',
    );
    const openRow = (rel) =>
      waitFor(() => driver.executeScript('const r = document.querySelector(`[data-explorer-row="${arguments[0]}"]`); r?.click(); return !!r;', rel), `the row ${rel}`);
    await openRow('notes.md');
    const area = await waitFor(async () => (await driver.findElements(By.css('[data-code-input]')))[0], 'the editor');
    await area.click();
    await waitFor(() => driver.executeScript('return document.activeElement?.hasAttribute("data-code-input")'), 'the editor focused');
    await xtest('key', 'End', 'x');
    await waitFor(() => driver.executeScript('return document.querySelector("[data-code-input]").qvEditor.text === "hellox"'), 'the typed text');
    await openRow('other.md');
    await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-file-tab="other.md"][data-active]\')'), 'the other file shown');
    await storeAction(driver, 'app', 'addWorkspace');
    await waitFor(() => driver.executeScript('return window.__quorvaleTest.app.getState().activeWorkspaceId !== arguments[0]', wsId), 'the second workspace');

    // The window's own close button: the last of the title bar (a tab's close button is also "Close").
    const windowClose = '[data-titlebar] > div:last-child > button:last-child';
    const card = () => waitFor(async () => (await driver.findElements(By.css('[data-close-confirm]')))[0], 'the close card');
    const gone = () => waitFor(async () => (await driver.findElements(By.css('[data-close-confirm]'))).length === 0, 'the card gone');
    const named = (el) => el.findElements(By.css('[data-unsaved-file]')).then((b) => Promise.all(b.map((e) => e.getAttribute('data-unsaved-file'))));
    const shownAgain = () =>
      waitFor(
        () =>
          driver.executeScript(
            `return window.__quorvaleTest.app.getState().activeWorkspaceId === arguments[0] && !!document.querySelector('[data-file-tab="notes.md"][data-active]')
               && document.querySelector('[data-code-input]')?.qvEditor?.text === 'hellox'`,
            wsId,
          ),
        'the unsaved file shown again in its workspace',
      );
    const closes = [
      ["the workspace's tab", () => driver.executeScript('document.querySelector(`[data-tab-id="${arguments[0]}"] [data-tab-btn="close"]`).click()', wsId), '[data-cancel-close]', 'Discard and Close'],
      ['the window', () => clickWithPointer(driver, windowClose), '[data-close-cancel]', 'Discard and Close'],
    ];
    for (const [what, close, cancel, confirmText] of closes) {
      // Cancel keeps everything; the file's name goes back to it.
      await close();
      let dialog = await card();
      assert.deepEqual(await named(dialog), ['notes.md'], what);
      assert.match(await dialog.getText(), /1 file has unsaved changes:/, what);
      assert.match(await dialog.getText(), new RegExp(confirmText), what);
      await dialog.findElement(By.css(cancel)).click();
      await gone();
      assert.equal(await driver.executeScript('return window.__quorvaleTest.app.getState().workspaces.length'), 2, what);
      await storeAction(driver, 'app', 'switchWorkspace', await driver.executeScript('return window.__quorvaleTest.app.getState().workspaces[1].id'));
      await close();
      dialog = await card();
      await dialog.findElement(By.css('[data-unsaved-file="notes.md"]')).click();
      await gone();
      await shownAgain();
    }
    // A workspace in a window of its own: that window's close names its files the same way.
    const main = await driver.getWindowHandle();
    const handles = await driver.getAllWindowHandles();
    await storeAction(driver, 'app', 'addWorkspace');
    await storeAction(driver, 'app', 'detachWorkspace', await driver.executeScript('return window.__quorvaleTest.app.getState().activeWorkspaceId'));
    const detached = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !handles.includes(h)), 'the new window');
    await driver.switchTo().window(detached);
    await waitForPage(driver);
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest && !!document.querySelector("[data-titlebar]")'), 'the new window drawn');
    const moved = await driver.executeScript('return window.__quorvaleTest.app.getState().activeWorkspaceId');
    await storeAction(driver, 'explorer', 'setRoot', moved, folder);
    await storeAction(driver, 'explorer', 'openFile', moved, 'other.md');
    await storeAction(driver, 'explorer', 'setContent', moved, 'other.md', 'changed');
    await clickWithPointer(driver, windowClose);
    const own = await card();
    assert.deepEqual(await named(own), ['other.md']);
    await own.findElement(By.css('[data-close-cancel]')).click();
    await gone();
    await clickWithPointer(driver, windowClose);
    await card();
    // With the real pointer: a WebDriver click waits on a window that is gone.
    await clickWithPointer(driver, '[data-close-confirm-button]');
    await waitFor(async () => !(await driver.getAllWindowHandles()).includes(detached), 'the detached window closed');
    await driver.switchTo().window(main);

    // Closing for good, once the edit is named and the user says so.
    await clickWithPointer(driver, windowClose);
    await card();
    await clickWithPointer(driver, '[data-close-confirm-button]');
    await waitFor(() => driver.getAllWindowHandles().then((h) => h.length === 0, () => true), 'the window closed');
  } finally {
    await stop();
  }
});
