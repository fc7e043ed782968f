import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, makeHome, waitFor } from './app.mjs';
import { chooseFolder } from './chooser.mjs';

const state = (driver, expr) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);
const present = async (driver, css) => (await driver.findElements({ css })).length > 0;

test('a studio opened from the title bar is set up on a folder; the studio settings change its background', async () => {
  const home = makeHome();
  const project = join(home, 'code', 'shop');
  mkdirSync(project, { recursive: true });
  const { driver, stop } = await launch({ home });
  try {
    await waitFor(() => present(driver, '[data-action="studio"]'), 'the title bar');
    await (await driver.findElement({ css: '[data-action="studio"]' })).click();
    await waitFor(() => present(driver, '[data-studio-setup]'), 'the studio setup screen');
    assert.equal(await state(driver, 's.view'), 'studio');
    assert.match(await state(driver, 's.activeWorkspaceId'), /^ws-studio-\d+$/);
    assert.equal((await (await driver.findElement({ css: '[data-studio-launch]' })).getText()).trim(), 'Select a directory');

    await chooseFolder(driver, 'code/shop', '\u2026/code/shop');
    const launchButton = await driver.findElement({ css: '[data-studio-launch]' });
    assert.equal((await launchButton.getText()).trim(), 'Launch Studio');
    await launchButton.click();

    await waitFor(() => present(driver, '[data-studio-canvas]'), 'the canvas in place of the setup screen');
    assert.equal(await state(driver, 's.studioWorkingDirectory'), project);
    assert.equal(await state(driver, 's.workspaces.find((w) => w.id === s.activeWorkspaceId).name'), 'shop');

    await driver.executeScript(`window.__quorvaleTest.app.getState().openSettings('studio')`);
    await waitFor(() => present(driver, '[data-studio-background]'), 'the studio settings section');
    await (await driver.findElement({ css: '[data-studio-background] option[value="dots"]' })).click();
    await waitFor(
      () => driver.executeScript(`return window.__quorvaleTest.settings.getState().studioCanvasBackground === 'dots'`),
      'the stored background pattern',
    );
  } finally {
    await stop();
  }
});
