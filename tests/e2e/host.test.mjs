import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readFileSync, readlinkSync, writeFileSync, writeSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Key, Origin } from 'selenium-webdriver';
import { APP, launch, processesOfHome } from './app.mjs';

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

test('application pages load local files, whole and by byte range, and nothing under another token', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-local-'));
  const file = join(dir, 'a clip #1.mp4');
  writeFileSync(file, Buffer.from('0123456789abcdefghij'));
  const { driver, stop } = await launch();
  try {
    const result = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const url = window.__QUORVALE_INTERNALS__.convertFileSrc(arguments[0]);
       // The same address with another token.
       const forged = url.replace(/^(http:..127.0.0.1:[0-9]+.)[0-9a-f]+/, '$1' + '0'.repeat(32));
       Promise.all([
         fetch(url).then(async (r) => [r.status, r.headers.get('content-type'), await r.text()]),
         fetch(url, { headers: { Range: 'bytes=10-13' } })
           .then(async (r) => [r.status, r.headers.get('content-range'), await r.text()]),
         fetch(forged).then((r) => r.status, () => 'refused'),
         forged !== url,
       ]).then(done, (e) => done(String(e)));`,
      file,
    );
    assert.deepEqual(result, [
      [200, 'video/mp4', '0123456789abcdefghij'],
      [206, 'bytes 10-13/20', 'abcd'],
      'refused',
      true,
    ]);
  } finally {
    await stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

// The app's own process (not its web or network processes) among those of `home`.
function appPid(home) {
  return processesOfHome(home).find((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === APP;
    } catch {
      return false;
    }
  });
}

// The engine's processes of the application among those of `home`, by program name.
function engineProcesses(home, name) {
  return processesOfHome(home).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`).endsWith(`/${name}`);
    } catch {
      return false;
    }
  });
}

const rssOf = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;

test('a file of 1.5 GB reaches the page in pieces, whole and by range, while the bridge answers', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-large-'));
  const file = join(dir, 'large.bin');
  const size = 1500 * 1024 * 1024;
  const markAt = 1_000_000_000;
  execFileSync('truncate', ['-s', String(size), file]);  // sparse: reads as zeros
  const fd = openSync(file, 'r+');
  writeSync(fd, Buffer.from('head'), 0, 4, 0);
  writeSync(fd, Buffer.from('0123456789'), 0, 10, markAt);
  writeSync(fd, Buffer.from('tail'), 0, 4, size - 4);
  closeSync(fd);
  const { driver, home, stop } = await launch();
  let sampler = null;
  try {
    const pid = appPid(home);
    assert.ok(pid, 'the application process');
    // 1.5 GB through the engine takes a while on a busy machine.
    await driver.manage().setTimeouts({ script: 600000 });
    const before = rssOf(pid);
    let peak = before;
    // The page's and the network's processes, summed: where the bytes pass now.
    const engine = (name) => engineProcesses(home, name).reduce((sum, p) => sum + rssOf(p), 0);
    const engineBefore = { web: engine('WebKitWebProcess'), network: engine('WebKitNetworkProcess') };
    const enginePeak = { ...engineBefore };
    sampler = setInterval(() => {
      try {
        peak = Math.max(peak, rssOf(pid));
        for (const [key, name] of [['web', 'WebKitWebProcess'], ['network', 'WebKitNetworkProcess']])
          enginePeak[key] = Math.max(enginePeak[key], engine(name));
      } catch {}
    }, 50);
    // The page reads the whole file as a stream, keeping only its length and the bytes at
    // three places, and calls the bridge over and over until the last byte has come; then asks
    // for ten bytes by range.
    // A run that times out says where it stopped: bytes taken in, whether the last came, the
    // bridge's answers.
    const reportingProgress = (pending) =>
      pending.catch(async (e) => {
        const seen = await driver.executeScript('return window.__largeFileProgress').catch(() => null);
        throw new Error(`${e.message}; progress in the page: ${JSON.stringify(seen)}`);
      });
    const result = await reportingProgress(driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [path, markAt] = [arguments[0], arguments[1]];
       const bridge = window.__QUORVALE_INTERNALS__;
       const url = bridge.convertFileSrc(path);
       (async () => {
         // The same calls for 3 s with nothing on its way: what this machine gives anyway.
         let slowestIdle = 0;
         for (const end = performance.now() + 3000; performance.now() < end; ) {
           const t0 = performance.now();
           await bridge.invoke('get_app_version');
           slowestIdle = Math.max(slowestIdle, performance.now() - t0);
           await new Promise((ok) => setTimeout(ok, 20));
         }
         const r = await fetch(url);
         const reader = r.body.getReader();
         const total = Number(r.headers.get('content-length'));
         let head = '', mark = '', tail = '';
         // What the two loops tell each other lives on one object, never in captured locals:
         // this engine's optimised code was seen to keep reading a captured flag's first value
         // for good, and the calls went on after the last byte. The object is also what a
         // timed-out run reports.
         const progress = window.__largeFileProgress = { received: 0, finished: false, answersDuring: 0, slowest: 0 };
         const calls = (async () => {
           while (!progress.finished) {
             const t0 = performance.now();
             await bridge.invoke('get_app_version');
             progress.slowest = Math.max(progress.slowest, performance.now() - t0);
             if (!progress.finished) progress.answersDuring++;
             await new Promise((ok) => setTimeout(ok, 20));
           }
         })();
         const text = (bytes) => String.fromCharCode(...bytes);
         for (;;) {
           const { value, done: end } = await reader.read();
           if (end) break;
           const from = progress.received;
           const received = (progress.received += value.length);
           if (from < 4) head += text(value.subarray(0, 4 - from));
           if (received > markAt && from < markAt + 10)
             mark += text(value.subarray(Math.max(0, markAt - from), Math.min(value.length, markAt + 10 - from)));
           tail = (tail + text(value.subarray(Math.max(0, value.length - 4)))).slice(-4);
           // With part of the file still to come, the bridge has answered.
           while (progress.answersDuring === 0 && received > total - (64 << 20)) await new Promise((ok) => setTimeout(ok, 10));
         }
         progress.finished = true;
         await calls;
         const part = await fetch(url, { headers: { Range: 'bytes=' + markAt + '-' + (markAt + 9) } });
         return {
           status: r.status, length: r.headers.get('content-length'), received: progress.received, head, mark, tail,
           answersDuring: progress.answersDuring, slowest: progress.slowest, slowestIdle,
           part: [part.status, part.headers.get('content-range'), part.headers.get('content-length'), await part.text()],
         };
       })().then(done, (e) => done(String(e)));`,
      file,
      markAt,
    ));
    clearInterval(sampler);
    assert.equal(typeof result, 'object', String(result));
    const { slowest, slowestIdle, answersDuring, ...seen } = result;
    assert.deepEqual(seen, {
      status: 200,
      length: String(size),
      received: size,
      head: 'head',
      mark: '0123456789',
      tail: 'tail',
      part: [206, `bytes ${markAt}-${markAt + 9}/${size}`, '10', '0123456789'],
    });
    assert.ok(answersDuring > 0, 'the bridge answered while the file was on its way');
    const mib = (n) => (n / 2 ** 20).toFixed(0);
    t.diagnostic(`bridge: ${answersDuring} answers during the transfer, slowest ${slowest.toFixed(1)} ms ` +
      `(${slowestIdle.toFixed(1)} ms with nothing on its way); ` +
      `application memory ${mib(before)} MiB before, peak +${((peak - before) / 2 ** 20).toFixed(1)} MiB; ` +
      `web processes ${mib(engineBefore.web)} MiB before, peak +${mib(enginePeak.web - engineBefore.web)} MiB; ` +
      `network process ${mib(engineBefore.network)} MiB before, peak +${mib(enginePeak.network - engineBefore.network)} MiB`);
  } finally {
    // A failed script must not leave the sampler keeping this process alive.
    clearInterval(sampler);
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
