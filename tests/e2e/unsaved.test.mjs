// Unsaved editor text that no page's end may lose: a workspace moved into a window of its own
// takes its open files with their unsaved text (and its browser cells their pages) along, and a
// page whose process dies brings every unsaved text back into its tab when it starts again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { invoke, launch, processesOfHome, storeAction, waitFor, waitForPage } from './app.mjs';
import { pageServer, screenOrigin } from './browserpages.mjs';
import { pointer } from './xtest.mjs';

const hooks = (driver) => waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
const act = (driver, action, ...args) => storeAction(driver, 'app', action, ...args);
const state = (driver, expr) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);
const fileTab = (driver, wsId, rel) =>
  driver.executeScript(
    `const r = window.__quorvaleTest.explorer.getState().byWorkspace[arguments[0]];
     const f = r?.openFiles.find((x) => x.rel === arguments[1]);
     return f && f.status === 'text' ? { content: f.content, baseline: f.baseline, conflict: f.conflict } : null;`,
    wsId,
    rel,
  );
const editorValue = (driver) => driver.executeScript('return document.querySelector("[data-code-input]")?.qvEditor?.text ?? null');

// A grid on a new folder holding notes.md ("hello"), with the cells given and the Files cell its
// row adds; the editor shows the file. Answers the workspace id and the folder.
async function gridWithNotes(driver, home, cells) {
  const folder = join(home, 'proj');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'notes.md'), 'hello');
  await act(driver, 'dismissWelcome');
  await act(driver, 'setCellsFromInventory', cells);
  await act(driver, 'setWorkingDirectory', folder);
  assert.equal(await act(driver, 'launch'), null);
  const wsId = await state(driver, 's.activeWorkspaceId');
  const click = 'const r = document.querySelector(\'[data-explorer-row="notes.md"]\'); r?.click(); return !!r;';
  await waitFor(() => driver.executeScript(click), 'the row of notes.md', 60000);
  await waitFor(async () => (await editorValue(driver)) === 'hello', 'the file in the editor', 60000);
  return { wsId, folder };
}

// Clicks into the editor with the real pointer and types " unsaved" at the end of the text.
async function typeIntoEditor(driver, mouse, origin) {
  const spot = await driver.executeScript('const r = document.querySelector("[data-code-input]").getBoundingClientRect(); return { x: r.left + 60, y: r.top + 12 };');
  await mouse.click(origin.x + spot.x, origin.y + spot.y);
  await waitFor(() => driver.executeScript('return !!document.activeElement?.hasAttribute("data-code-input")'), 'the editor focused');
  for (const k of ['End', 'space', 'u', 'n', 's', 'a', 'v', 'e', 'd']) await mouse.key(k);
}

test('"Open in New Window" carries the open file with its unsaved text, and the browser cell its local page', async () => {
  const pages = await pageServer();
  const app = await launch();
  const { driver, home } = app;
  const mouse = pointer();
  try {
    await hooks(driver);
    const origin = await screenOrigin(driver);
    await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${pages.base}/colour/2060c0`);
    const { wsId, folder } = await gridWithNotes(driver, home, { browser: 1, terminal: 1 });

    // The browser cell goes to a local page, which says each time it loads.
    const local = join(folder, 'page.html');
    writeFileSync(local, `<!doctype html><title>local</title><script>
      fetch(${JSON.stringify(pages.base + '/report')}, { method: 'POST', body: JSON.stringify({ page: 'local' }), mode: 'no-cors' });
    </script>`);
    const address = await driver.findElement(By.css('[data-browser-address]'));
    await address.clear();
    await address.sendKeys(`file://${local}`, Key.ENTER);
    const loads = () => pages.reports.filter((r) => r.page === 'local').length;
    await waitFor(() => loads() === 1, 'the local page', 60000);

    await typeIntoEditor(driver, mouse, origin);
    await waitFor(async () => (await fileTab(driver, wsId, 'notes.md'))?.content === 'hello unsaved', 'the keys in the store');

    // A second workspace stays; the first moves out through its tab's menu, with the real pointer.
    await act(driver, 'addWorkspace');
    const before = await driver.getAllWindowHandles();
    const main = await driver.getWindowHandle();
    const tabSpot = await driver.executeScript('const r = document.querySelector(`[data-tab-id="${arguments[0]}"]`).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };', wsId);
    await mouse.click(origin.x + tabSpot.x, origin.y + tabSpot.y, 3);
    const item = await waitFor(() => driver.executeScript('const r = document.querySelector(\'[data-menu="detach"]\')?.getBoundingClientRect(); return r ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;'), 'the tab menu');
    const defaults = pages.paths.filter((p) => p.startsWith('/colour/')).length;
    await mouse.click(origin.x + item.x, origin.y + item.y);
    const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.includes(h)), 'the new window', 60000);

    // The old window lists the workspace no more, nor holds its file.
    await waitFor(() => state(driver, `!s.workspaces.some((w) => w.id === ${JSON.stringify(wsId)})`), 'the workspace gone from the main window');
    assert.equal(await driver.executeScript('return window.__quorvaleTest.explorer.getState().byWorkspace[arguments[0]] ?? null', wsId), null);

    await driver.switchTo().window(handle);
    await waitForPage(driver);
    await hooks(driver);
    await waitFor(async () => (await editorValue(driver)) === 'hello unsaved', 'the unsaved text in the new window', 60000);
    assert.deepEqual(await fileTab(driver, wsId, 'notes.md'), { content: 'hello unsaved', baseline: 'hello', conflict: false });
    assert.equal(readFileSync(join(folder, 'notes.md'), 'utf8'), 'hello');

    // The browser cell opens its local page again there, not the default one.
    await waitFor(() => loads() === 2, 'the local page in the new window', 60000);
    assert.equal(await driver.findElement(By.css('[data-browser-address]')).getAttribute('value'), `file://${local}`);
    assert.equal(pages.paths.filter((p) => p.startsWith('/colour/')).length, defaults);
    await driver.switchTo().window(main);
  } finally {
    await mouse.close();
    await app.stop();
    pages.server.close();
  }
});

test('"Open in New Window" with a large unsaved paste in one file and a line just typed in another brings both unsaved, in its Files cell, named by its close card', async (t) => {
  const app = await launch();
  const { driver, home } = app;
  const mouse = pointer();
  try {
    await hooks(driver);
    const origin = await screenOrigin(driver);
    const { wsId, folder } = await gridWithNotes(driver, home, { terminal: 1 });
    writeFileSync(join(folder, 'todo.md'), 'todo');
    // 3.7 MB pasted into notes.md, as the editor hands a paste to the store.
    const paste = 'pasted line of the large unsaved text\n'.repeat(100_000);
    await driver.executeScript('window.__quorvaleTest.explorer.getState().setContent(arguments[0], "notes.md", arguments[1])', wsId, paste);
    // A second workspace stays in this window.
    await act(driver, 'addWorkspace');
    await act(driver, 'switchWorkspace', wsId);
    const row = 'const r = document.querySelector(\'[data-explorer-row="todo.md"]\'); r?.click(); return !!r;';
    await waitFor(() => driver.executeScript(row), 'the row of todo.md', 60000);
    await waitFor(async () => (await editorValue(driver)) === 'todo', 'todo.md in the editor', 60000);

    // A line typed with real keys, then the move through the tab's menu as soon as the editor
    // shows it: nothing waits for the editor to hand it to the store.
    const spot = await driver.executeScript('const r = document.querySelector("[data-code-input]").getBoundingClientRect(); return { x: r.left + 60, y: r.top + 12 };');
    await mouse.click(origin.x + spot.x, origin.y + spot.y);
    await waitFor(() => driver.executeScript('return !!document.activeElement?.hasAttribute("data-code-input")'), 'the editor focused');
    for (const k of ['End', 'Return', 'l', 'i', 'n', 'e']) await mouse.key(k);
    await waitFor(async () => (await editorValue(driver)) === 'todo\nline', 'the line in the editor');
    const before = await driver.getAllWindowHandles();
    const cellsOf = () => state(driver, 's.cells.map((c) => c.preset.id)');
    const cells = await cellsOf();
    assert.equal(cells.length, 2);
    const tabSpot = await driver.executeScript('const r = document.querySelector(`[data-tab-id="${arguments[0]}"]`).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };', wsId);
    await mouse.click(origin.x + tabSpot.x, origin.y + tabSpot.y, 3);
    const item = await waitFor(() => driver.executeScript('const r = document.querySelector(\'[data-menu="detach"]\')?.getBoundingClientRect(); return r ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;'), 'the tab menu');
    // Which keys the page sees while a grid moves, and whether any reaches an element inside it.
    await driver.executeScript(`window.__movingKeys = { seen: 0, inside: [] };
      document.addEventListener('keydown', (e) => {
        if (!document.querySelector('[data-agent-grid][inert]')) return;
        window.__movingKeys.seen++;
        if (e.target.closest?.('[data-agent-grid][inert]')) window.__movingKeys.inside.push(e.key);
      }, true);`);
    await mouse.click(origin.x + item.x, origin.y + item.y);
    // Keys typed while it moves reach no file of the workspace.
    for (const k of ['x', 'y']) await mouse.key(k);
    const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.includes(h)), 'the new window', 60000);
    await waitFor(() => state(driver, `!s.workspaces.some((w) => w.id === ${JSON.stringify(wsId)})`), 'the workspace gone from the main window');
    const movingKeys = await driver.executeScript('return window.__movingKeys');
    assert.deepEqual(movingKeys.inside, []);
    t.diagnostic(`keys seen while the grid moved: ${movingKeys.seen}`);

    await driver.switchTo().window(handle);
    await waitForPage(driver);
    await hooks(driver);
    // The Files cell with both tabs, each marked unsaved, without a click in the explorer.
    const marks = () =>
      driver.executeScript('return [...document.querySelectorAll("[data-files-cell] [data-file-tab]")].map((t) => t.getAttribute("data-file-tab") + (t.querySelector("[data-file-tab-dirty]") ? " *" : ""))');
    await waitFor(async () => JSON.stringify(await marks()) === JSON.stringify(['notes.md *', 'todo.md *']), 'both tabs marked unsaved in the new Files cell', 120000).catch(async (e) => {
      const tabs = await driver.executeScript('const r = window.__quorvaleTest.explorer.getState().byWorkspace[arguments[0]]; return r ? r.openFiles.map((f) => [f.rel, f.status, f.status === "text" ? f.content.length : null, f.status === "text" ? f.baseline.length : null]) : null;', wsId);
      t.diagnostic(`tabs shown ${JSON.stringify(await marks())}, cells ${JSON.stringify(await cellsOf())}, store ${JSON.stringify(tabs)}`);
      throw e;
    });
    assert.deepEqual(await cellsOf(), cells);
    assert.deepEqual(await fileTab(driver, wsId, 'todo.md'), { content: 'todo\nline', baseline: 'todo', conflict: false });
    assert.equal((await fileTab(driver, wsId, 'notes.md'))?.content, paste);

    // Its close card names both.
    await invoke(driver, 'plugin:window|close');
    const named = await waitFor(
      () => driver.executeScript('const c = document.querySelector("[data-close-confirm]"); return c ? [...c.querySelectorAll("[data-unsaved-file]")].map((b) => b.getAttribute("data-unsaved-file")) : null;'),
      'the close card',
      60000,
    );
    assert.deepEqual(named.sort(), ['notes.md', 'todo.md']);
    assert.equal(readFileSync(join(folder, 'todo.md'), 'utf8'), 'todo');
    assert.equal(readFileSync(join(folder, 'notes.md'), 'utf8'), 'hello');
  } finally {
    await mouse.close();
    await app.stop();
  }
});

const webProcesses = (home) =>
  processesOfHome(home).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'latin1').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });

// A pinned workspace comes back with the page in its own layout; an unpinned one opens again as
// a grid of its Files cell alone, which the middle of the main area reaches.
for (const row of [
  { name: 'a pinned workspace', pinned: true },
  { name: 'an unpinned workspace', pinned: false },
]) {
  test(`unsaved text of ${row.name} outlives the end of the app page's process: the page starts again with it in its tab, still unsaved`, async () => {
    const app = await launch();
    const { driver, home } = app;
    const mouse = pointer();
    try {
      await hooks(driver);
      const origin = await screenOrigin(driver);
      const { wsId, folder } = await gridWithNotes(driver, home, { terminal: 1 });
      if (row.pinned) await act(driver, 'pinWorkspace', wsId);
      await typeIntoEditor(driver, mouse, origin);
      await waitFor(async () => (await fileTab(driver, wsId, 'notes.md'))?.content === 'hello unsaved', 'the keys in the store');
      await waitFor(async () => (await invoke(driver, 'unsaved_texts')).ok?.some((t) => t.rel === 'notes.md' && t.content === 'hello unsaved'), 'the text kept');
      const spot = await driver.executeScript(
        row.pinned
          ? 'const r = document.querySelector("[data-code-input]").getBoundingClientRect(); return { x: r.left + 60, y: r.top + 12 };'
          : 'const r = document.querySelector("main").getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };',
      );

      // No browser view was made: every web process of this HOME is the application page's. The
      // driver's session ends with that page, so the page that starts again is reached by the
      // real pointer and keys alone: its editor, where the file's tab comes back, saves with Ctrl+S.
      const pids = webProcesses(home);
      assert.ok(pids.length > 0);
      for (const pid of pids) process.kill(pid, 'SIGKILL');
      const file = join(folder, 'notes.md');
      await waitFor(async () => {
        await mouse.click(origin.x + spot.x, origin.y + spot.y);
        await mouse.key('ctrl+s');
        return readFileSync(file, 'utf8') !== 'hello';
      }, 'the text saved from the page started again', 120000);
      // What the page saved is the unsaved text it was given back, not the file it read.
      assert.equal(readFileSync(file, 'utf8'), 'hello unsaved');
    } finally {
      await mouse.close();
      await app.stop();
    }
  });
}
