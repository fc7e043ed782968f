// A pinned studio across a restart of the real application: its canvas is written to its
// snapshot when the window closes, its local media are copied into its media folder, and it
// comes back at the next start with its agent started again; unpinning it removes its folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor } from './app.mjs';
import { clickWithPointer } from './xtest.mjs';

const hooks = (driver) => waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');

function act(driver, action, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(window.__quorvaleTest.app.getState()[arguments[0]](...arguments[1])).then(() => done(null), (e) => done(String(e)));`,
    action,
    args,
  );
}

const state = (driver, expr) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);
const setState = (driver, patch) => driver.executeScript('window.__quorvaleTest.app.setState(arguments[0])', patch);

const box = { x: 10, y: 10, width: 200, height: 120 };
// An agent whose command line only says that it started.
const fakeAgent = { id: 'fake-agent', name: 'Fake agent', command: "echo fake''-agent-up", icon: 'F', color: '#336699', startupDelay: 500 };
const agentUp = (driver, sessionId) =>
  driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0]).includes("fake-agent-up")', sessionId);

test('a pinned studio keeps its note, media and agent through a restart, and unpinning removes its folder', async () => {
  let app = await launch();
  const { home } = app;
  let stopped = false;
  try {
    let driver = app.driver;
    await hooks(driver);
    const picture = join(home, 'pictures', 'Photo.PNG');
    mkdirSync(join(home, 'pictures'), { recursive: true });
    writeFileSync(picture, Buffer.from('\x89PNG\r\n\x1a\n not really a picture'));

    await act(driver, 'openStudio');
    const wsId = await state(driver, 's.activeWorkspaceId');
    await setState(driver, {
      studioNotes: [{ id: 'note-1', ...box, zIndex: 1, text: 'first words', color: '#ffd' }],
      studioMedia: [{ id: 'media-1', ...box, zIndex: 2, src: picture, name: 'Photo.PNG', mediaType: 'image' }],
    });
    await act(driver, 'addStudioNode', fakeAgent, 300, 40);
    const firstSession = await waitFor(() => state(driver, 's.studioNodes[0]?.sessionId'), 'the agent node');
    await waitFor(() => agentUp(driver, firstSession), 'the agent started');
    await act(driver, 'pinWorkspace', wsId);

    const studioDir = join(home, '.local', 'share', 'com.quorvaleapp.quorvale', 'studios', wsId);
    const mediaDir = join(studioDir, 'media');
    // Pinning copies the picture into the studio and points the canvas at the copy.
    const copied = await waitFor(
      () => state(driver, `s.studioMedia[0]?.src.startsWith(${JSON.stringify(mediaDir + '/')}) ? s.studioMedia[0].src : null`),
      'the picture copied into the studio',
    );
    assert.match(copied.slice(mediaDir.length + 1), /^[0-9a-f-]{36}\.png$/);
    assert.deepEqual(readFileSync(copied), readFileSync(picture));

    // The last edit, made right before the window closes, is kept.
    await setState(driver, { studioNotes: [{ id: 'note-1', ...box, zIndex: 1, text: 'last words', color: '#ffd' }] });
    await driver.executeScript(`window.__QUORVALE_INTERNALS__.invoke('plugin:window|close')`);
    await waitFor(async () => (await driver.findElements({ css: '[data-close-confirm-button]' })).length === 1, 'the confirmation');
    await clickWithPointer(driver, '[data-close-confirm-button]');
    const snapshot = join(studioDir, 'snapshot.json');
    await waitFor(() => existsSync(snapshot) && readFileSync(snapshot, 'utf8').includes('last words'), 'the last edit saved');
    const doc = JSON.parse(readFileSync(snapshot, 'utf8'));
    assert.equal(doc.studioMedia[0].src, `media/${copied.slice(mediaDir.length + 1)}`);
    assert.equal(doc.studioNodes[0].sessionId, null);
    assert.equal(doc.studioNodes[0].preset.id, 'fake-agent');
    await app.stop({ keepHome: true });
    stopped = true;

    app = await launch({ home });
    stopped = false;
    driver = app.driver;
    await hooks(driver);
    await waitFor(() => state(driver, `s.activeWorkspaceId === ${JSON.stringify(wsId)} && s.view === 'studio' && s.studioNotes[0]?.text === 'last words'`), 'the studio restored');
    assert.equal(await state(driver, 's.studioMedia[0].src'), copied);
    assert.equal(await state(driver, 's.workspaces.find((w) => w.id === s.activeWorkspaceId).pinned'), true);
    // Its agent is started again in a new session.
    const relaunched = await waitFor(() => state(driver, 's.studioNodes[0]?.sessionId'), 'the agent relaunched');
    assert.notEqual(relaunched, firstSession);
    await waitFor(() => agentUp(driver, relaunched), 'the relaunched agent started');

    await act(driver, 'unpinWorkspace', wsId);
    await waitFor(() => !existsSync(studioDir), 'the studio folder removed');
    assert.equal(await state(driver, 's.studioNotes[0].text'), 'last words');
    assert.deepEqual(readdirSync(join(home, 'pictures')), ['Photo.PNG']);
  } finally {
    if (!stopped) await app.stop();
  }
});
