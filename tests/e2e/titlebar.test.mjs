// The window's own title bar in the real window: moving and maximising the window by its
// caption, and the window buttons.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { launch, invoke, waitFor } from './app.mjs';
import { clickWithPointer, pointer } from './xtest.mjs';

const ask = async (driver, cmd, args) => (await invoke(driver, cmd, args)).ok;
// The window manager resizes the window a moment after its state changes; what is measured on
// the page is measured once the page is laid out for the window's new size.
const laidOut = (driver, maximised) =>
  waitFor(async () => {
    const size = await ask(driver, 'plugin:window|inner_size');
    return driver.executeScript(
      'return (arguments[2] ? arguments[0] >= screen.availWidth : arguments[0] < screen.availWidth) && window.innerWidth === arguments[0] && window.innerHeight === arguments[1]',
      size.width,
      size.height,
      maximised,
    );
  }, `the page laid out for the ${maximised ? 'maximised' : 'restored'} window`);
const bar = (driver) => waitFor(() => driver.findElements(By.css('[data-titlebar]')).then((e) => e[0]), 'the title bar');

test('a press on the bare caption moves the window, a double click maximises it; the buttons maximise, minimise and close it', async () => {
  const { driver, stop } = await launch();
  const mouse = pointer();
  try {
    await bar(driver);
    assert.equal(await ask(driver, 'plugin:window|is_maximized'), true);
    await driver.findElement(By.css('[aria-label="Maximize"]')).click();
    await waitFor(async () => (await ask(driver, 'plugin:window|is_maximized')) === false, 'the window restored');
    // The caption is measured only once the page is laid out for the restored size.
    await laidOut(driver, false);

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
    assert.deepEqual(await ask(driver, 'plugin:window|outer_position'), placed);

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
    await doubleClick();
    await waitFor(() => ask(driver, 'plugin:window|is_maximized'), 'the window maximised by a double click');
    await doubleClick();
    await waitFor(async () => (await ask(driver, 'plugin:window|is_maximized')) === false, 'the window restored by a double click');

    await driver.findElement(By.css('[aria-label="Maximize"]')).click();
    await waitFor(() => ask(driver, 'plugin:window|is_maximized'), 'the window maximised');
    await laidOut(driver, true);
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
