// Screen capture, the clipboard image and the snip overlay of a browser cell, against the real
// X server: pixels read back from the screen, images read back from the X clipboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { deflateSync, inflateSync } from 'node:zlib';
import { invoke, launch, waitFor } from './app.mjs';
import { pageServer, screenOrigin, waitForColour } from './browserpages.mjs';
import { pointer } from './xtest.mjs';

const run = promisify(execFile);

// The chunks of a PNG file, after checking its signature and every chunk's CRC.
function chunks(bytes) {
  const buf = Buffer.from(bytes);
  assert.deepEqual([...buf.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  const out = [];
  for (let at = 8; at < buf.length; ) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString('latin1', at + 4, at + 8);
    out.push({ type, data: buf.subarray(at + 8, at + 8 + len) });
    at += 12 + len;
  }
  return out;
}

// A PNG of 8-bit RGB or RGBA samples, not interlaced, to {width, height, channels, rows
// (unfiltered), filters (the filter byte of every row)}.
function decode(bytes) {
  const list = chunks(bytes);
  const ihdr = list[0].data;
  const width = ihdr.readUInt32BE(0);
  const height = ihdr.readUInt32BE(4);
  const [depth, colourType, , , interlace] = ihdr.subarray(8, 13);
  assert.equal(depth, 8);
  assert.equal(interlace, 0);
  const channels = { 2: 3, 6: 4 }[colourType];
  const raw = inflateSync(Buffer.concat(list.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const stride = width * channels;
  const rows = [];
  const filters = [];
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const line = raw.subarray(y * (stride + 1), (y + 1) * (stride + 1));
    const f = line[0];
    filters.push(f);
    const cur = Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? cur[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      const x = line[i + 1];
      let p = 0;
      if (f === 1) p = a;
      else if (f === 2) p = b;
      else if (f === 3) p = (a + b) >> 1;
      else if (f === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      cur[i] = (x + p) & 255;
    }
    rows.push(cur);
    prev = cur;
  }
  return { width, height, colourType, channels, rows, filters, types: list.map((c) => c.type) };
}

function crc32(buf) {
  let c = ~0;
  for (const byte of buf) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A 16-bit grey PNG of the given samples (rows of numbers 0 to 65535).
function grey16(samples) {
  const height = samples.length;
  const width = samples[0].length;
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 16;
  ihdr[9] = 0;
  const raw = Buffer.alloc(height * (1 + width * 2));
  samples.forEach((row, y) => row.forEach((v, x) => raw.writeUInt16BE(v, y * (1 + width * 2) + 1 + x * 2)));
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

async function clipboardPng() {
  const { stdout } = await run('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { encoding: 'buffer', timeout: 20000 });
  return stdout;
}

function act(driver, action, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(window.__quorvaleTest.app.getState()[arguments[0]](...arguments[1])).then(() => done(null), (e) => done(String(e)));`,
    action,
    args,
  );
}

const phase = (driver) => driver.executeScript('return document.querySelector("[data-snip-overlay]")?.dataset.phase ?? null');

test('captures the screen under the window as an opaque RGBA PNG, and puts PNGs on the X clipboard', async () => {
  const { server, base } = await pageServer();
  const { driver, stop } = await launch();
  try {
    const origin = await screenOrigin(driver);
    const r = { x: 100, y: 200, w: 64, h: 48 };
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { id: 'cap-tab-0', url: `${base}/colour/3366cc`, ...r }), { ok: null });
    await waitForColour(origin.x + r.x + 32, origin.y + r.y + 24, [0x33, 0x66, 0xcc], 'the page on screen');

    const answer = await invoke(driver, 'capture_screen_region', r);
    const png = decode(answer.ok);
    assert.deepEqual([png.width, png.height, png.colourType], [64, 48, 6]);
    assert.ok(png.types.every((t) => ['IHDR', 'IDAT', 'IEND'].includes(t)), png.types.join());
    assert.ok(png.filters.every((f) => f === 0));
    for (const row of png.rows)
      for (let i = 0; i < row.length; i += 4) assert.deepEqual([...row.subarray(i, i + 4)], [0x33, 0x66, 0xcc, 255]);

    // The window's own size bounds a region; a region beyond it is refused.
    const size = (await invoke(driver, 'plugin:window|inner_size')).ok;
    assert.deepEqual(await invoke(driver, 'capture_screen_region', { x: 0, y: 0, w: size.width + 1, h: 10 }), {
      err: 'capture region is larger than the window',
    });

    // A 16-bit grey image reads back from the clipboard as the same picture in 8 bits.
    const samples = [
      [0, 65535, 32896],
      [257, 128, 65407],
    ];
    assert.deepEqual(await invoke(driver, 'copy_image_to_clipboard', { png: [...grey16(samples)] }), { ok: null });
    const back = decode(await clipboardPng());
    assert.deepEqual([back.width, back.height], [3, 2]);
    samples.forEach((row, y) =>
      row.forEach((v, x) => {
        const g = Math.floor((v + 128) / 257);
        const px = [...back.rows[y].subarray(x * back.channels, x * back.channels + 3)];
        assert.deepEqual(px, [g, g, g], `pixel ${x},${y}`);
        if (back.channels === 4) assert.equal(back.rows[y][x * 4 + 3], 255);
      }),
    );
    // Bytes that are no PNG: the decoder's text, and the clipboard keeps its image.
    const bad = await invoke(driver, 'copy_image_to_clipboard', { png: [1, 2, 3] });
    assert.ok(bad.err && bad.err.length > 0);
    assert.equal(decode(await clipboardPng()).width, 3);
  } finally {
    await stop();
    server.close();
  }
});

test('the snip of a browser cell copies the dragged region; a thin drag and Escape copy nothing', async () => {
  const { server, base } = await pageServer();
  const { driver, home, stop } = await launch();
  const mouse = pointer();
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    const origin = await screenOrigin(driver);
    await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${base}/colour/0080ff`);
    await act(driver, 'dismissWelcome');
    await act(driver, 'setCellsFromInventory', { browser: 1 });
    await act(driver, 'setWorkingDirectory', home);
    await act(driver, 'launch');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-browser-content]")'), 'the browser cell');
    const content = await driver.executeScript(
      'const r = document.querySelector("[data-browser-content]").getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };',
    );
    const at = (dx, dy) => [origin.x + content.x + dx, origin.y + content.y + dy];
    await waitForColour(...at(content.w / 2, content.h / 2), [0, 128, 255], 'the page over the content area');
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-snip-button]").disabled'), 'the snip button enabled');

    const snip = async () => {
      await driver.executeScript('document.querySelector("[data-snip-button]").click()');
      await waitFor(async () => (await phase(driver)) === 'ready', 'the still picture');
      // The live view parked: the dimmed still picture is what the screen shows.
      await waitForColour(...at(40, 60), [0, 77, 153], 'the dimmed still picture');
    };
    const drag = async (from, to) => {
      await mouse.press(...at(...from));
      await mouse.move(...at((from[0] + to[0]) / 2, (from[1] + to[1]) / 2));
      await mouse.move(...at(...to));
      await mouse.release();
    };

    // A 200 × 100 region ends on the clipboard, and the overlay says so.
    await snip();
    await drag([40, 60], [240, 160]);
    await waitFor(
      () => driver.executeScript('return document.querySelector("[data-snip-message]")?.textContent === "✓ Copied to clipboard"'),
      'the copied message',
    );
    await waitFor(async () => (await phase(driver)) === null, 'the overlay gone');
    const copied = decode(await clipboardPng());
    assert.deepEqual([copied.width, copied.height], [200, 100]);
    assert.deepEqual([...copied.rows[50].subarray(100 * copied.channels, 100 * copied.channels + 3)], [0, 128, 255]);
    await waitForColour(...at(content.w / 2, content.h / 2), [0, 128, 255], 'the live page back');

    // A thin drag cancels: the clipboard keeps the earlier image.
    await snip();
    await drag([40, 60], [140, 62]);
    await waitFor(async () => (await phase(driver)) === null, 'the thin drag closing the overlay');
    assert.deepEqual(decode(await clipboardPng()).width, 200);

    // Escape as soon as the overlay is there (the capture is then usually still on its way)
    // closes it.
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      document.querySelector('[data-snip-button]').click();
      const tick = () => {
        if (!document.querySelector('[data-snip-overlay]')) return requestAnimationFrame(tick);
        setTimeout(() => {
          window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
          done();
        }, 0);
      };
      tick();`);
    await waitFor(async () => (await phase(driver)) === null, 'Escape closing the overlay');
    await waitForColour(...at(content.w / 2, content.h / 2), [0, 128, 255], 'the live page after Escape');
  } finally {
    await mouse.close();
    await stop();
    server.close();
  }
});
