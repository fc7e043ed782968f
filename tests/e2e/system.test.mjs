// The system services in the real window: the status bar's meters fed by the system monitor,
// and the foreground test answered for the window that asks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { launch, invoke, waitFor, waitForPage } from './app.mjs';

const ask = async (driver, cmd, args) => (await invoke(driver, cmd, args)).ok;

test('the status bar meters follow the system monitor', async () => {
  const { driver, stop } = await launch();
  try {
    await waitFor(() => driver.findElements(By.css('[data-statusbar]')).then((e) => e.length > 0), 'the status bar');
    const value = (label) =>
      driver.executeScript(`return document.querySelector('[data-meter="${label}"] [data-meter-value]')?.textContent ?? null`);
    // Memory in use is never 0 % on a running machine: the figure has arrived.
    await waitFor(async () => /^[1-9]\d*%$/.test((await value('RAM')) ?? ''), 'a memory reading');
    assert.match(await value('CPU'), /^\d+%$/);
    // Both meters off: the meters go, and so does the monitor's traffic.
    await driver.executeScript(`window.__quorvaleTest.settings.setState({ showCpuMeter: false, showRamMeter: false })`);
    await waitFor(async () => (await value('RAM')) === null && (await value('CPU')) === null, 'the meters gone');
    await driver.executeScript(`window.__quorvaleTest.settings.setState({ showCpuMeter: true })`);
    await waitFor(async () => (await value('CPU')) !== null, 'the CPU meter back');
    assert.equal(await value('RAM'), null);
  } finally {
    await stop();
  }
});

test('is_app_foreground answers for the calling window', async () => {
  const { driver, stop } = await launch();
  try {
    await waitFor(() => ask(driver, 'is_app_foreground'), 'the main window in front');
    const main = await driver.getWindowHandle();
    const before = await driver.getAllWindowHandles();
    const label = `quorvale-${Date.now()}`;
    assert.deepEqual(
      await invoke(driver, 'plugin:webview|create_webview_window', { label, url: '/', title: '', width: 600, height: 400, center: true, decorations: false }),
      { ok: null },
    );
    const other = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.includes(h)), 'the new window');
    await driver.switchTo().window(other);
    await waitForPage(driver);
    await ask(driver, 'plugin:window|set_focus');
    await waitFor(() => ask(driver, 'is_app_foreground'), 'the new window in front');
    await driver.switchTo().window(main);
    assert.equal(await ask(driver, 'is_app_foreground'), false);
    await ask(driver, 'plugin:window|set_focus');
    await waitFor(() => ask(driver, 'is_app_foreground'), 'the main window in front again');
    await driver.switchTo().window(other);
    assert.equal(await ask(driver, 'is_app_foreground'), false);
  } finally {
    await stop();
  }
});
