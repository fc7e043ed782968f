// Menus and canvas items over browser views in the real window: the views are native and drawn above the page,
// so a menu or a note that lay under one would be hidden and its clicks would go to the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, waitFor } from './app.mjs';
import { colourAt, near, pageServer, screenOrigin, waitForColour } from './browserpages.mjs';
import { pointer } from './xtest.mjs';

function act(driver, action, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(window.__quorvaleTest.app.getState()[arguments[0]](...arguments[1])).then(() => done(null), (e) => done(String(e)));`,
    action,
    args,
  );
}
const state = (driver, expr) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);
const rectOf = (driver, css) =>
  driver.executeScript(`const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;`, css);

test("the studio menu's Agent flyout over a browser node is seen and takes its own clicks", async () => {
  const { server, base } = await pageServer();
  const { driver, home, stop } = await launch();
  const mouse = pointer();
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    await act(driver, 'openStudio');
    await act(driver, 'setStudioWorkingDirectory', home);
    const origin = await screenOrigin(driver);
    const green = [0, 200, 0];
    await act(driver, 'addStudioBrowser', `${base}/colour/00c800`, 600, 200);
    const id = await state(driver, 's.studioBrowsers[0].id');
    const node = await waitFor(() => rectOf(driver, `[data-studio-browser-id="${id}"] [data-browser-content]`), 'the browser node');
    await waitForColour(origin.x + node.x + node.w / 2, origin.y + node.y + node.h / 2, green, 'the page over the node');

    // The menu opens just left of the node; its flyout opens over the node.
    const at = [origin.x + node.x - 200, origin.y + node.y + 20];
    await mouse.press(...at, 3);
    await mouse.release(3);
    await waitFor(async () => (await driver.findElements({ css: '[data-canvas-menu]' })).length > 0, 'the menu');
    await (await driver.findElement({ css: '[data-menu-item="agent"]' })).click();
    const item = await waitFor(() => rectOf(driver, '[data-menu-preset="terminal"]'), 'the flyout');
    const spot = [origin.x + item.x + item.w / 2, origin.y + item.y + item.h / 2];
    if (spot[0] < origin.x + node.x) throw new Error(`the flyout ${JSON.stringify(item)} does not reach the node ${JSON.stringify(node)}`);
    await waitFor(async () => !near(await colourAt(...spot), green), 'the page parked under the flyout');

    // "Terminal" clicked with the real pointer: the page does not take it, the canvas gets a node.
    await mouse.move(...spot);
    await mouse.press(...spot);
    await mouse.release();
    await waitFor(() => state(driver, 's.studioNodes.length === 1'), 'a terminal node added');
    // The new node stands above the browser node where they overlap; brought to the front, the
    // browser node shows its page again.
    await act(driver, 'bringStudioBrowserToFront', id);
    await waitForColour(origin.x + node.x + node.w - 20, origin.y + node.y + node.h - 20, green, 'the page back');
  } finally {
    await mouse.close();
    await stop();
    server.close();
  }
});

test('a note stacked above a studio browser node is seen over its page, and the page comes back when the note goes', async () => {
  const { server, base } = await pageServer();
  const { driver, home, stop } = await launch();
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    await act(driver, 'openStudio');
    await act(driver, 'setStudioWorkingDirectory', home);
    const origin = await screenOrigin(driver);
    const green = [0, 200, 0];
    await act(driver, 'addStudioBrowser', `${base}/colour/00c800`, 300, 150);
    const id = await state(driver, 's.studioBrowsers[0].id');
    const node = await waitFor(() => rectOf(driver, `[data-studio-browser-id="${id}"] [data-browser-content]`), 'the browser node');
    const inNode = [origin.x + node.x + node.w / 2, origin.y + node.y + node.h / 2];
    await waitForColour(...inNode, green, 'the page over the node');

    // A note added over the middle of the node stands above it.
    await act(driver, 'addStudioNote', 300 + node.w / 2 - 100, 150 + node.h / 2 - 80);
    const noteId = await state(driver, 's.studioNotes[0].id');
    assert.ok(await state(driver, 's.studioNotes[0].zIndex > s.studioBrowsers[0].zIndex'));
    const note = await waitFor(() => rectOf(driver, `[data-studio-note-id="${noteId}"]`), 'the note');
    const inNote = [origin.x + note.x + note.w / 2, origin.y + note.y + note.h / 2];
    await waitFor(async () => !near(await colourAt(...inNote), green), 'the note seen over the page');

    // Moved off the node, the note no longer hides the page.
    await act(driver, 'updateStudioNote', noteId, { x: 300 + node.w + 200 });
    await waitForColour(...inNode, green, 'the page back');
  } finally {
    await stop();
    server.close();
  }
});
