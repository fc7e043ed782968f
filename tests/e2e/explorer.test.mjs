// The explorer on real folders in the real window: the store fed by real change events, the
// sidebar with its inline edits, menus and resize handle, and row drags into a real shell.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { invoke, launch, waitFor, storeAction } from './app.mjs';
import { pointer, xtest } from './xtest.mjs';

const hooks = (driver) => waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');

const act = storeAction;

const explorer = (driver, wsId, expr) =>
  driver.executeScript(`const r = window.__quorvaleTest.explorer.getState().byWorkspace[arguments[0]]; return r ? (${expr}) : undefined;`, wsId);
const names = (driver, wsId) => explorer(driver, wsId, 'r.tree ? r.tree.children.map((c) => c.name).sort() : null');
const tab = (driver, wsId, rel) => explorer(driver, wsId, `r.openFiles.find((f) => f.rel === ${JSON.stringify(rel)}) ?? null`);

// Clicks a row of the sidebar once it is drawn (the listing arrives after the grid opens).
async function clickRow(driver, rel) {
  const click = 'const r = document.querySelector(`[data-explorer-row="${arguments[0]}"]`); r?.click(); return !!r;';
  await waitFor(() => driver.executeScript(click, rel), `the row ${rel}`);
}

// A grid of `count` shells on `folder`; answers the workspace id.
async function openGrid(driver, folder, count = 1) {
  await act(driver, 'app', 'dismissWelcome');
  await act(driver, 'app', 'setCellsFromInventory', { terminal: count });
  await act(driver, 'app', 'setWorkingDirectory', folder);
  assert.equal(await act(driver, 'app', 'launch'), null);
  await waitFor(() => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return s.view === 'grid' && Object.keys(s.sessions).length === ${count}`), 'the grid');
  return driver.executeScript('return window.__quorvaleTest.app.getState().activeWorkspaceId');
}

// A grid on a new folder holding one file, shown in the Files cell with the caret at `caret`
// in its focused editor; answers the workspace id, the file's path and the editor's text element.
async function openEditor(driver, home, name, text, caret) {
  const folder = join(home, 'project');
  mkdirSync(folder);
  const file = join(folder, name);
  writeFileSync(file, text);
  const wsId = await openGrid(driver, folder);
  await clickRow(driver, name);
  const area = await waitFor(async () => (await driver.findElements(By.css('[data-code-input]')))[0], 'the editor');
  await area.click();
  await waitFor(() => driver.executeScript('return document.activeElement?.hasAttribute("data-code-input")'), 'the editor focused');
  await driver.executeScript('document.activeElement.qvEditor.view.dispatch({ selection: { anchor: arguments[0] } })', caret);
  return { wsId, folder, file, area };
}

test('the store follows the folder: outside changes, a folder behind a link, reloads and conflicts, the restore record', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const real = join(home, 'real');
    mkdirSync(join(real, 'src'), { recursive: true });
    writeFileSync(join(real, 'clean.txt'), 'one');
    writeFileSync(join(real, 'dirty.txt'), 'two');
    symlinkSync(real, join(home, 'project'));
    // The workspace's folder is the link: batches carry the real folder as their root.
    const wsId = await openGrid(driver, join(home, 'project'));
    await waitFor(async () => (await names(driver, wsId))?.includes('clean.txt'), 'the first listing');

    writeFileSync(join(real, 'touched.txt'), '');
    await waitFor(async () => (await names(driver, wsId)).includes('touched.txt'), 'the outside file in the tree', 5000);

    await act(driver, 'explorer', 'openFile', wsId, 'clean.txt');
    await act(driver, 'explorer', 'openFile', wsId, 'dirty.txt');
    await act(driver, 'explorer', 'setContent', wsId, 'dirty.txt', 'two, edited');
    writeFileSync(join(real, 'clean.txt'), 'one, from outside');
    writeFileSync(join(real, 'dirty.txt'), 'two, from outside');
    await waitFor(async () => (await tab(driver, wsId, 'clean.txt'))?.content === 'one, from outside', 'the clean tab reloaded');
    await waitFor(async () => (await tab(driver, wsId, 'dirty.txt'))?.conflict === true, 'the dirty tab in conflict');
    assert.equal((await tab(driver, wsId, 'dirty.txt')).content, 'two, edited');

    // Only pinned workspaces are written to the restore record.
    await act(driver, 'app', 'pinWorkspace', wsId);
    await act(driver, 'explorer', 'toggleDir', wsId, 'src');
    await act(driver, 'app', 'addWorkspace');
    await waitFor(async () => {
      const doc = JSON.parse((await driver.executeScript('return localStorage.getItem("quorvale-explorer")')) ?? 'null');
      return doc && JSON.stringify(Object.keys(doc.state.restore)) === JSON.stringify([wsId]) && doc.state.restore[wsId].expanded.includes('src');
    }, 'the restore record of the pinned workspace');
  } finally {
    await app.stop();
  }
});

test('the sidebar: Ctrl+B, inline create and rename, duplicate, delete through the confirmation, resizing', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const folder = join(home, 'project');
    mkdirSync(folder);
    writeFileSync(join(folder, 'a.txt'), 'a');
    const wsId = await openGrid(driver, folder);
    await act(driver, 'explorer', 'setSidebarOpen', wsId, false);
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-explorer-sidebar]")'), 'the sidebar closed');
    await driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, 'b'));
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-explorer-row=\\"a.txt\\"]")'), 'the sidebar with its row');

    const typeName = async (name) => {
      const input = await waitFor(async () => (await driver.findElements(By.css('[data-explorer-input]')))[0], 'the name input');
      await input.sendKeys(name, Key.ENTER);
      await waitFor(async () => (await driver.findElements(By.css('[data-explorer-input]'))).length === 0, 'the edit closed');
    };
    await driver.findElement(By.css('[data-explorer-sidebar] button[aria-label="New File"]')).click();
    await typeName('new.md');
    assert.ok(existsSync(join(folder, 'new.md')));
    await driver.findElement(By.css('[data-explorer-sidebar] button[aria-label="New Folder"]')).click();
    await typeName('docs');
    assert.ok(existsSync(join(folder, 'docs')));

    const menu = async (rel, label) => {
      const row = await waitFor(async () => (await driver.findElements(By.css(`[data-explorer-row="${rel}"]`)))[0], `the row ${rel}`);
      await driver.actions({ async: true }).contextClick(row).perform();
      await (await waitFor(async () => (await driver.findElements(By.css(`[data-menu-item="${label}"]`)))[0], `the entry ${label}`)).click();
    };
    // A name already taken is refused in place; another one is sent.
    await menu('a.txt', 'Rename');
    const input = await waitFor(async () => (await driver.findElements(By.css('[data-explorer-input]')))[0], 'the rename input');
    // The whole name is selected when the input opens: typing replaces it.
    await input.sendKeys('NEW.md');
    assert.equal(await input.getAttribute('title'), 'A file or folder with that name already exists');
    await driver.executeScript('arguments[0].select()', input);
    await input.sendKeys('b.txt', Key.ENTER);
    await waitFor(() => existsSync(join(folder, 'b.txt')) && !existsSync(join(folder, 'a.txt')), 'the rename on disk');

    await menu('b.txt', 'Duplicate');
    await waitFor(async () => (await names(driver, wsId)).length === 4, 'the copy listed');
    await menu('docs', 'Delete');
    await (await waitFor(async () => (await driver.findElements(By.css('[data-confirm-ok]')))[0], 'the confirmation')).click();
    await waitFor(() => !existsSync(join(folder, 'docs')), 'the folder deleted');

    // Resizing: released below 100 px closes the sidebar and stores the least width.
    const handle = await driver.findElement(By.css('[data-explorer-resize-handle]'));
    const box = await driver.executeScript('const r = document.querySelector("[data-explorer-wrapper]").getBoundingClientRect(); return { left: r.left };');
    // Pressed above the edge tab, which sits over the handle's middle.
    await driver.actions({ async: true }).move({ origin: handle, y: -120 }).press().move({ x: Math.round(box.left + 60), y: 300 }).release().perform();
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-explorer-sidebar]")'), 'the sidebar collapsed');
    assert.equal(await driver.executeScript('return window.__quorvaleTest.settings.getState().explorerWidth'), 160);
    await driver.findElement(By.css('[data-explorer-edge-tab="closed"]')).click();
    const shown = await waitFor(() => driver.executeScript('const e = document.querySelector("[data-explorer-sidebar]"); return e && e.getBoundingClientRect().width;'), 'the sidebar again');
    assert.equal(Math.round(shown), 160);
    // The double click as page events: whether two X presses make one is the toolkit's timing.
    await driver.executeScript('document.querySelector("[data-explorer-resize-handle]").dispatchEvent(new MouseEvent("dblclick", { bubbles: true }))');
    await waitFor(() => driver.executeScript('return window.__quorvaleTest.settings.getState().explorerWidth === 240'), 'the default width');

    // 45 % of the window at most.
    await driver.executeScript('window.__quorvaleTest.settings.getState().setExplorerWidth(560)');
    await driver.manage().window().setRect({ width: 1000, height: 800 });
    await waitFor(async () => {
      const [w, inner] = await driver.executeScript('return [document.querySelector("[data-explorer-sidebar]").getBoundingClientRect().width, window.innerWidth]');
      return inner === 1000 && Math.round(w) === 450;
    }, 'a sidebar of 450 px');
  } finally {
    await app.stop();
  }
});

test('a row dragged with the real pointer types its quoted path into a shell, and nowhere else', async () => {
  const app = await launch();
  const { driver, home } = app;
  const mouse = pointer();
  try {
    await hooks(driver);
    const folder = join(home, 'my project');
    mkdirSync(folder);
    writeFileSync(join(folder, 'notes.txt'), 'n');
    const wsId = await openGrid(driver, folder);
    const sessionId = await driver.executeScript('return window.__quorvaleTest.app.getState().sessions[0]');
    // A Files cell beside the shell.
    await clickRow(driver, 'notes.txt');
    await waitFor(() => driver.executeScript('return window.__quorvaleTest.app.getState().cells.length === 2'), 'the Files cell');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-code-input]")'), 'the editor in the Files cell');
    // The shell echoes what reaches it; the line is left unsubmitted.
    const typed = () => driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0])', sessionId);
    const view = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const centre = (css) =>
      driver.executeScript(`const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, css);
    const dragTo = async (target, { escape = false } = {}) => {
      const from = await centre('[data-explorer-row="notes.txt"]');
      const to = await centre(target);
      await mouse.press(view.x + from.x, view.y + from.y);
      await mouse.move(view.x + from.x + 8, view.y + from.y);
      await waitFor(() => driver.executeScript('return !!window.__quorvaleTest.explorerDrag.getState().drag'), 'the drag');
      await mouse.move(view.x + to.x, view.y + to.y);
      await mouse.move(view.x + to.x + 2, view.y + to.y + 2);
      if (escape) await xtest('key', 'Escape');
      await mouse.release();
      await waitFor(() => driver.executeScript('return !window.__quorvaleTest.explorerDrag.getState().drag'), 'the drag over');
    };

    // Onto the Files cell, and onto the shell with Escape: nothing typed.
    await dragTo('[data-cell-slot="1"]');
    await dragTo('[data-cell-slot="0"]', { escape: true });
    const before = await typed();
    // Onto the shell: highlighted while over it, then the path typed, quoted, without a line end.
    const from = await centre('[data-explorer-row="notes.txt"]');
    const to = await centre('[data-cell-slot="0"]');
    await mouse.press(view.x + from.x, view.y + from.y);
    await mouse.move(view.x + from.x + 8, view.y + from.y);
    await mouse.move(view.x + to.x, view.y + to.y);
    await mouse.move(view.x + to.x + 2, view.y + to.y + 2);
    await waitFor(() => driver.executeScript('return window.__quorvaleTest.explorerDrag.getState().overCellIndex === 0'), 'the shell as the target');
    await mouse.release();
    const path = `'${join(folder, 'notes.txt')}' `;
    await waitFor(async () => (await typed()).slice(before.length).includes(path), 'the path echoed');
    assert.equal(before.includes('notes.txt'), false);
    assert.equal((await typed()).slice(before.length).includes('\n'), false);
    await invoke(driver, 'write_pty', { sessionId, data: '\u0015' });
    assert.ok(wsId);
  } finally {
    await mouse.close();
    await app.stop();
  }
});

test('the Files cell edits a real file: save, conflict kept as mine, deletion recreated, word wrap', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const folder = join(home, 'project');
    mkdirSync(folder);
    const file = join(folder, 'notes.md');
    writeFileSync(file, 'hello');
    const wsId = await openGrid(driver, folder);
    await (await waitFor(async () => (await driver.findElements(By.css('[data-explorer-row="notes.md"]')))[0], 'the row')).click();
    const area = await waitFor(async () => (await driver.findElements(By.css('[data-code-input]')))[0], 'the editor');
    await area.click();
    await area.sendKeys(Key.END, ' world', Key.chord(Key.CONTROL, 's'));
    await waitFor(() => readFileSync(file, 'utf8') === 'hello world', 'the save on disk');

    // Changed outside while dirty: the banner; keeping mine writes the buffer.
    await area.sendKeys(' again');
    await waitFor(async () => (await tab(driver, wsId, 'notes.md'))?.content === 'hello world again', 'the edit in the store');
    writeFileSync(file, 'from outside');
    const keep = await waitFor(async () => (await driver.findElements(By.xpath('//button[text()="Keep my version"]')))[0], 'the conflict banner');
    await keep.click();
    await (await waitFor(async () => (await driver.findElements(By.css('[data-confirm-ok]')))[0], 'the confirmation')).click();
    await waitFor(() => readFileSync(file, 'utf8') === 'hello world again', 'my version on disk');

    // Deleted outside: the deletion banner, and Ctrl+S writes the file again.
    rmSync(file);
    await waitFor(async () => (await driver.findElements(By.css('[data-file-banner]'))).length === 1, 'the deletion banner');
    await area.click();
    await area.sendKeys(Key.chord(Key.CONTROL, 's'));
    await waitFor(() => existsSync(file) && readFileSync(file, 'utf8') === 'hello world again', 'the file recreated');

    // Alt+Z in the editor wraps: the gutter block of a long line grows.
    await area.sendKeys(Key.END, Key.ENTER, 'word '.repeat(200));
    await area.sendKeys(Key.chord(Key.ALT, 'z'));
    await waitFor(() => driver.executeScript('return localStorage.getItem("quorvale-explorer-wrap") === "1"'), 'wrap on');
    await waitFor(
      () => driver.executeScript('const b = [...document.querySelectorAll(".cm-lineNumbers .cm-gutterElement")].find((e) => e.textContent === "2"); return !!b && b.getBoundingClientRect().height > 40;'),
      'a tall gutter block for the wrapped line',
    );
    // With the focus in the terminal, Alt+Z is the terminal's.
    await driver.executeScript('window.__quorvaleTest.app.getState().setFocusCellIndex(0)');
    await waitFor(() => driver.executeScript('return !!document.activeElement?.closest(".xterm")'), 'the terminal focused');
    // Keys are taken in order: once the chord's last key has come up, its Alt+Z was handled.
    await driver.executeScript('window.__keysUp = 0; window.addEventListener("keyup", () => window.__keysUp++, true);');
    await driver.switchTo().activeElement().sendKeys(Key.chord(Key.ALT, 'z'));
    await waitFor(() => driver.executeScript('return window.__keysUp >= 2'), 'the chord released');
    assert.equal(await driver.executeScript('return localStorage.getItem("quorvale-explorer-wrap")'), '1');
  } finally {
    await app.stop();
  }
});

test('the editor undoes and redoes typing, Tab and a paste with the real keys; a save and showing another file keep the history, a reload from disk starts a new one', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const { wsId, file, folder } = await openEditor(driver, home, 'code.js', 'x', 1);
    // A paste of lines, undone and redone as one step.
    assert.deepEqual(await invoke(driver, 'plugin:clipboard-manager|write_text', { text: 'PA\nSTE' }), { ok: null });
    // No editor while the cell changes its file: nothing to read yet.
    const value = () => driver.executeScript('return document.querySelector("[data-code-input]")?.qvEditor?.text ?? null');
    const becomes = (text, what) => waitFor(async () => (await value()) === text, `${what}: ${JSON.stringify(text)}`);

    await xtest('key', 'a', 'Tab', 'ctrl+v');
    await becomes('xa\tPA\nSTE', 'typed, indented and pasted');
    for (const [key, text] of [
      ['ctrl+z', 'xa\t'],
      ['ctrl+y', 'xa\tPA\nSTE'],
      ['ctrl+z', 'xa\t'],
      ['ctrl+z', 'xa'],
      ['ctrl+z', 'x'],
      ['ctrl+z', 'x'],
      ['ctrl+shift+z', 'xa'],
      ['ctrl+y', 'xa\t'],
    ]) {
      await xtest('key', key);
      await becomes(text, key);
    }
    // What is undone reaches the store like typed text; the caret stands after the step made again.
    await waitFor(async () => (await tab(driver, wsId, 'code.js'))?.content === 'xa\t', 'the store following');
    assert.deepEqual(await driver.executeScript('const s = document.activeElement.qvEditor.view.state.selection.main; return [s.from, s.to]'), [3, 3]);

    // A save keeps the history.
    await xtest('key', 'ctrl+s');
    await waitFor(() => readFileSync(file, 'utf8') === 'xa\t', 'the save on disk');
    await waitFor(async () => (await tab(driver, wsId, 'code.js'))?.baseline === 'xa\t', 'the save in the store');
    const first = (await tab(driver, wsId, 'code.js')).diskMtimeMs;
    await xtest('key', 'ctrl+z');
    await becomes('xa', 'undone after the save');
    // The same text saved again: told from the first save by the file's time, so that the write
    // below comes after it and is not saved over.
    await xtest('key', 'ctrl+y', 'ctrl+s');
    await waitFor(async () => {
      const t = await tab(driver, wsId, 'code.js');
      return t?.baseline === 'xa\t' && t.diskMtimeMs !== first;
    }, 'saved again');

    // A file reloaded from disk has nothing to undo. The store tells a change by the file's time,
    // which a write in the same clock tick as the save leaves as it was: written until it differs.
    const saved = (await tab(driver, wsId, 'code.js')).diskMtimeMs;
    await waitFor(() => {
      writeFileSync(file, 'from disk');
      return Math.abs(statSync(file).mtimeMs - saved) >= 1;
    }, 'a write the store can tell from the save');
    await becomes('from disk', 'the reload');
    // Keys are taken in order: once the last one shows, the undos before it have done nothing.
    await xtest('key', 'ctrl+z', 'ctrl+z', 'End', 'b');
    await becomes('from diskb', 'typed after the reload');

    // Another file shown and this one again: its history is still there.
    writeFileSync(join(folder, 'other.txt'), 'other');
    await clickRow(driver, 'other.txt');
    await becomes('other', 'the other file shown');
    await clickRow(driver, 'code.js');
    await becomes('from diskb', 'the file shown again');
    await driver.findElement(By.css('[data-code-input]')).click();
    await xtest('key', 'ctrl+z');
    await becomes('from disk', 'undone after the switch');
  } finally {
    await app.stop();
  }
});

test('in a 10,000-line file with word wrap, real keys type, undo, redo, select all and copy, and save what the disk then holds', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const lines = Array.from({ length: 10_000 }, (_, i) => `const line${i} = "${'wrapped words '.repeat(i % 7 === 0 ? 30 : 2)}"; // ${i}`);
    const text = lines.join('\n');
    const { wsId, file } = await openEditor(driver, home, 'long.ts', text, 0);
    await waitFor(async () => (await tab(driver, wsId, 'long.ts'))?.content.length === text.length, 'the file in the store');
    const value = () => driver.executeScript('return document.querySelector("[data-code-input]")?.qvEditor?.text ?? null');
    const becomes = (want, what) => waitFor(async () => (await value()) === want, what);
    await xtest('key', 'alt+z');
    await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content.cm-lineWrapping")'), 'wrap on');

    // The caret in the middle of the file, scrolled into view.
    const at = text.indexOf('\n', text.length >> 1) + 1;
    await driver.executeScript('document.activeElement.qvEditor.view.dispatch({ selection: { anchor: arguments[0] }, scrollIntoView: true })', at);
    // The editor scrolls inside its cell, however long the file: the caret's line is shown there.
    await waitFor(
      () =>
        driver.executeScript(`const v = document.activeElement.qvEditor.view; const box = v.scrollDOM.getBoundingClientRect();
          const c = v.coordsAtPos(v.state.selection.main.head);
          return v.scrollDOM.scrollTop > 0 && box.bottom <= innerHeight && !!c && c.top >= box.top && c.bottom <= box.bottom`),
      'the caret shown in the cell',
    );
    // One key: on a busy machine the keys of a word may come more than the pause that splits
    // typing into steps apart.
    const typed = text.slice(0, at) + 'q' + text.slice(at);
    await xtest('key', 'q');
    await becomes(typed, 'typed in the middle');
    await xtest('key', 'ctrl+z');
    await becomes(text, 'undone');
    await xtest('key', 'ctrl+y');
    await becomes(typed, 'redone');

    // Select all and copy take the whole text, not only the lines drawn.
    assert.deepEqual(await invoke(driver, 'plugin:clipboard-manager|write_text', { text: 'before' }), { ok: null });
    await xtest('key', 'ctrl+a', 'ctrl+c');
    await waitFor(async () => (await invoke(driver, 'plugin:clipboard-manager|read_text')).ok === typed, 'the whole text copied');

    await xtest('key', 'ctrl+s');
    await waitFor(() => readFileSync(file, 'utf8') === typed, 'the save on disk');
    await waitFor(async () => (await tab(driver, wsId, 'long.ts'))?.baseline === typed, 'saved in the store');
  } finally {
    await app.stop();
  }
});

test("a key typed just before the tab's close button is clicked is asked about, not lost (real keys and pointer)", async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const { wsId, file } = await openEditor(driver, home, 'notes.md', 'hello', 5);
    const origin = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const centre = (css) =>
      driver.executeScript(
        `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
         return r && r.width > 0 ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) } : null;`,
        css,
      );
    const mouse = pointer();
    try {
      // The close button shows while the pointer is over the tab; the keys stay in the editor.
      const tabAt = await centre('[data-file-tab="notes.md"]');
      await mouse.move(origin.x + tabAt.x, origin.y + tabAt.y);
      const close = await waitFor(() => centre('[data-file-tab="notes.md"] [data-file-tab-close]'), 'the close button');
      await mouse.move(origin.x + tabAt.x, origin.y + tabAt.y + 200);
      await waitFor(async () => (await centre('[data-file-tab="notes.md"] [data-file-tab-close]')) === null, 'the close button gone with the pointer');
      // The key, then the pointer's arrival on the button with its press and release, reach the
      // server one after the other, nothing between them: the press finds the button.
      await mouse.key('x');
      await mouse.click(origin.x + close.x, origin.y + close.y);
    } finally {
      await mouse.close();
    }
    const card = await waitFor(async () => (await driver.findElements(By.css('[data-explorer-confirm]')))[0], 'the card asking about notes.md');
    assert.match(await card.getText(), /notes\.md/);
    await (await card.findElement(By.css('[data-confirm-cancel]'))).click();
    await waitFor(async () => (await tab(driver, wsId, 'notes.md'))?.content === 'hellox', 'the key kept in the open tab');
    assert.equal(readFileSync(file, 'utf8'), 'hello');
  } finally {
    await app.stop();
  }
});

// Fixtures: 4 s of H.264 video with AAC sound in MP4, and 2.6 s of MP3 ticks, both small.
test('the editor keeps Tab for indentation, and Escape then Tab or Shift+Tab leaves it by keyboard, Shift+Tab to the active tab', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const { wsId, folder, area } = await openEditor(driver, home, 'code.js', 'x', 1);
    assert.match(await area.getAttribute('title'), /Escape, then Tab or Shift\+Tab/);
    // No editor while the cell changes its file: nothing to read yet.
    const value = () => driver.executeScript('return document.querySelector("[data-code-input]")?.qvEditor?.text ?? null');
    const inEditor = () => driver.executeScript('return !!document.activeElement?.hasAttribute("data-code-input")');

    // Real keys: Tab and Shift+Tab indent and keep the focus; so does Tab after another key.
    await xtest('key', 'Tab', 'shift+Tab', 'Escape', 'a', 'Tab');
    await waitFor(async () => (await value()) === 'x\t\ta\t', 'the tabs typed');
    assert.equal(await inEditor(), true);

    // Escape, then Tab: the focus moves on and the text stays as it was.
    await xtest('key', 'Escape', 'Tab');
    await waitFor(async () => !(await inEditor()), 'the focus out of the editor');
    assert.equal(await value(), 'x\t\ta\t');

    // Escape, then Shift+Tab: back to the active file's tab, also when other tabs follow it,
    // and a close button shown under the pointer is no stop on the way.
    writeFileSync(join(folder, 'outside.txt'), 'y');
    await clickRow(driver, 'outside.txt');
    await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-file-tab="outside.txt"][data-active]\')'), 'the second tab');
    // Names are not cut while the strip has room.
    assert.deepEqual(
      await driver.executeScript('return [...document.querySelectorAll("[data-file-tab] span")].filter((s) => s.scrollWidth > s.clientWidth).length'),
      0,
    );
    await driver.findElement(By.css('[data-file-tab="code.js"]')).click();
    await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-file-tab="code.js"][data-active]\')'), 'the first tab active');
    const spot = await driver.executeScript('const r = document.querySelector(\'[data-file-tab="outside.txt"]\').getBoundingClientRect(); return [r.left + 8, r.top + 8]');
    const view = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const mouse = pointer();
    await mouse.move(view.x + spot[0], view.y + spot[1]);
    await mouse.close();
    await waitFor(() => driver.executeScript('return document.querySelector(\'[data-file-tab="outside.txt"] [data-file-tab-close]\')?.offsetWidth > 0'), 'the close button under the pointer');
    await (await driver.findElement(By.css('[data-code-input]'))).click();
    await waitFor(inEditor, 'the editor focused again');
    await xtest('key', 'Escape', 'shift+Tab');
    await waitFor(
      () => driver.executeScript('return document.activeElement?.closest("[data-file-tab]")?.getAttribute("data-file-tab") === "code.js"'),
      "the file's tab focused",
    );
    await waitFor(async () => (await tab(driver, wsId, 'code.js'))?.content === 'x\t\ta\t', 'the text in the store');
  } finally {
    await app.stop();
  }
});

test('the Files cell plays media: an MP4 plays and seeks through range requests, an MP3 has its waveform, kept across the settings page and workspace switches, a damaged file a flat one; a picture follows its file', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const folder = join(home, 'media');
    mkdirSync(folder);
    for (const f of ['clip.mp4', 'tone.mp3']) copyFileSync(resolve('tests/e2e/fixtures', f), join(folder, f));
    writeFileSync(join(folder, 'broken.mp3'), Buffer.alloc(4096, 0x5a));
    const wsId = await openGrid(driver, folder);
    await waitFor(async () => (await names(driver, wsId))?.includes('clip.mp4'), 'the listing');
    const open = async (rel) => {
      await clickRow(driver, rel);
      await waitFor(async () => (await tab(driver, wsId, rel))?.status === 'media', `${rel} open`);
    };

    await open('clip.mp4');
    const video = await waitFor(async () => (await driver.findElements(By.css('[data-media-player="video"] video')))[0], 'the video');
    await waitFor(() => driver.executeScript('return arguments[0].readyState >= 1 && arguments[0].duration > 3', video), 'the length of the video');
    await (await driver.findElement(By.css('[data-media-player] button[aria-label="Play"]'))).click();
    await waitFor(() => driver.executeScript('return arguments[0].currentTime > 0.2', video), 'the video playing');
    await driver.executeScript('arguments[0].pause(); arguments[0].currentTime = arguments[0].duration / 2', video);
    await waitFor(
      () => driver.executeScript('const v = arguments[0]; return !v.seeking && Math.abs(v.currentTime - v.duration / 2) < 0.5 && v.readyState >= 2', video),
      'the video at its middle',
    );

    const peaks = async (rel) => {
      await open(rel);
      return waitFor(
        () => driver.executeScript('const w = window.__quorvaleTest.waveform(); return decodeURIComponent(w.url.split("?")[0]).endsWith("/" + arguments[0]) && w.peaks', rel),
        `the waveform of ${rel}`,
      );
    };
    await driver.executeScript(`
      window.__decodes = 0;
      const decode = AudioContext.prototype.decodeAudioData;
      AudioContext.prototype.decodeAudioData = function (...args) { window.__decodes++; return decode.apply(this, args); };`);
    const tone = await peaks('tone.mp3');
    assert.equal(tone.length, 320);
    assert.ok(Math.max(...tone) === 1 && Math.min(...tone) < 0.5, 'ticks and silence make bars of different heights');

    // Back from the settings page and back from another workspace, the waveform is there at
    // once: the sound is not decoded again.
    const shownAgain = async (what) => {
      await waitFor(() => driver.executeScript('return !!document.querySelector("[data-waveform]") && !document.querySelector("[data-audio-decoding]")'), `the waveform ${what}`);
      assert.equal(await driver.executeScript('return window.__decodes'), 1, `decodings ${what}`);
    };
    await act(driver, 'app', 'openSettings');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-settings-page]")'), 'the settings page');
    await act(driver, 'app', 'closeSettings');
    await shownAgain('after Back');
    await act(driver, 'app', 'addWorkspace');
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-screen-shown] [data-waveform]")'), 'the other workspace');
    await act(driver, 'app', 'switchWorkspace', wsId);
    await shownAgain('after the switch back');

    // A picture, too, is shown again after a switch without being read again.
    writeFileSync(join(folder, 'dot.png'), Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64'));
    await waitFor(async () => (await names(driver, wsId))?.includes('dot.png'), 'the picture listed');
    await open('dot.png');
    const pictureShown = () => driver.executeScript('const i = document.querySelector("[data-media-image] img"); return !!i && i.complete && i.naturalWidth === 1');
    await waitFor(pictureShown, 'the picture');
    const reads = () => driver.executeScript('const i = document.querySelector("[data-media-image] img"); return performance.getEntriesByName(i.src).length');
    const before = await reads();
    const other = await driver.executeScript('const s = window.__quorvaleTest.app.getState(); return s.workspaces.find((w) => w.id !== s.activeWorkspaceId).id');
    await act(driver, 'app', 'switchWorkspace', other);
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-screen-shown] [data-media-image]")'), 'the other workspace again');
    await act(driver, 'app', 'switchWorkspace', wsId);
    await waitFor(pictureShown, 'the picture after the switch back');
    assert.equal(await reads(), before, 'reads of the picture');

    // The picture follows its file: rewritten while shown, while its tab is closed, and while
    // another workspace is shown, it shows the new version each time. Red pictures 2, 3 and 4
    // pixels wide.
    const wide = {
      2: 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR4nGP4z8DwH4QBEfcD/ePF9e8AAAAASUVORK5CYII=',
      3: 'iVBORw0KGgoAAAANSUhEUgAAAAMAAAABCAYAAAAb4BS0AAAADklEQVR4nGP4z8DwH4YBJuYF+2EsXwgAAAAASUVORK5CYII=',
      4: 'iVBORw0KGgoAAAANSUhEUgAAAAQAAAABCAYAAAD5PA/NAAAAD0lEQVR4nGP4z8DwHxkDAEPNB/lfEPxcAAAAAElFTkSuQmCC',
    };
    const rewrite = (w) => writeFileSync(join(folder, 'dot.png'), Buffer.from(wide[w], 'base64'));
    const shows = (w, what) =>
      waitFor(() => driver.executeScript('const i = document.querySelector("[data-screen-shown] [data-media-image] img"); return !!i && i.complete && i.naturalWidth === arguments[0]', w), what);
    rewrite(2);
    await shows(2, 'the picture rewritten while shown');
    await act(driver, 'explorer', 'closeFile', wsId, 'dot.png');
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-media-image]")'), 'the tab closed');
    rewrite(3);
    await open('dot.png');
    await shows(3, 'the picture rewritten while its tab was closed');
    await act(driver, 'app', 'switchWorkspace', other);
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-screen-shown] [data-media-image]")'), 'the other workspace, a third time');
    rewrite(4);
    await act(driver, 'app', 'switchWorkspace', wsId);
    await shows(4, 'the picture rewritten while another workspace was shown');

    assert.deepEqual(await peaks('broken.mp3'), new Array(320).fill(0.12));
  } finally {
    await app.stop();
  }
});

test('the tree by keyboard: Tab reaches a row, arrows move, Enter opens and toggles, the row menu, Escape back to the row', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const folder = join(home, 'project');
    mkdirSync(join(folder, 'src'), { recursive: true });
    writeFileSync(join(folder, 'src', 'inner.txt'), 'i');
    writeFileSync(join(folder, 'a.txt'), 'a');
    writeFileSync(join(folder, 'b.txt'), 'b');
    const wsId = await openGrid(driver, folder);
    await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-explorer-row="b.txt"]\')'), 'the rows');
    const focused = () => driver.executeScript('return document.activeElement?.getAttribute("data-explorer-row") ?? null');
    const press = async (...keys) => (await driver.switchTo().activeElement()).sendKeys(...keys);

    // From the header's last button, Tab lands on the tree's one row in the tab order, which shows a ring.
    await driver.executeScript('document.querySelector(\'[data-explorer-sidebar] button[aria-label="Refresh"]\').focus()');
    await press(Key.TAB);
    assert.equal(await focused(), 'src');
    assert.equal(await driver.executeScript('return getComputedStyle(document.activeElement).outlineStyle'), 'solid');
    await press(Key.END);
    assert.equal(await focused(), 'b.txt');
    await press(Key.ARROW_UP);
    assert.equal(await focused(), 'a.txt');
    await press(Key.ENTER);
    await waitFor(async () => (await tab(driver, wsId, 'a.txt'))?.status === 'text', 'a.txt open');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-code-input]")'), 'the Files cell');
    assert.equal(await focused(), 'a.txt');

    // Enter on a folder opens it; its child is the next row.
    await press(Key.HOME);
    await press(Key.ENTER);
    await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-explorer-row="src/inner.txt"]\')'), 'the folder open');
    await press(Key.ARROW_DOWN);
    await waitFor(async () => (await focused()) === 'src/inner.txt', 'the child focused');

    // Shift+F10 opens the row's menu with the focus on its first entry; Escape gives it back.
    await press(Key.chord(Key.SHIFT, Key.F10));
    const inMenu = () => driver.executeScript('return document.activeElement?.getAttribute("data-menu-item") ?? null');
    await waitFor(async () => (await inMenu()) === 'Rename', 'the focus in the menu');
    await press(Key.ARROW_DOWN);
    assert.equal(await inMenu(), 'Duplicate');
    await press(Key.ESCAPE);
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-explorer-menu]")'), 'the menu closed');
    assert.equal(await focused(), 'src/inner.txt');

    // Rename from the menu by keyboard; Escape in the name field returns to the row.
    await press(Key.chord(Key.SHIFT, Key.F10));
    await waitFor(async () => (await inMenu()) === 'Rename', 'the menu again');
    await press(Key.ENTER);
    await waitFor(() => driver.executeScript('return document.activeElement?.hasAttribute("data-explorer-input")'), 'the name field focused');
    await press(Key.ESCAPE);
    await waitFor(async () => (await focused()) === 'src/inner.txt', 'the focus back on the row');
  } finally {
    await app.stop();
  }
});

// Whether the window would show a tooltip: a row's title becomes a native window drawn above
// the page, over anything the page puts there.
const hasTooltip = (driver) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch('quorvale://localhost/__test__/tooltip', { method: 'POST',
       headers: { 'Quorvale-Invoke-Key': window.__QUORVALE_TEST__.invokeKey }, body: '{}' })
       .then((r) => r.json()).then((t) => done(t.shown), (e) => done(String(e)));`,
  );

test('a row gives no tooltip while its context menu is open, with the real pointer resting on the row', async () => {
  const app = await launch();
  const { driver, home } = app;
  const mouse = pointer();
  try {
    await hooks(driver);
    const folder = join(home, 'project');
    mkdirSync(folder);
    writeFileSync(join(folder, 'a.txt'), 'a');
    await openGrid(driver, folder);
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-explorer-row=\\"a.txt\\"]")'), 'the row');
    const origin = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const row = await driver.executeScript('const r = document.querySelector("[data-explorer-row=\\"a.txt\\"]").getBoundingClientRect(); return { x: Math.round(r.left + 40), y: Math.round(r.top + r.height / 2) };');
    await driver.executeScript('window.__lastMove = null; window.addEventListener("mousemove", (e) => { window.__lastMove = e.clientX + "," + e.clientY; }, true);');
    // The engine's hover of the row has reached the page (and so its tooltip the view) once the page saw the move.
    const moveTo = async (x, y) => {
      await mouse.move(origin.x + x, origin.y + y);
      await waitFor(async () => (await driver.executeScript('return window.__lastMove')) === `${x},${y}`, `the pointer at ${x},${y}`);
    };

    await moveTo(row.x, row.y);
    await waitFor(() => hasTooltip(driver), 'the row\'s tooltip');
    await mouse.click(origin.x + row.x, origin.y + row.y, 3);
    await waitFor(async () => (await driver.findElements(By.css('[data-explorer-menu]'))).length > 0, 'the menu');
    // The menu opens at the pointer: a step left rests on the row beside it.
    await moveTo(row.x - 3, row.y);
    assert.equal(await hasTooltip(driver), false);
  } finally {
    await mouse.close();
    await app.stop();
  }
});
