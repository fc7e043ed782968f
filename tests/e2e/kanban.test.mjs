// The task board in the real window on real folders: cards added, edited, moved by the real
// pointer and the keyboard, deleted; outside edits; a file it cannot read; failed writes; the
// last changes at a reload and at the window's end; the skill export.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { invoke, launch, waitFor, storeAction } from './app.mjs';
import { pointer } from './xtest.mjs';

const hooks = (driver) => waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');

const act = storeAction;

// A grid holding one board cell on `folder`.
async function openBoard(driver, folder) {
  await act(driver, 'app', 'dismissWelcome');
  await act(driver, 'app', 'setCellsFromInventory', { kanban: 1 });
  await act(driver, 'app', 'setWorkingDirectory', folder);
  assert.equal(await act(driver, 'app', 'launch'), null);
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-kanban-cell]")'), 'the board cell');
}

const onDisk = (folder) => {
  try {
    return JSON.parse(readFileSync(join(folder, 'kanban.json'), 'utf8'));
  } catch {
    return null;
  }
};
const ids = (doc, status) => (doc?.cards ?? []).filter((c) => c.status === status).map((c) => c.id);
const tileIds = (driver, column) =>
  driver.executeScript('return [...document.querySelectorAll(`[data-kanban-list="${arguments[0]}"] .kanban-card`)].map((e) => e.dataset.cardId)', column);
const element = (driver, css, what) => waitFor(async () => (await driver.findElements(By.css(css)))[0], what ?? css);

test('cards added, edited, moved and deleted reach kanban.json; outside edits reach the board; an unreadable file is left alone', async () => {
  const app = await launch();
  const { driver, home } = app;
  const mouse = pointer();
  try {
    await hooks(driver);
    const folder = join(home, 'project');
    mkdirSync(folder);
    writeFileSync(join(folder, 'kanban.json'), JSON.stringify({ version: 1, cards: [{ id: 'aaa111', title: 'First', status: 'backlog' }, { id: 'bbb222', title: 'Other', status: 'in-progress' }] }));
    await openBoard(driver, folder);
    await element(driver, '[data-card-id="aaa111"]', 'the card from the file');

    // Add to Review through the panel.
    await (await element(driver, '[data-kanban-add="review"]')).click();
    const title = await element(driver, '[data-kanban-modal] textarea', 'the title field');
    await title.sendKeys('Second', Key.ENTER);
    await waitFor(() => ids(onDisk(folder), 'review').length === 1, 'the new card on disk');
    const second = ids(onDisk(folder), 'review')[0];
    assert.match(second, /^[a-z0-9]{6}$/);
    assert.deepEqual(Object.keys(onDisk(folder).cards[2]), ['id', 'title', 'status']);

    // Edit the first card: the caret stands at the end of the title.
    await (await element(driver, '[data-card-id="aaa111"]')).click();
    await (await element(driver, '[data-kanban-edit]')).click();
    await driver.switchTo().activeElement().sendKeys(' edited', Key.chord(Key.CONTROL, Key.ENTER));
    await waitFor(() => onDisk(folder)?.cards[0].title === 'First edited', 'the edit on disk');
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-kanban-modal]")'), 'the panel closed');

    // Ctrl+Right moves it into In Progress at the same position, before "Other".
    await (await element(driver, '[data-card-id="aaa111"]')).sendKeys(Key.chord(Key.CONTROL, Key.ARROW_RIGHT));
    await waitFor(() => JSON.stringify(ids(onDisk(folder), 'in-progress')) === JSON.stringify(['aaa111', 'bbb222']), 'the keyboard move on disk');
    assert.equal(await driver.executeScript('return document.activeElement?.dataset.cardId'), 'aaa111');

    // The real pointer drags the Review card below "Other".
    const view = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const box = (css) => driver.executeScript('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2, h: r.height };', css);
    const from = await box(`[data-card-id="${second}"]`);
    const to = await box('[data-card-id="bbb222"]');
    await mouse.press(view.x + from.x, view.y + from.y);
    await mouse.move(view.x + from.x + 6, view.y + from.y);
    await mouse.move(view.x + to.x, view.y + to.y + to.h / 2 - 2);
    await mouse.move(view.x + to.x + 1, view.y + to.y + to.h / 2 - 1);
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-kanban-preview]")'), 'the floating card');
    await mouse.release();
    await waitFor(() => JSON.stringify(ids(onDisk(folder), 'in-progress')) === JSON.stringify(['aaa111', 'bbb222', second]), 'the drop on disk');
    assert.equal(await driver.executeScript('return !!document.querySelector("[data-kanban-modal]")'), false, 'the release opens nothing');

    // Delete from the panel, without a question.
    await (await element(driver, '[data-card-id="bbb222"]')).click();
    await (await element(driver, '[data-kanban-delete]')).click();
    await waitFor(() => onDisk(folder)?.cards.length === 2, 'the deletion on disk');

    // An outside edit shows on the board.
    writeFileSync(join(folder, 'kanban.json'), JSON.stringify({ version: 1, cards: [{ id: 'zzz999', title: 'From an agent', status: 'done' }] }, null, 2));
    await waitFor(async () => JSON.stringify(await tileIds(driver, 'done')) === JSON.stringify(['zzz999']), 'the outside card on the board');

    // Half a file: the board turns read-only and the file is not written over.
    const half = '{"version": 1, "cards": [{"id": "zzz999", "ti';
    writeFileSync(join(folder, 'kanban.json'), half);
    await element(driver, '[data-kanban-readonly]', 'the read-only badge');
    assert.equal(await driver.executeScript('return !!document.querySelector("[data-kanban-add]")'), false);
    await (await element(driver, '[data-card-id="zzz999"]')).sendKeys(Key.chord(Key.CONTROL, Key.ARROW_LEFT));
    await driver.executeScript('window.dispatchEvent(new Event("focus"))');
    assert.equal(readFileSync(join(folder, 'kanban.json'), 'utf8'), half);
    // Whole again: the board takes it and works again.
    writeFileSync(join(folder, 'kanban.json'), JSON.stringify({ version: 1, cards: [{ id: 'zzz999', title: 'Whole', status: 'done' }] }));
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-kanban-readonly]") && !!document.querySelector("[data-kanban-add]")'), 'the board writable again');
  } finally {
    await mouse.close();
    await app.stop();
  }
});

test('the keyboard path of the card panel keeps the description; a quick drag moves the card and selects no text', async () => {
  const app = await launch();
  const { driver, home } = app;
  const mouse = pointer();
  try {
    await hooks(driver);
    const folder = join(home, 'project');
    mkdirSync(folder);
    writeFileSync(join(folder, 'kanban.json'), JSON.stringify({ version: 1, cards: [{ id: 'aaa111', title: 'First', status: 'backlog' }] }));
    await openBoard(driver, folder);
    await element(driver, '[data-card-id="aaa111"]', 'the card from the file');

    // Name, Tab, a description with spaces and a new line, Shift+Tab back and on again, Tab to
    // Cancel, Tab to Add, Enter.
    await (await element(driver, '[data-kanban-add="review"]')).click();
    await element(driver, '[data-kanban-modal] textarea', 'the title field');
    const typed = (keys) => driver.switchTo().activeElement().then((el) => el.sendKeys(...keys));
    const focused = () => driver.executeScript('const a = document.activeElement; return a.dataset.kanbanPrimary !== undefined ? "primary" : a.dataset.kanbanCancel !== undefined ? "cancel" : a.placeholder ?? a.tagName');
    await typed(['Write the docs']);
    await typed([Key.TAB]);
    assert.equal(await focused(), 'Description');
    await typed(['Cover the setup and ', Key.ENTER, 'the first run']);
    await typed([Key.chord(Key.SHIFT, Key.TAB)]);
    assert.equal(await focused(), 'Task name');
    await typed([Key.TAB, Key.TAB]);
    assert.equal(await focused(), 'cancel');
    await typed([Key.TAB]);
    assert.equal(await focused(), 'primary');
    await typed([Key.ENTER]);
    await waitFor(() => ids(onDisk(folder), 'review').length === 1, 'the new card on disk');
    const added = onDisk(folder).cards.find((c) => c.status === 'review');
    assert.equal(added.title, 'Write the docs');
    assert.equal(added.description, 'Cover the setup and \nthe first run');
    assert.equal(await driver.executeScript('return !!document.querySelector("[data-kanban-modal]")'), false);

    // Editing from the keyboard: Ctrl+Enter in the description saves both fields.
    await (await element(driver, `[data-card-id="${added.id}"]`)).sendKeys(Key.ENTER);
    await (await element(driver, '[data-kanban-edit]')).click();
    await typed([' now', Key.TAB, ' today', Key.chord(Key.CONTROL, Key.ENTER)]);
    await waitFor(() => onDisk(folder)?.cards.find((c) => c.id === added.id)?.description.includes(' today'), 'the edit on disk');
    assert.equal(onDisk(folder).cards.find((c) => c.id === added.id).title, 'Write the docs now');
    await typed([Key.ESCAPE]);
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-kanban-modal]")'), 'the panel closed');

    // A quick drag with the real pointer: press, one long move, release.
    const view = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const box = (css) => driver.executeScript('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };', css);
    const from = await box('[data-card-id="aaa111"]');
    const to = await box('[data-kanban-list="done"]');
    await mouse.press(view.x + from.x, view.y + from.y);
    await mouse.move(view.x + to.x, view.y + to.y);
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-kanban-preview]")'), 'the floating card');
    assert.equal(await driver.executeScript('return String(window.getSelection())'), '', 'no text selected while dragging');
    await mouse.release();
    await waitFor(() => JSON.stringify(ids(onDisk(folder), 'done')) === JSON.stringify(['aaa111']), 'the drop on disk');
    assert.equal(await driver.executeScript('return String(window.getSelection())'), '');
  } finally {
    await mouse.close();
    await app.stop();
  }
});

test('a folder written with ".." shows "Not saving"; the last change is written at a reload and at the window\'s end', async () => {
  const app = await launch();
  const { driver, home } = app;
  let stopped = false;
  try {
    await hooks(driver);
    mkdirSync(join(home, 'a'));
    mkdirSync(join(home, 'project'));
    // Written by hand: path.join would take the ".." out.
    await openBoard(driver, `${home}/a/../project`);
    await (await element(driver, '[data-kanban-add-task="backlog"]')).click();
    await (await element(driver, '[data-kanban-modal] textarea')).sendKeys('Refused', Key.ENTER);
    const badge = await element(driver, '[data-kanban-save-failed]', 'the "Not saving" badge');
    assert.equal(await badge.getText(), 'Not saving');
    assert.match(await badge.getAttribute('title'), /^Board changes are not reaching disk: .*\.\./);
    assert.equal(existsSync(join(home, 'project', 'kanban.json')), false);

    // A reload right after a change still writes it.
    const folder = join(home, 'project');
    await act(driver, 'app', 'setWorkingDirectory', folder);
    await element(driver, '[data-kanban-add-task="backlog"]', 'the board of the plain folder');
    await driver.executeScript('window.__quorvaleTest.kanban.getState().addCard(arguments[0], "backlog", { title: "before reload" }); location.reload();', folder);
    await waitFor(() => onDisk(folder)?.cards.some((c) => c.title === 'before reload'), 'the change written at the reload');

    // So does closing the window right after one.
    await hooks(driver);
    await driver.executeScript(`
      window.__quorvaleTest.settings.getState().setConfirmBeforeClosingWorkspace(false);
      window.__quorvaleTest.kanban.getState().loadBoard(arguments[0]).then(() => {
        window.__quorvaleTest.kanban.getState().addCard(arguments[0], 'done', { title: 'at the end' });
        window.__QUORVALE_INTERNALS__.invoke('plugin:window|close', {});
      });`, folder);
    await waitFor(() => onDisk(folder)?.cards.some((c) => c.title === 'at the end' && c.status === 'done'), 'the change written at the close');
    await app.stop();
    stopped = true;
  } finally {
    if (!stopped) await app.stop();
  }
});

test('the settings section exports the skill into Downloads', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    await (await element(driver, '[data-action="settings"]', 'the settings button')).click();
    await element(driver, '[data-settings-page]', 'the settings page');
    for (const item of await driver.findElements(By.css('[data-nav-item]'))) if ((await item.getText()) === 'Kanban') await item.click();
    const claude = await element(driver, '[data-kanban-export="Claude"]', 'the Claude button');
    assert.equal(await claude.getAttribute('title'), 'claude/skills/kanban/SKILL.md');
    await claude.click();
    const target = join(home, 'Downloads', 'claude', 'skills', 'kanban', 'SKILL.md');
    await waitFor(() => existsSync(target), 'the exported skill');
    assert.ok(readFileSync(target).equals(readFileSync(resolve('assets/skills/kanban.md'))));
    assert.equal(await (await element(driver, '[data-kanban-skill-saved]')).getText(), 'Saved claude/skills/kanban/SKILL.md to Downloads');
  } finally {
    await app.stop();
  }
});
