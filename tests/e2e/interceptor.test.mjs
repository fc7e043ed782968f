// The root view's watch over session output with real shells: broadcasting to a workspace,
// attention marks on background tabs, the paste mode of a program seen by a real file drop, and a
// resume that fails because the agent is not installed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { invoke, launch, makeHome, waitFor } from './app.mjs';
import { terminalText, waitForText } from './terminal.mjs';
import { xtest } from './xtest.mjs';

let app;

before(async () => {
  const home = makeHome();
  const profile = `PS1='qv$ '\nunset PROMPT_COMMAND\n`;
  writeFileSync(join(home, '.bash_profile'), profile);
  writeFileSync(join(home, '.bashrc'), profile);
  // No agent program is reachable: only the system's own folders are on PATH.
  app = await launch({ home, env: { SHELL: '/bin/bash', PATH: '/usr/local/bin:/usr/bin:/bin' } });
  await waitFor(() => app.driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
  await act('dismissWelcome');
});

after(async () => {
  await app?.stop();
});

function act(action, ...args) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(window.__quorvaleTest.app.getState()[arguments[0]](...arguments[1])).then(() => done(null), (e) => done(String(e)));`,
    action,
    args,
  );
}

const state = (expr) => app.driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);
const buffer = (id) => app.driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0])', id);

async function write(sessionId, data) {
  assert.deepEqual(await invoke(app.driver, 'write_pty', { sessionId, data }), { ok: null });
}

/** Sets up the launch screen of a workspace (a new tab unless it shows one) for `folder` and the cells. */
async function workspace(folder, counts) {
  mkdirSync(folder, { recursive: true });
  if ((await state('s.view')) !== 'launch') await act('addWorkspace');
  await act('setCellsFromInventory', counts);
  await act('setWorkingDirectory', folder);
  return { id: await state('s.activeWorkspaceId') };
}

async function started(n) {
  await waitFor(() => state(`s.view === 'grid' && Object.keys(s.sessions).length === ${n}`), 'the grid');
  return state('Object.values(s.sessions)');
}

test('a broadcast reaches the three shells of a workspace and counts no browser cell', async () => {
  const ws = await workspace(join(app.home, 'broadcast'), { terminal: 3, browser: 1 });
  assert.equal(await act('launch'), null);
  const ids = await started(4);
  const shells = ids.filter((id) => !id.startsWith('browser-'));
  assert.equal(shells.length, 3);
  for (const id of shells) await waitFor(async () => (await buffer(id)).includes('qv$'), 'a prompt');

  const { driver } = app;
  await driver.actions({ async: true }).contextClick(await driver.findElement(By.css(`[data-tab-id="${ws.id}"]`))).perform();
  await (await waitFor(async () => (await driver.findElements(By.css('[data-menu="broadcast"]')))[0], 'the tab menu')).click();
  const dialog = await waitFor(async () => (await driver.findElements(By.css('[data-broadcast-modal]')))[0], 'the dialog');
  assert.equal(await dialog.findElement(By.css('[data-broadcast-count]')).getAttribute('data-broadcast-count'), '3');
  assert.match(await dialog.getText(), /all 3 active agents/);
  await dialog.findElement(By.css('textarea')).sendKeys("echo broad''cast-ok");
  await dialog.findElement(By.css('[data-broadcast-send]')).click();
  for (const id of shells) await waitFor(async () => (await buffer(id)).includes('broadcast-ok'), `the echo in ${id}`);
  await waitFor(async () => (await driver.findElements(By.css('[data-broadcast-modal]'))).length === 0, 'the dialog to close');
});

test('a background shell asking yes/no marks its tab; the same in the active grid does not', async () => {
  const folder = join(app.home, 'attention');
  const ws = await workspace(folder, { terminal: 1 });
  assert.equal(await act('launch'), null);
  const [id] = await started(1);
  await waitFor(async () => (await buffer(id)).includes('qv$'), 'the prompt');
  // Ten separate pieces, each holding "[y/n]", once the file "go" appears; then a marker.
  const loop = (go) =>
    `while [ ! -e ${go} ]; do sleep 0.05; done; for i in 1 2 3 4 5 6 7 8 9 10; do printf '\\133y/n\\135 %s\\n' $i; sleep 0.3; done; echo DO''NE-${go}\r`;

  await write(id, loop('go1'));
  await act('addWorkspace');
  await waitFor(() => state(`s.workspaceSnapshots[${JSON.stringify(ws.id)}] !== undefined`), 'the workspace in the background');
  writeFileSync(join(folder, 'go1'), '');
  await waitFor(() => state(`s.attentionWorkspaces.has(${JSON.stringify(ws.id)})`), 'the attention mark');
  await waitFor(async () => (await app.driver.findElements(By.css(`[data-tab-id="${ws.id}"].tab-attention`))).length === 1, 'the pulsing tab');

  // Back to it: the mark goes, and the same questions in the active grid set none.
  await act('switchWorkspace', ws.id);
  await waitFor(async () => (await buffer(id)).includes('DONE-go1'), 'the first loop to end');
  assert.equal(await state('s.attentionWorkspaces.size'), 0);
  await write(id, loop('go2'));
  writeFileSync(join(folder, 'go2'), '');
  await waitFor(async () => (await buffer(id)).includes('DONE-go2'), 'the second loop to end');
  assert.equal(await state('s.attentionWorkspaces.size'), 0);
});

test('a file dropped while the program asked for bracketed paste arrives framed, and plain after it stopped', async () => {
  const { driver, home } = app;
  // A new tab on its launch screen: no cell's view (a browser cell's native one above all) lies
  // under the terminal mounted at the page's corner. The first test's browser view still exists
  // in its background tab, and files dropped on the page must reach the page all the same.
  await act('addWorkspace');
  await waitFor(() => state("s.view === 'launch'"), 'the launch screen');
  const r = await invoke(driver, 'create_pty', { shell: '/bin/sh', cwd: home, rows: 24, cols: 80 });
  assert.ok(r.ok, r.err);
  const id = r.ok;
  await driver.executeScript('window.__quorvaleTerminalTest.mount(arguments[0], 900, 400)', id);
  await waitFor(() => driver.executeScript('return !!window.__quorvaleTerminalTest.view(arguments[0])', id), 'the terminal view');
  const file = join(home, 'dropped file.txt');
  const drops = (t) => t.split('dropped file.txt').length - 1;
  writeFileSync(file, '');
  const drop = async () => {
    const origin = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const { x, y, scale } = await driver.executeScript(`
      // The cell mounted last, above the grid's own terminals.
      const roots = document.querySelectorAll('[data-terminal-root]');
      const r = roots[roots.length - 1].getBoundingClientRect();
      return { x: r.left + r.width * 0.6, y: r.top + r.height * 0.6, scale: window.devicePixelRatio };`);
    await xtest('drag', Math.round(origin.x + x * scale), Math.round(origin.y + y * scale), file);
  };

  // "cat -v" shows the escape of each paste marker as "^[".
  await write(id, "printf '\\033[?2004h'; cat -v\r");
  await waitFor(async () => (await buffer(id)).includes('cat -v'), 'cat to start');
  await drop();
  // The terminal's echo shows the drop has arrived before the line is ended.
  await waitForText(driver, id, (t) => drops(t) >= 1, 30000, 'the first drop');
  await write(id, '\r');
  await waitForText(driver, id, (t) => t.includes('^[[200~') && t.includes('dropped file.txt') && t.includes('^[[201~'), 30000, 'the framed drop');

  // Ctrl+C ends cat and drops what is typed after it, so the next line waits for the prompt.
  const before = (await buffer(id)).length;
  await write(id, '\x03');
  await waitFor(async () => {
    const b = await buffer(id);
    return b.length > before && /[#$]$/.test(b.trimEnd());
  }, 'the prompt after Ctrl+C');
  await write(id, "printf '\\033[?2004l'; echo plain''-now; cat -v\r");
  await waitFor(async () => (await buffer(id)).includes('plain-now'), 'the mode to go off');
  const seen = drops(await terminalText(driver, id));
  await drop();
  await waitForText(driver, id, (t) => drops(t) > seen, 30000, 'the second drop');
  await write(id, '\r');
  await waitForText(driver, id, (t) => t.split('\n').some((l) => l.includes('dropped file.txt') && !l.includes('^[')), 30000, 'the plain drop');
  await invoke(driver, 'close_pty', { sessionId: id });
});

test('a claude cell resumed while no claude is installed ends as a conversation that could not be restored', async () => {
  const folder = join(app.home, 'resume');
  const conversation = '5b0f3c1e-7a2d-4c9b-8e6f-1d2c3b4a5f60';
  // The conversation's session log, so the id also counts as present on disk.
  const project = join(app.home, '.claude', 'projects', folder.replaceAll('/', '-').toLowerCase());
  mkdirSync(project, { recursive: true });
  writeFileSync(join(project, `${conversation}.jsonl`), '{}\n');
  await workspace(folder, { claude: 1 });
  await app.driver.executeScript(
    `const s = window.__quorvaleTest.app; s.setState({ cells: s.getState().cells.map((c) => ({ ...c, conversationId: arguments[0] })) });`,
    conversation,
  );
  assert.equal(await act('launch', true), null);
  const [id] = await started(1);
  await waitFor(async () => (await buffer(id)).includes('not found'), 'the shell to miss claude');
  const failed = await waitFor(async () => (await app.driver.findElements(By.css('[data-status-restore-failed]')))[0], 'the status bar count');
  assert.equal(await failed.getText(), '1 conversation could not be restored');
  assert.equal(await state('s.cells[0].conversationId === undefined'), true);
});
