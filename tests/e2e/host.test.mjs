import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Key, Origin } from 'selenium-webdriver';
import { APP, launch } from './app.mjs';

test('Ctrl+plus, Ctrl+minus and Ctrl+wheel do not zoom the page', async () => {
  const { driver, stop } = await launch();
  try {
    const measure = () => driver.executeScript('return [window.innerWidth, window.devicePixelRatio]');
    const before = await measure();
    const body = await driver.findElement({ css: 'body' });
    await body.sendKeys(Key.chord(Key.CONTROL, '+'));
    await body.sendKeys(Key.chord(Key.CONTROL, '='));
    await body.sendKeys(Key.chord(Key.CONTROL, '-'));
    await driver
      .actions()
      .keyDown(Key.CONTROL)
      .scroll(10, 10, 0, -300, Origin.VIEWPORT)
      .scroll(10, 10, 0, -300, Origin.VIEWPORT)
      .keyUp(Key.CONTROL)
      .perform();
    assert.deepEqual(await measure(), before);
  } finally {
    await stop();
  }
});

test('application pages load local files, whole and by byte range', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-local-'));
  const file = join(dir, 'a clip #1.mp4');
  writeFileSync(file, Buffer.from('0123456789abcdefghij'));
  const { driver, stop } = await launch();
  try {
    const result = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const url = window.__QUORVALE_INTERNALS__.convertFileSrc(arguments[0]);
       Promise.all([
         fetch(url).then(async (r) => [r.status, r.headers.get('content-type'), await r.text()]),
         fetch(url, { headers: { Range: 'bytes=10-13' } })
           .then(async (r) => [r.status, r.headers.get('content-range'), await r.text()]),
       ]).then(done, (e) => done(String(e)));`,
      file,
    );
    assert.deepEqual(result, [
      [200, 'video/mp4', '0123456789abcdefghij'],
      [206, 'bytes 10-13/20', 'abcd'],
    ]);
  } finally {
    await stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a start-up failure ends the process with exit code 101 and a message', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const r = spawnSync(APP, [], { env, encoding: 'utf8', timeout: 30000 });
  assert.equal(r.status, 101);
  assert.match(r.stderr, /display/);
});
