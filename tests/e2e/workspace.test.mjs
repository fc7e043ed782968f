// Workspaces in the real window with real shells: launching a grid, switching tabs, swapping
// and closing cells, closing the window through its confirmation, and moving a workspace into
// a window of its own while its shells keep running.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { invoke, launch, waitFor, waitForPage } from './app.mjs';
import { colourAt, near, pageServer, screenOrigin, waitForColour } from './browserpages.mjs';
import { clickWithPointer, pointer } from './xtest.mjs';

const hooks = (driver) => waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');

// Runs an application-store action in the page and waits for it to settle.
function act(driver, action, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(window.__quorvaleTest.app.getState()[arguments[0]](...arguments[1])).then(() => done(null), (e) => done(String(e)));`,
    action,
    args,
  );
}

const state = (driver, expr) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);

// Types a line into a session and waits until this window has seen the marker in its output.
async function answers(driver, sessionId, marker) {
  const r = await invoke(driver, 'write_pty', { sessionId, data: `echo ${marker.slice(0, 4)}''${marker.slice(4)}\r` });
  assert.deepEqual(r, { ok: null });
  await waitFor(() => driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0]).includes(arguments[1])', sessionId, marker), `${marker} from ${sessionId}`);
}

async function launchShells(driver, home, count) {
  const folder = join(home, 'project');
  mkdirSync(folder, { recursive: true });
  await act(driver, 'dismissWelcome');
  await act(driver, 'setCellsFromInventory', { terminal: count });
  await act(driver, 'setWorkingDirectory', folder);
  assert.equal(await act(driver, 'launch'), null);
  await waitFor(() => state(driver, `s.view === 'grid' && Object.keys(s.sessions).length === ${count}`), 'the grid');
  return state(driver, 'Object.values(s.sessions)');
}

const slotSessions = (driver) =>
  driver.executeScript(`const s = window.__quorvaleTest.app.getState();
    return [...document.querySelectorAll('[data-cell-slot]')].map((e) => s.sessions[Number(e.getAttribute('data-cell-slot'))]);`);

test('a grid of four shells survives tab switches, swaps and closes cells, and saves its scrollback when the window closes', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const ids = await launchShells(driver, home, 4);
    assert.equal(new Set(ids).size, 4);
    assert.equal(await state(driver, 's.workspaces[0].name'), 'project');
    assert.deepEqual(await slotSessions(driver), ids);
    for (const [i, id] of ids.entries()) await answers(driver, id, `first-${i}`);

    // Another tab and back: the same sessions, still running.
    await act(driver, 'addWorkspace');
    assert.equal(await state(driver, 's.view'), 'launch');
    const first = await state(driver, 's.workspaces[0].id');
    await act(driver, 'switchWorkspace', first);
    assert.deepEqual(await state(driver, 'Object.values(s.sessions)'), ids);
    for (const [i, id] of ids.entries()) await answers(driver, id, `again-${i}`);

    // Drag the first cell's header onto the third cell.
    const header = await driver.findElement(By.css('[data-cell-slot="0"] [data-cell-header], [data-cell-slot="0"] .terminal-cell-header'));
    const third = await driver.findElement(By.css('[data-cell-slot="2"]'));
    await driver.actions({ async: true }).move({ origin: header }).press().move({ origin: third }).release().perform();
    await waitFor(async () => (await state(driver, 's.sessions[0]')) === ids[2], 'the swap');
    assert.deepEqual(await state(driver, 'Object.values(s.sessions)'), [ids[2], ids[1], ids[0], ids[3]]);

    // Close the second cell with its header's close button.
    await driver.findElement(By.css('[data-cell-slot="1"] [data-cell-close], [data-cell-slot="1"] button[aria-label="Close agent"]')).click();
    await waitFor(() => state(driver, 'Object.keys(s.sessions).length === 3'), 'the cell to close');
    assert.deepEqual(await state(driver, 'Object.values(s.sessions)'), [ids[2], ids[0], ids[3]]);
    assert.match((await invoke(driver, 'write_pty', { sessionId: ids[1], data: 'x' })).err, /not found/);
    const live = [ids[2], ids[0], ids[3]];
    assert.deepEqual((await driver.executeScript('return window.__quorvaleTest.liveSessions()')).sort(), [...live].sort());

    // Close the window: the confirmation names the agents and the two unpinned workspaces.
    await driver.executeScript(`window.__QUORVALE_INTERNALS__.invoke('plugin:window|close')`);
    const dialog = await waitFor(async () => (await driver.findElements(By.css('[data-close-confirm]')))[0], 'the confirmation');
    assert.equal(await dialog.findElement(By.css('[data-close-message]')).getText(), 'Close Quorvale and stop 3 active agents?');
    assert.equal(await dialog.findElement(By.css('[data-close-unpinned]')).getText(), '2 unpinned workspaces will be lost');
    await dialog.findElement(By.css('[data-close-cancel]')).click();
    await waitFor(async () => (await driver.findElements(By.css('[data-close-confirm]'))).length === 0, 'the dialog to go');
    await answers(driver, live[0], 'still-here');

    await driver.executeScript(`window.__QUORVALE_INTERNALS__.invoke('plugin:window|close')`);
    await waitFor(async () => (await driver.findElements(By.css('[data-close-confirm-button]'))).length === 1, 'the confirmation');
    await clickWithPointer(driver, '[data-close-confirm-button]');

    const dir = join(home, '.local', 'share', 'com.quorvaleapp.quorvale', 'session-buffers');
    await waitFor(() => live.every((id) => existsSync(join(dir, `${id}.buf`))), 'the scrollback files');
    for (const [n, id] of live.entries()) {
      const text = readFileSync(join(dir, `${id}.buf`), 'utf8');
      const i = ids.indexOf(id);
      assert.ok(text.includes(`again-${i}`), `scrollback of cell ${n}`);
    }
    assert.equal(existsSync(join(dir, `${ids[1]}.buf`)), false);
  } finally {
    await app.stop();
  }
});

test('a workspace closed from its tab, with open files and a large unsaved text, is gone by the next workspace\'s first frame, before its sessions end, and they all end', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const ids = await launchShells(driver, home, 2);
    const wsId = await state(driver, 's.activeWorkspaceId');
    // Three files open in a Files cell (its explorer row adds it), one holding a large unsaved paste.
    const folder = join(home, 'project');
    const files = ['paste.txt', 'a.txt', 'b.txt'];
    for (const f of files) writeFileSync(join(folder, f), `${f}\n`);
    const click = 'const r = document.querySelector(\'[data-explorer-row="paste.txt"]\'); r?.click(); return !!r;';
    await waitFor(() => driver.executeScript(click), 'the row of paste.txt', 60000);
    const editorLength = () => driver.executeScript('return document.querySelector("[data-code-input]")?.qvEditor?.text.length ?? -1');
    await waitFor(async () => (await editorLength()) === 'paste.txt\n'.length, 'the file in the editor', 60000);
    for (const f of files.slice(1)) {
      assert.equal(
        await driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           window.__quorvaleTest.explorer.getState().openFile(arguments[0], arguments[1]).then(() => done(null), (e) => done(String(e)));`,
          wsId,
          f,
        ),
        null,
      );
    }
    await waitFor(async () => (await editorLength()) === 'b.txt\n'.length, 'the last file in the editor', 60000);
    await driver.executeScript(
      `const line = 'pasted text of a long unsaved file, line after line of it '.repeat(2) + '\\n';
       const explorer = window.__quorvaleTest.explorer.getState();
       explorer.setContent(arguments[0], 'paste.txt', line.repeat(Math.ceil(3.7e6 / line.length)));
       explorer.setActiveFile(arguments[0], 'paste.txt');`,
      wsId,
    );
    await waitFor(async () => (await editorLength()) > 3.7e6, 'the paste in the editor', 60000);
    await act(driver, 'addWorkspace');
    const nextId = await state(driver, 's.activeWorkspaceId');
    await act(driver, 'switchWorkspace', wsId);
    await waitFor(async () => (await editorLength()) > 3.7e6, 'the paste shown again', 60000);
    // What the page sees: its tab and grid leaving the document, the next workspace's first
    // frame (whether the closed one was gone by then), and each session's end.
    await driver.executeScript(
      `const [wsId, nextId, ids] = arguments;
       const log = (window.__qvCloseLog = []);
       const tab = document.querySelector('[data-tab-id="' + wsId + '"]');
       const grid = document.querySelector('[data-agent-grid="' + wsId + '"]');
       const gone = () => !tab.isConnected && !grid.isConnected;
       new MutationObserver((_, o) => {
         if (!gone()) return;
         log.push('gone');
         o.disconnect();
       }).observe(document.body, { childList: true, subtree: true });
       const shown = () =>
         window.__quorvaleTest.app.getState().activeWorkspaceId === nextId && !!document.querySelector('[data-screen][data-screen-shown]');
       const frame = () => (shown() ? log.push(gone() ? 'next frame' : 'next frame with the closed one') : requestAnimationFrame(frame));
       requestAnimationFrame(frame);
       window.__QUORVALE_INTERNALS__.listen('pty-session-closed', (e) => {
         if (ids.includes(e.payload.sessionId)) log.push('ended');
       });`,
      wsId,
      nextId,
      ids,
    );
    await clickWithPointer(driver, `[data-tab-id="${wsId}"] [data-tab-btn="close"]`);
    await waitFor(async () => (await driver.findElements(By.css('[data-confirm-close]'))).length === 1, 'the close card');
    await clickWithPointer(driver, '[data-confirm-close]');
    await waitFor(() => driver.executeScript('return window.__qvCloseLog.length === 4'), 'the workspace gone, the next one drawn and its sessions ended');
    const log = await driver.executeScript('return window.__qvCloseLog');
    // The sessions end in the back end, however long that takes, behind the frame or before it.
    assert.deepEqual(log.filter((e) => e !== 'ended'), ['gone', 'next frame']);
    assert.ok(log.indexOf('ended') > log.indexOf('gone'), 'the sessions end after the workspace is gone');
    assert.deepEqual(await driver.executeScript('return window.__quorvaleTest.liveSessions()'), []);
    for (const id of ids) assert.match((await invoke(driver, 'write_pty', { sessionId: id, data: 'x' })).err, /not found/);
    assert.equal(await driver.executeScript('return window.__quorvaleTest.explorer.getState().byWorkspace[arguments[0]] ?? null', wsId), null);
  } finally {
    await app.stop();
  }
});

test('two cells taking a long cat at once each show every line, in order', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const ids = await launchShells(driver, home, 2);
    const expected = [];
    for (const k of [0, 1]) {
      const lines = Array.from({ length: 4000 }, (_, i) => `cat-${k}-${String(i).padStart(6, '0')} the quick brown fox`);
      writeFileSync(join(home, `long-${k}.txt`), `BEGIN-${k}\n${lines.join('\n')}\nEND-${k}\n`);
      // The terminal turns each line feed into a carriage return and a line feed.
      expected.push(`BEGIN-${k}\r\n${lines.join('\r\n')}\r\nEND-${k}`);
    }
    // Everything each cell's widget parses from now on, straight from its view.
    await waitFor(() => driver.executeScript('return arguments[0].every((id) => !!window.__quorvaleTerminalTest?.view(id))', ids), 'the views');
    await driver.executeScript(
      `window.__qvParsed = arguments[0].map(() => '');
       arguments[0].forEach((id, k) => { window.__quorvaleTerminalTest.view(id).onParsed = (d) => (window.__qvParsed[k] += d); });`,
      ids,
    );
    for (const [k, id] of ids.entries()) {
      const r = await invoke(driver, 'write_pty', { sessionId: id, data: `cat ${join(home, `long-${k}.txt`)}\r` });
      assert.deepEqual(r, { ok: null });
    }
    await waitFor(
      () => driver.executeScript('return window.__qvParsed.every((t, k) => t.includes(`\\r\\nEND-${k}`))'),
      'both cats to end',
      120000,
    );
    const parsed = await driver.executeScript('return window.__qvParsed');
    for (const k of [0, 1]) {
      const start = parsed[k].indexOf(`BEGIN-${k}\r\n`);
      assert.ok(start >= 0, `the output of cell ${k} begins`);
      assert.ok(parsed[k].slice(start, start + expected[k].length) === expected[k], `cell ${k} shows every line in order`);
    }
  } finally {
    await app.stop();
  }
});

test('a pinned workspace moved into its own window keeps its running shells there', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const ids = await launchShells(driver, home, 2);
    for (const [i, id] of ids.entries()) await answers(driver, id, `before-${i}`);
    const wsId = await state(driver, 's.activeWorkspaceId');
    await act(driver, 'pinWorkspace', wsId);
    await act(driver, 'addWorkspace');

    const main = await driver.getWindowHandle();
    const before = await driver.getAllWindowHandles();
    await act(driver, 'detachWorkspace', wsId);
    assert.equal(await driver.executeScript('return window.__quorvaleTest.app.getState().workspaces.some((w) => w.id === arguments[0])', wsId), false);
    const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.includes(h)), 'the new window');
    await driver.switchTo().window(handle);
    await waitForPage(driver);
    await hooks(driver);
    assert.match(await driver.executeScript('return window.__QUORVALE_INTERNALS__.windowLabel'), /^quorvale-\d+$/);
    assert.equal(await driver.executeScript(`return localStorage.getItem('quorvale-workspace-transfer')`), null);
    assert.deepEqual(await state(driver, 's.workspaces.map((w) => [w.id, w.pinned === true])'), [[wsId, true]]);
    assert.equal(await state(driver, 's.view'), 'grid');
    assert.equal(await state(driver, 's.showOnboarding'), false);
    // The start-up relaunch of pins leaves the handed-over sessions running.
    await waitFor(() => driver.executeScript('return window.__quorvaleTest.startupRelaunchSettled()'), 'the start-up relaunch');
    assert.deepEqual(await state(driver, 'Object.values(s.sessions)'), ids);
    for (const [i, id] of ids.entries()) await answers(driver, id, `after-${i}`);

    // What the shells printed before the move was saved for the new window's terminals.
    const dir = join(home, '.local', 'share', 'com.quorvaleapp.quorvale', 'session-buffers');
    for (const [i, id] of ids.entries()) assert.ok(readFileSync(join(dir, `${id}.buf`), 'utf8').includes(`before-${i}`));

    await driver.switchTo().window(main);
    assert.deepEqual(await driver.executeScript('return window.__quorvaleTest.liveSessions()'), []);
  } finally {
    await app.stop();
  }
});

// The text a grid cell's terminal holds for a session, or null while no view shows it.
const cellText = (driver, sessionId) =>
  driver.executeScript(
    `const v = [...(window.__quorvaleTerminalViews ?? [])].find((x) => x.sessionId === arguments[0]);
     return v ? v.bufferText() : null;`,
    sessionId,
  );
const firstRowShown = (driver, sessionId) => cellText(driver, sessionId).then((t) => t !== null && t.split('\n').some((l) => l.trimEnd() === 'row-1'));

// Moves the workspace into a window of its own and puts the driver on that window's page.
async function moveToOwnWindow(driver, wsId) {
  const before = await driver.getAllWindowHandles();
  await act(driver, 'detachWorkspace', wsId);
  const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.includes(h)), 'the new window');
  await driver.switchTo().window(handle);
  await waitForPage(driver);
  await hooks(driver);
}

// A shell with 300 numbered rows, its workspace moved into a new window that shows the first
// row for five seconds; answers the session and workspace ids, with the driver on the new window.
async function detachWithHistory(driver, home) {
  const [id] = await launchShells(driver, home, 1);
  await invoke(driver, 'write_pty', { sessionId: id, data: "seq -f 'row-%g' 1 300\r" });
  await waitFor(() => driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0]).includes("row-300")', id), 'the 300 rows');
  const wsId = await state(driver, 's.activeWorkspaceId');
  await act(driver, 'addWorkspace');

  await moveToOwnWindow(driver, wsId);
  await waitFor(() => firstRowShown(driver, id), 'the first row in the new window');
  // The first row stays through the moment a fresh view would clear its scrollback, and well past it.
  const seenAt = await driver.executeScript('return performance.now()');
  await waitFor(async () => {
    assert.ok(await firstRowShown(driver, id), 'the first row went away');
    return driver.executeScript('return performance.now() - arguments[0] > 5000', seenAt);
  }, 'five seconds with the first row shown', 20000);
  return { id, wsId };
}

test('a detached workspace keeps its whole history: in its terminal and in its saved scrollback', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const { id } = await detachWithHistory(driver, home);

    await answers(driver, id, 'after-move');

    // The new window's teardown saves the whole history, not only what came after the move.
    await driver.executeScript(`window.__QUORVALE_INTERNALS__.invoke('plugin:window|close')`);
    await waitFor(async () => (await driver.findElements(By.css('[data-close-confirm-button]'))).length === 1, 'the confirmation');
    await clickWithPointer(driver, '[data-close-confirm-button]');
    const file = join(home, '.local', 'share', 'com.quorvaleapp.quorvale', 'session-buffers', `${id}.buf`);
    await waitFor(() => existsSync(file) && readFileSync(file, 'utf8').includes('after-move'), 'the saved scrollback');
    const saved = readFileSync(file, 'utf8');
    assert.ok(/(^|[\r\n])row-1\r?\n/.test(saved) && saved.indexOf('row-300') < saved.indexOf('after-move'), 'the whole history saved');
  } finally {
    await app.stop();
  }
});

test('a detached workspace shows its history again after a tab switch', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const { id, wsId } = await detachWithHistory(driver, home);

    // Another tab and back: the terminal still shows the history.
    await answers(driver, id, 'after-move');
    // Under load WebKitWebDriver may answer the script with an empty error although it ran: the
    // outcome is what is checked.
    await act(driver, 'addWorkspace').catch((e) => {
      if (!(e?.name === 'WebDriverError' && e.message === '')) throw e;
    });
    await waitFor(() => state(driver, 's.workspaces.length === 2'), 'the second workspace');
    await act(driver, 'switchWorkspace', wsId);
    await waitFor(() => firstRowShown(driver, id), 'the first row after a tab switch');
  } finally {
    await app.stop();
  }
});

test('the close confirmation owns the keyboard: typing reaches no shell, Escape cancels, the focus goes back', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const [id] = await launchShells(driver, home, 1);
    await answers(driver, id, 'ready');
    const inTerminal = () => driver.executeScript('return !!document.activeElement?.closest("[data-terminal-root]")');
    await driver.executeScript('document.querySelector("[data-terminal-root] .xterm-helper-textarea").focus()');
    await waitFor(inTerminal, 'the terminal focused');

    await driver.executeScript(`window.__QUORVALE_INTERNALS__.invoke('plugin:window|close')`);
    await waitFor(async () => (await driver.findElements(By.css('[data-close-confirm]'))).length === 1, 'the confirmation');
    await waitFor(() => driver.executeScript('return document.activeElement?.hasAttribute("data-close-cancel")'), 'the focus on Cancel');
    // (No space or Enter: on the focused button those would press it.)
    await driver.actions().sendKeys('leaked', Key.TAB, Key.TAB, Key.TAB, 'text').perform();
    assert.equal(await driver.executeScript('return !!document.activeElement?.closest("[data-close-confirm]")'), true);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await driver.findElements(By.css('[data-close-confirm]'))).length === 0, 'the dialog to go');
    await waitFor(inTerminal, 'the focus back in the terminal');

    // Typing reaches the shell again; what was typed over the dialog never did.
    await driver.actions().sendKeys("echo back'-'again", Key.ENTER).perform();
    await waitFor(() => driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0]).includes("back-again")', id), 'typing in the terminal');
    const text = await driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0])', id);
    assert.ok(!text.includes('leak'), text);
    assert.deepEqual(await driver.executeScript('return window.__quorvaleTest.liveSessions()'), [id]);
  } finally {
    await app.stop();
  }
});

test('a switch away from a grid with a large open file hides its page and its keys; back, the file shows as it was and the editor has the keys again', async () => {
  const pages = await pageServer();
  const app = await launch();
  const { driver, home } = app;
  const mouse = pointer();
  try {
    await hooks(driver);
    const origin = await screenOrigin(driver);
    const folder = join(home, 'project');
    mkdirSync(folder, { recursive: true });
    const text = Array.from({ length: 10000 }, (_, i) => `const line${i} = ${i}; // the quick brown fox`).join('\n');
    writeFileSync(join(folder, 'big.ts'), text);
    await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${pages.base}/colour/20c060`);
    const green = [0x20, 0xc0, 0x60];

    // A grid of a browser cell and a shell, and the Files cell the file's row adds.
    await act(driver, 'dismissWelcome');
    await act(driver, 'setCellsFromInventory', { browser: 1, terminal: 1 });
    await act(driver, 'setWorkingDirectory', folder);
    assert.equal(await act(driver, 'launch'), null);
    const grid = await state(driver, 's.activeWorkspaceId');
    const shell = await waitFor(() => state(driver, 'Object.values(s.sessions).find((id) => !/^browser-/.test(id))'), 'the shell');
    await answers(driver, shell, 'grid-ready');
    await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-explorer-row="big.ts"]\')'), 'the rows', 60000);
    await driver.executeScript('document.querySelector(\'[data-explorer-row="big.ts"]\').click()');
    await waitFor(() => driver.executeScript('const t = document.querySelector("[data-code-input]"); return !!t && t.qvEditor.text.length === arguments[0]', text.length), 'the file', 120000);
    const centre = await driver.executeScript('const r = document.querySelector("[data-browser-content]").getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };');
    const spot = { x: origin.x + centre.x, y: origin.y + centre.y };
    const pageShown = async () => near(await colourAt(spot.x, spot.y), green);
    await waitFor(pageShown, 'the page', 60000);

    // The editor takes the keyboard from a real click; its text element is marked to be known again.
    const area = await driver.executeScript('window.__qvArea = document.querySelector("[data-code-input]"); const r = window.__qvArea.getBoundingClientRect(); return { x: r.left + 200, y: r.top + 40 };');
    await mouse.click(origin.x + area.x, origin.y + area.y);
    await waitFor(() => driver.executeScript('return document.activeElement === window.__qvArea'), 'the editor focused');

    // Another workspace with a shell; keys typed right after the click on its tab reach neither
    // the editor nor the shell of the grid left behind.
    const tabSpot = (id) => driver.executeScript('const r = document.querySelector(`[data-tab-id="${arguments[0]}"]`).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };', id);
    await act(driver, 'addWorkspace');
    await act(driver, 'setCellsFromInventory', { terminal: 1 });
    await act(driver, 'setWorkingDirectory', folder);
    assert.equal(await act(driver, 'launch'), null);
    const other = await state(driver, 's.activeWorkspaceId');
    const [alone] = await state(driver, 'Object.values(s.sessions)');
    await answers(driver, alone, 'alone-ready');
    await waitFor(async () => !(await pageShown()), 'the page gone with its workspace');
    const otherTab = await tabSpot(other);
    await act(driver, 'switchWorkspace', grid);
    await waitFor(pageShown, 'the page again');
    await waitFor(() => driver.executeScript('return document.activeElement === window.__qvArea'), 'the editor focused again');

    const gridTab = await tabSpot(grid);
    await mouse.click(origin.x + otherTab.x, origin.y + otherTab.y);
    await mouse.key('q');
    await mouse.key('z');
    await waitFor(() => state(driver, `s.activeWorkspaceId === ${JSON.stringify(other)}`), 'the other workspace');
    await waitFor(async () => !(await pageShown()), 'the page gone at once with its workspace');
    await waitFor(() => driver.executeScript('return !!document.activeElement?.closest("[data-screen-shown] [data-terminal-root]")'), 'the shown shell focused');
    // (Ctrl+U first drops whatever reached the shell's line before.)
    for (const k of ['ctrl+u', 'e', 'c', 'h', 'o', 'space', 's', 'h', 'o', 'w', 'n', 'apostrophe', 'apostrophe', 'minus', 'h', 'e', 'r', 'e', 'Return']) await mouse.key(k);
    await waitFor(() => driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0]).includes("shown-here")', alone), 'the keys in the shown shell').catch(async (e) => {
      // Where the keys went instead: the shown shell's last line, the editor's first change, the focus.
      const seen = await driver.executeScript('const v = window.__qvArea.value, t = arguments[1]; let i = 0; while (i < v.length && v[i] === t[i]) i++; return { shell: window.__quorvaleTest.sessionBuffer(arguments[0]).slice(-200), editor: v === t ? null : v.slice(Math.max(0, i - 20), i + 20), focus: document.activeElement?.outerHTML?.slice(0, 120) }', alone, text);
      throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
    });
    // Where the text first differs, and where the focus is, say what took the keys if one did.
    const differs = await driver.executeScript('const v = window.__qvArea.qvEditor.text, t = arguments[0]; if (v === t) return null; let i = 0; while (i < v.length && v[i] === t[i]) i++; return { at: i, got: v.slice(Math.max(0, i - 20), i + 20), focus: document.activeElement?.outerHTML?.slice(0, 120) }', text);
    assert.equal(differs, null, `the hidden editor took no key: ${JSON.stringify(differs)}`);
    assert.ok(!(await driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0])', shell)).includes('shown'), 'the hidden shell took no key');

    // Back by its tab: the same editor, the page over its cell, the keyboard in the editor.
    await mouse.click(origin.x + gridTab.x, origin.y + gridTab.y);
    await waitFor(() => driver.executeScript('return document.activeElement === window.__qvArea && window.__qvArea.closest("[data-screen-shown]") !== null'), 'the editor focused after the switch back');
    await waitFor(pageShown, 'the page back over its cell');
    await mouse.key('k');
    await waitFor(() => driver.executeScript('return window.__qvArea.qvEditor.text.length === arguments[0] + 1', text.length), 'the key in the editor');
  } finally {
    await mouse.close();
    await app.stop();
    pages.server.close();
  }
});

test("a hidden workspace's terminal draws nothing and empties its canvases; shown again, it shows all its shell printed meanwhile", async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const [id] = await launchShells(driver, home, 1);
    const wsId = await state(driver, 's.activeWorkspaceId');
    await answers(driver, id, 'shown-first');
    const canvases = () =>
      driver.executeScript(
        'return [...document.querySelectorAll(`[data-agent-grid="${arguments[0]}"] .xterm-screen canvas`)].filter((c) => c.width * c.height > 0).length',
        wsId,
      );
    await waitFor(async () => (await canvases()) > 0, 'the renderer drawing');
    await driver.executeScript(
      'window.__qvParsed = ""; window.__quorvaleTerminalTest.view(arguments[0]).onParsed = (d) => (window.__qvParsed += d);',
      id,
    );
    await act(driver, 'addWorkspace');
    await waitFor(async () => (await canvases()) === 0, 'the canvases emptied');
    const r = await invoke(driver, 'write_pty', { sessionId: id, data: `for i in $(seq 1 300); do echo hidden-$i; done; echo hid''den-end\r` });
    assert.deepEqual(r, { ok: null });
    await waitFor(() => driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0]).includes("hidden-end")', id), 'the output in the page');
    assert.equal(await driver.executeScript('return window.__qvParsed.includes("hidden-1")'), false);
    await act(driver, 'switchWorkspace', wsId);
    await waitFor(() => cellText(driver, id).then((t) => t.includes('hidden-300\nhidden-end')), 'everything shown');
    await waitFor(async () => (await canvases()) > 0, 'the renderer back');
  } finally {
    await app.stop();
  }
});

// Shows four other workspaces, each with a shell, until the grid of `wsId` is let go.
async function letGo(driver, home, wsId) {
  for (let i = 0; i < 4; i++) {
    await act(driver, 'addWorkspace');
    await launchShells(driver, home, 1);
  }
  const mounted = () => driver.executeScript('return !!document.querySelector(`[data-agent-grid="${arguments[0]}"]`)', wsId);
  await waitFor(async () => !(await mounted()), 'the grid shown longest ago let go');
}

test('a grid let go after four others were shown comes back whole when shown: its terminal shows all its shell printed, its session alive', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const [id] = await launchShells(driver, home, 1);
    const wsId = await state(driver, 's.activeWorkspaceId');
    await answers(driver, id, 'before-let-go');
    await letGo(driver, home, wsId);
    assert.equal(await cellText(driver, id), null);
    await answers(driver, id, 'while-let-go');
    await act(driver, 'switchWorkspace', wsId);
    await waitFor(() => cellText(driver, id).then((t) => t !== null && t.includes('before-let-go') && t.includes('while-let-go')), 'its whole output shown again');
    await answers(driver, id, 'after-shown');
    await waitFor(() => cellText(driver, id).then((t) => t.includes('after-shown')), 'the live session shown');
  } finally {
    await app.stop();
  }
});

test('a paste reaches a program that asked for bracketed paste once framed, after its grid was let go and made anew from output that no longer holds the request', async () => {
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    const [id] = await launchShells(driver, home, 1);
    const wsId = await state(driver, 's.activeWorkspaceId');
    await letGo(driver, home, wsId);
    // The program asks once, then prints more than a session keeps: the request is cut off.
    const program = "printf '\\033[?2004h'; head -c 12000000 /dev/zero | tr '\\0' x | fold -w 200; echo; echo fill''-done; cat -v\r";
    assert.deepEqual(await invoke(driver, 'write_pty', { sessionId: id, data: program }), { ok: null });
    const buffered = (text) => driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0]).includes(arguments[1])', id, text);
    await waitFor(() => buffered('fill-done'), 'the output in the page', 120000);
    assert.equal(await buffered('\x1b[?2004h'), false);
    await act(driver, 'switchWorkspace', wsId);
    await waitFor(() => cellText(driver, id).then((t) => t !== null && t.includes('fill-done')), 'the grid made anew', 120000);
    await invoke(driver, 'plugin:clipboard-manager|write_text', { text: 'first\nsecond' });
    const pasted = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const v = [...window.__quorvaleTerminalViews].find((x) => x.sessionId === arguments[0]);
       v.paste().then(() => done(null), (e) => done(String(e)));`,
      id,
    );
    assert.equal(pasted, null);
    await invoke(driver, 'write_pty', { sessionId: id, data: '\r' });
    // "cat -v" shows the escape of each paste marker as "^[".
    await waitFor(() => buffered('^[[200~first'), 'the framed paste');
    assert.equal(await buffered('\nfirst'), false);
  } finally {
    await app.stop();
  }
});

test('a pinned studio moved into its own window shows its browser page there, keeps its agent, and comes back to the main window when that window closes', async () => {
  const { server, base } = await pageServer();
  const app = await launch();
  const { driver, home } = app;
  try {
    await hooks(driver);
    await act(driver, 'openStudio');
    const wsId = await state(driver, 's.activeWorkspaceId');
    await act(driver, 'setStudioWorkingDirectory', home);
    await act(driver, 'addStudioBrowser', `${base}/colour/00c800`, 40, 40);
    await act(driver, 'addStudioNode', { id: 'shell-agent', name: 'Shell agent', command: 'cat', icon: 'S', color: '#336699' }, 1000, 40);
    const agent = await waitFor(() => state(driver, 's.studioNodes[0]?.sessionId'), 'the agent node');
    const nodeId = await state(driver, 's.studioBrowsers[0].id');
    const content = `[data-studio-browser-id="${nodeId}"] [data-browser-content]`;
    const green = [0, 200, 0];
    // Where the node's page lies on the screen in the window the driver is on.
    const pageSpot = async () => {
      const inner = (await invoke(driver, 'plugin:window|inner_position')).ok;
      const r = await waitFor(() => driver.executeScript('const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r && r.width > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;', content), 'the browser node');
      return [inner.x + r.x, inner.y + r.y];
    };
    await waitForColour(...(await pageSpot()), green, 'the page in the main window');
    await act(driver, 'pinWorkspace', wsId);
    await act(driver, 'addWorkspace');

    const main = await driver.getWindowHandle();
    await moveToOwnWindow(driver, wsId);
    assert.equal((await invoke(driver, 'plugin:window|title')).ok, 'Quorvale');
    assert.equal((await invoke(driver, 'plugin:window|is_decorated')).ok, false);
    // No frame around the page, as around the main window: the page begins at the window's corner.
    await waitFor(async () => (await invoke(driver, 'plugin:window|is_visible')).ok, 'the window shown');
    assert.deepEqual((await invoke(driver, 'plugin:window|inner_position')).ok, (await invoke(driver, 'plugin:window|outer_position')).ok);
    assert.deepEqual(await state(driver, '[s.view, s.workspaces.map((w) => [w.id, w.pinned === true])]'), ['studio', [[wsId, true]]]);
    // The canvas came along with its agent's running session, and the page shows in the node.
    await waitFor(() => driver.executeScript('return window.__quorvaleTest.startupRelaunchSettled()'), 'the start-up relaunch');
    assert.equal(await state(driver, 's.studioNodes[0]?.sessionId'), agent);
    await waitForColour(...(await pageSpot()), green, 'the page in the new window');

    // Closing the window (its agent stopped) gives the pinned studio back to the main window.
    await driver.executeScript(`window.__QUORVALE_INTERNALS__.invoke('plugin:window|close')`);
    await waitFor(async () => (await driver.findElements(By.css('[data-close-confirm-button]'))).length === 1, 'the confirmation');
    await clickWithPointer(driver, '[data-close-confirm-button]');
    await driver.switchTo().window(main);
    await waitFor(() => state(driver, `s.workspaces.some((w) => w.id === ${JSON.stringify(wsId)} && w.pinned)`), 'the studio back in the main window');
    await act(driver, 'switchWorkspace', wsId);
    await waitFor(() => state(driver, "s.view === 'studio' && s.studioBrowsers.length === 1 && s.studioNodes.length === 1"), 'its canvas');
    await waitForColour(...(await pageSpot()), green, 'the page back in the main window');
  } finally {
    await app.stop();
    server.close();
  }
});
