import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, invoke, makeHome, waitFor, waitForPage, windowSettled } from './app.mjs';

test('main window opens maximised without a caption and restores to 1400 x 900', async () => {
  const { driver, stop } = await launch();
  try {
    await windowSettled(driver, true);
    const rect = await driver.manage().window().getRect();
    assert.ok(rect.width >= 1900, `maximised width, got ${rect.width}`);
    await invoke(driver, 'plugin:window|toggle_maximize');
    await windowSettled(driver, false);
    const inner = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(inner, [1400, 900]);
  } finally {
    await stop();
  }
});

test('the start page applies the stored theme before the app runs, and ignores damaged settings', async () => {
  const { driver, stop } = await launch();
  try {
    await driver.executeScript(`localStorage.setItem('quorvale-settings', JSON.stringify({state:{themeName:'nord'},version:0}))`);
    await driver.navigate().refresh();
    await waitForPage(driver);
    assert.equal(await driver.executeScript('return document.documentElement.getAttribute("data-theme")'), 'nord');
    // The page records the running version in its settings once it has asked the host; damaged
    // before that, they would be written over again.
    await waitFor(
      () => driver.executeScript(`return !!JSON.parse(localStorage.getItem('quorvale-settings')).state.lastSeenVersion`),
      'the running version recorded in the settings',
    );
    await driver.executeScript(`localStorage.setItem('quorvale-settings', '{not json')`);
    await driver.navigate().refresh();
    await waitForPage(driver);
    // Nothing stored that parses: the application comes up in its default theme.
    assert.equal(await driver.executeScript('return document.documentElement.getAttribute("data-theme")'), 'quorvale');
    assert.ok(await driver.executeScript('return document.getElementById("root").childElementCount > 0'));
  } finally {
    await stop();
  }
});

test('local storage survives a restart', async () => {
  const home = makeHome();
  let app = await launch({ home });
  await app.driver.executeScript(`localStorage.setItem('quorvale-probe', 'kept')`);
  await app.stop({ keepHome: true });
  app = await launch({ home });
  try {
    assert.equal(await app.driver.executeScript(`return localStorage.getItem('quorvale-probe')`), 'kept');
  } finally {
    await app.stop();
  }
});

test('the bridge answers the version and refuses unknown commands', async () => {
  const { driver, stop } = await launch();
  try {
    assert.deepEqual(await invoke(driver, 'get_app_version'), { ok: '2.7.0' });
    assert.deepEqual(await invoke(driver, 'get_app_versionx'), { err: 'Command get_app_versionx not found' });
  } finally {
    await stop();
  }
});
