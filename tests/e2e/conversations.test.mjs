// Agents' earlier conversations across a restart, with a stand-in "claude" on PATH that prints its
// arguments and a session id and keeps its session log where the real one would.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, makeHome, waitFor } from './app.mjs';

// Starts a conversation (or resumes the one after --resume), says which, and writes its log under
// ~/.claude/projects/<folder with "/" as "-">/<id>.jsonl. It speaks only once ~/go exists, so its
// output comes after the window knows the session.
const FAKE_CLAUDE = `#!/bin/sh
while [ ! -e "$HOME/go" ]; do sleep 0.05; done
echo "claude-args: $*"
if [ "$1" = "--resume" ]; then id="$2"; echo "Resumed session"; else id=$(cat /proc/sys/kernel/random/uuid); fi
dir="$HOME/.claude/projects/$(pwd | tr '/' '-')"
mkdir -p "$dir" && touch "$dir/$id.jsonl"
echo "Session: $id"
exec cat
`;

async function start(home) {
  const app = await launch({ home, env: { SHELL: '/bin/bash', PATH: `${join(home, 'bin')}:/usr/local/bin:/usr/bin:/bin` } });
  await waitFor(() => app.driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
  const act = (action, ...args) =>
    app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve(window.__quorvaleTest.app.getState()[arguments[0]](...arguments[1])).then(() => done(null), (e) => done(String(e)));`,
      action,
      args,
    );
  const state = (expr) => app.driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);
  const buffer = (id) => app.driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0])', id);
  return { ...app, act, state, buffer };
}

test('a pinned workspace of two claude cells resumes each cell\'s own conversation after a restart', async () => {
  const home = makeHome();
  mkdirSync(join(home, 'bin'));
  writeFileSync(join(home, 'bin', 'claude'), FAKE_CLAUDE);
  chmodSync(join(home, 'bin', 'claude'), 0o755);
  // A login shell sets PATH again from the system's profile, so the profile puts the stand-in first.
  for (const f of ['.bashrc', '.bash_profile']) writeFileSync(join(home, f), `PS1='qv$ '\nexport PATH="$HOME/bin:$PATH"\n`);
  const folder = join(home, 'project');
  mkdirSync(folder);
  const registryFile = join(home, '.local', 'share', 'com.quorvaleapp.quorvale', 'conversation-registry.json');
  const registry = () => (existsSync(registryFile) ? JSON.parse(readFileSync(registryFile, 'utf8')) : []);

  let app = await start(home);
  let ids;
  try {
    await app.act('dismissWelcome');
    await app.act('setCellsFromInventory', { claude: 2 });
    await app.act('setWorkingDirectory', folder);
    assert.equal(await app.act('launch'), null);
    await waitFor(() => app.state("s.view === 'grid' && Object.keys(s.sessions).length === 2"), 'the grid');
    writeFileSync(join(home, 'go'), '');
    // Each agent's printed id lands on its cell and, 500 ms later, in the registry file.
    ids = await waitFor(async () => {
      const c = await app.state('s.cells.map((c) => c.conversationId)');
      return c.every((id) => typeof id === 'string') ? c : null;
    }, 'both conversation ids');
    assert.notEqual(ids[0], ids[1]);
    await waitFor(() => registry().length === 2, 'the registry file');
    assert.deepEqual(registry().map((e) => [e.cellIndex, e.conversationId, e.source]).sort(), [[0, ids[0], 'regex'], [1, ids[1], 'regex']].sort());

    const first = await app.state('s.activeWorkspaceId');
    await app.act('pinWorkspace', first);
    await app.act('renameWorkspace', first, 'api');
    await app.act('swapCells', 0, 1);
    await app.act('addWorkspace');
    await app.act('setCellsFromInventory', { terminal: 1 });
    await app.act('setWorkingDirectory', folder);
    assert.equal(await app.act('launch'), null);
    const second = await app.state('s.activeWorkspaceId');
    await app.act('pinWorkspace', second);
    await app.act('renameWorkspace', second, 'shell');
    await app.act('switchWorkspace', first);
    // The pins hold the names and the swapped cells with their ids.
    await waitFor(
      () =>
        app.driver.executeScript(
          `const p = JSON.parse(localStorage.getItem('quorvale-pinned-workspaces') ?? 'null')?.state?.pinned ?? [];
           return p.length === 2 && p[0].name === 'api' && p[1].name === 'shell' && p[0].cells[0].conversationId === arguments[0];`,
          ids[1],
        ),
      'the pins',
    );
  } finally {
    await app.stop({ keepHome: true });
  }
  rmSync(join(home, 'go'));

  app = await start(home);
  try {
    // The pins come back pinned and in their order; the relaunch names the active workspace
    // after its folder, as every launch does.
    await waitFor(() => app.driver.executeScript('return window.__quorvaleTest.startupRelaunchSettled()'), 'the start-up relaunch');
    assert.deepEqual(await app.state('s.workspaces.map((w) => [w.name, w.pinned === true])'), [
      ['project', true],
      ['shell', true],
    ]);
    await waitFor(() => app.state("s.view === 'grid' && Object.keys(s.sessions).length === 2"), 'the relaunch');
    const sessions = await app.state('[s.sessions[0], s.sessions[1]]');
    await waitFor(() => app.state(`s.restoreStatus[${JSON.stringify(sessions[0])}] && s.restoreStatus[${JSON.stringify(sessions[1])}]`), 'the resume checks to start');
    writeFileSync(join(home, 'go'), '');
    // Cell 0 now holds what was cell 1, so it resumes the second conversation, and the other way round.
    for (const [cell, id] of [
      [0, ids[1]],
      [1, ids[0]],
    ]) {
      await waitFor(async () => (await app.buffer(sessions[cell])).includes(`claude-args: --resume ${id}`), `cell ${cell} resuming ${id}`);
    }
    await waitFor(() => app.state(`s.restoreStatus[${JSON.stringify(sessions[0])}] !== 'resuming' && s.restoreStatus[${JSON.stringify(sessions[1])}] !== 'resuming'`), 'the verification');
    assert.equal(await app.state("Object.values(s.restoreStatus).includes('failed')"), false);
    const saved = registry().map((e) => e.conversationId);
    assert.ok(saved.includes(ids[0]) && saved.includes(ids[1]), JSON.stringify(registry()));
  } finally {
    await app.stop();
  }
});
