import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, launch, makeHome, waitFor } from './app.mjs';
import { pointer, xtest } from './xtest.mjs';

const FAKE_AGENT = `#!/bin/sh
printf 'FAKE-AGENT %s\\n' "$(basename "$0")"
exec sleep 600
`;

const state = (driver, expr) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);
const find = (driver, css) => driver.findElement({ css });
const count = async (driver, css) => (await driver.findElements({ css })).length;

test('a group, a note and a task list on the canvas keep their state across a tab switch', async () => {
  const home = makeHome();
  const project = join(home, 'proj');
  const bin = join(home, 'fake-bin');
  mkdirSync(project, { recursive: true });
  mkdirSync(bin);
  for (const name of ['claude', 'codex']) writeFileSync(join(bin, name), FAKE_AGENT, { mode: 0o755 });
  writeFileSync(join(home, '.profile'), `PATH="${bin}:$PATH"\nexport PATH\n`);

  const { driver, stop } = await launch({ home, env: { PATH: `${bin}:${process.env.PATH}` } });
  const mouse = pointer();
  try {
    await driver.executeScript(`window.__quorvaleTest.app.getState().openStudio(); window.__quorvaleTest.app.getState().setStudioWorkingDirectory(arguments[0]);`, project);
    await waitFor(async () => (await count(driver, '[data-canvas-empty]')) > 0, 'the empty canvas');
    const origin = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const rightClick = async (x, y) => {
      await mouse.press(origin.x + x, origin.y + y, 3);
      await mouse.release(3);
      await waitFor(async () => (await count(driver, '[data-canvas-menu]')) > 0, 'the menu');
    };

    // Near the window's bottom the menu and its "pick type" list stay inside the window, and
    // every group size shows its icon and label.
    const [, innerHeight] = await driver.executeScript('return [innerWidth, innerHeight]');
    await rightClick(100, innerHeight - 30);
    await (await find(driver, '[data-menu-item="group"]')).click();
    await (await find(driver, '[data-group-size="8"]')).click();
    const within = () =>
      driver.executeScript(`return [...document.querySelectorAll('[data-canvas-menu] > div')].map((e) => { const r = e.getBoundingClientRect(); return [r.top, r.bottom]; })`);
    await waitFor(async () => (await within()).length === 2, 'the menu and its flyout');
    for (const [top, bottom] of await within()) assert.ok(top >= 0 && bottom <= innerHeight, `a list from ${top} to ${bottom} in a window ${innerHeight} high`);
    const cells = await driver.executeScript(`return [...document.querySelectorAll('[data-group-size]')].map((b) => [b.querySelectorAll('[data-group-size-icon] > span').length, b.querySelector('[data-group-size-icon] > span').getBoundingClientRect().width, b.innerText.trim()])`);
    assert.deepEqual(cells.map(([n, , label]) => [n, label]), [1, 2, 3, 4, 6, 8].map((n) => [n, String(n)]));
    assert.ok(cells.every(([, width]) => width >= 4), 'every size draws its cells');
    await (await find(driver, '[data-menu-item="note"]')).click();
    await waitFor(() => state(driver, 's.studioNotes.length === 1'), 'the note from the menu');
    await driver.executeScript('const s = window.__quorvaleTest.app.getState(); s.removeStudioNote(s.studioNotes[0].id)');

    // A group of three claude agents from the menu.
    await rightClick(100, 100);
    await (await find(driver, '[data-menu-item="group"]')).click();
    await (await find(driver, '[data-group-size="3"]')).click();
    await (await find(driver, '[data-menu-preset="claude"]')).click();
    await waitFor(() => state(driver, 's.studioGroups.length === 1 && s.studioGroups[0].cells.length === 3'), 'the group of three');
    const groupId = await state(driver, 's.studioGroups[0].id');
    const group = `[data-studio-group-id="${groupId}"]`;
    assert.equal(await state(driver, 's.studioGroups[0].name'), 'Group (3)');

    // A fourth from its picker (shown while the group is hovered).
    await driver.actions().move({ origin: await find(driver, `${group} [data-group-header]`) }).perform();
    await (await find(driver, `${group} [data-group-add]`)).click();
    assert.equal(await count(driver, `${group} [data-group-preset="browser"]`), 0);
    await (await find(driver, `${group} [data-group-preset="codex"]`)).click();
    await waitFor(() => state(driver, 's.studioGroups[0].gridSize === 4'), 'the fourth cell');

    // Close cell 1; its session goes.
    const closed = await state(driver, 's.studioGroups[0].cells[1].sessionId');
    await driver.actions().move({ origin: await find(driver, `${group} [data-group-cell="1"]`) }).perform();
    await (await find(driver, `${group} [data-group-cell="1"] [data-close]`)).click();
    await waitFor(() => state(driver, 's.studioGroups[0].gridSize === 3'), 'three cells again');
    await waitFor(() => driver.executeScript('return !window.__quorvaleTest.liveSessions().includes(arguments[0])', closed), 'the closed cell’s session gone');

    // A note, recoloured and typed into.
    await rightClick(1300, 100);
    await (await find(driver, '[data-menu-item="note"]')).click();
    await waitFor(async () => (await count(driver, '[data-note-color]')) === 1, 'the note');
    await (await find(driver, '[data-note-color]')).click();
    await (await find(driver, '[data-note-swatch="#ff79c6"]')).click();
    await (await find(driver, '[data-note-text]')).sendKeys('remember the milk');
    await waitFor(() => state(driver, `s.studioNotes[0].color === '#ff79c6' && s.studioNotes[0].text === 'remember the milk'`), 'the note stored');

    // A task list: two items, one checked, the other removed with Backspace.
    await rightClick(1300, 500);
    await (await find(driver, '[data-menu-item="tasks"]')).click();
    await waitFor(async () => (await count(driver, '[data-task-text]')) === 1, 'the task list');
    const first = await find(driver, '[data-task-text]');
    await first.sendKeys('one', '\uE007');
    await waitFor(async () => (await count(driver, '[data-task-text]')) === 2, 'a second item');
    await driver.switchTo().activeElement().sendKeys('two');
    await (await find(driver, '[data-task-item] [data-task-check]')).click();
    await waitFor(async () => (await (await find(driver, '[data-task-count]')).getText()) === '1 / 2', 'one of two done');
    const second = (await driver.findElements({ css: '[data-task-text]' }))[1];
    await second.sendKeys('\uE003', '\uE003', '\uE003', '\uE003');
    await waitFor(async () => (await count(driver, '[data-task-text]')) === 1, 'the emptied item removed');
    assert.equal(await (await find(driver, '[data-task-count]')).getText(), '1 / 1');

    // Everything is there again after a switch to another tab and back.
    const studioId = await state(driver, 's.activeWorkspaceId');
    await driver.executeScript('window.__quorvaleTest.app.getState().addWorkspace()');
    await waitFor(async () => (await count(driver, '[data-studio-canvas]')) === 0, 'the other tab');
    await driver.executeScript('window.__quorvaleTest.app.getState().switchWorkspace(arguments[0])', studioId);
    await waitFor(async () => (await count(driver, `${group} [data-group-cell]`)) === 3, 'the group again');
    assert.equal(await (await find(driver, '[data-note-text]')).getAttribute('value'), 'remember the milk');
    assert.equal(await (await find(driver, '[data-task-count]')).getText(), '1 / 1');
  } finally {
    await mouse.close();
    await stop();
  }
});

test('an instant right-click on the canvas opens the menu, and a new note takes the keys at once', async () => {
  const home = makeHome();
  const project = join(home, 'proj');
  mkdirSync(project, { recursive: true });
  const { driver, stop } = await launch({ home });
  const mouse = pointer();
  try {
    await driver.executeScript(`window.__quorvaleTest.app.getState().openStudio(); window.__quorvaleTest.app.getState().setStudioWorkingDirectory(arguments[0]);`, project);
    await waitFor(async () => (await count(driver, '[data-canvas-empty]')) > 0, 'the empty canvas');
    const origin = (await invoke(driver, 'plugin:window|inner_position')).ok;
    // Press and release reach the window together.
    await mouse.click(origin.x + 400, origin.y + 300, 3);
    await waitFor(async () => (await count(driver, '[data-canvas-menu]')) > 0, 'the menu after an instant right-click');

    const item = await driver.executeScript(`const r = document.querySelector('[data-menu-item="note"]').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    await mouse.press(origin.x + item.x, origin.y + item.y);
    await mouse.release();
    await waitFor(() => state(driver, 's.studioNotes.length === 1'), 'the note');
    await waitFor(() => driver.executeScript('return !!document.activeElement?.matches("[data-note-text]")'), 'the note focused');
    await xtest('key', 'h', 'i');
    await waitFor(() => state(driver, `s.studioNotes[0].text === 'hi'`), 'the keys in the note');
  } finally {
    await mouse.close();
    await stop();
  }
});
