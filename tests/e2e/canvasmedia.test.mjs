// Media and browser nodes of the studio canvas in the real window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, makeHome, waitFor } from './app.mjs';
import { colourAt, near, pageServer, screenOrigin, waitForColour } from './browserpages.mjs';
import { animatedGif, animatedPng, animatedWebp, jpeg, largePng, png, wavHead } from './mediafiles.mjs';
import { pointer } from './xtest.mjs';

function act(driver, action, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(window.__quorvaleTest.app.getState()[arguments[0]](...arguments[1])).then(() => done(null), (e) => done(String(e)));`,
    action,
    args,
  );
}
const state = (driver, expr) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);
const rectOf = (driver, css) =>
  driver.executeScript(`const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;`, css);

// 25.5 s of a 440 Hz tone whose loudness rises and falls, as 8 kHz 16-bit mono PCM.
function wav() {
  const rate = 8000;
  const n = rate * 25.5;
  const data = Buffer.alloc(n * 2);
  for (let i = 0; i < n; i++) {
    const envelope = Math.abs(Math.sin((Math.PI * i) / (rate * 5)));
    data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * envelope * 30000), i * 2);
  }
  return Buffer.concat([wavHead(rate, 1, data.length), data]);
}

test('media nodes: a picture keeps its proportions and follows its file, a sound draws its waveform, seeks and takes the volume, a damaged one fails', async () => {
  const home = makeHome();
  const dir = join(home, 'media');
  mkdirSync(dir);
  writeFileSync(join(dir, 'wide.png'), png(200, 100));
  writeFileSync(join(dir, 'tone.wav'), wav());
  writeFileSync(join(dir, 'broken.mp3'), Buffer.from('this is not a sound'));
  const { driver, stop } = await launch({ home });
  const mouse = pointer();
  try {
    await act(driver, 'openStudio');
    await act(driver, 'setStudioWorkingDirectory', dir);
    const origin = await screenOrigin(driver);
    await act(driver, 'addStudioMedia', join(dir, 'wide.png'), 'wide.png', 100, 100, 300, 300, 'image');
    await waitFor(() => state(driver, 's.studioMedia[0]?.height === 178'), 'the picture height corrected to its ratio');

    // A corner pulled mostly sideways: the width leads and the height follows the 2:1 ratio.
    const id = await state(driver, 's.studioMedia[0].id');
    const corner = await rectOf(driver, `[data-studio-media-id="${id}"] [data-resize="br"]`);
    const from = [origin.x + corner.x + 6, origin.y + corner.y + 6];
    await mouse.press(...from);
    for (let i = 1; i <= 4; i++) await mouse.move(from[0] + 25 * i, from[1] + 3 * i);
    await mouse.release();
    await waitFor(() => state(driver, 's.studioMedia[0].width === 400 && s.studioMedia[0].height === 228'), 'the picture 400 × 228');

    await act(driver, 'addStudioMedia', join(dir, 'tone.wav'), 'tone.wav', 600, 100, 360, 128, 'audio');
    await act(driver, 'addStudioMedia', join(dir, 'broken.mp3'), 'broken.mp3', 600, 400, 360, 128, 'audio');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-audio-failed]")'), 'the damaged sound failing');
    assert.equal(await driver.executeScript('return document.querySelector("[data-audio-failed]").textContent'), 'Failed to load audio');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-audio-canvas]")'), 'the waveform');
    // Bars of different heights: the tone swells and fades.
    const heights = await waitFor(() => driver.executeScript(`
      const c = document.querySelector('[data-audio-canvas]');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height);
      const out = [];
      for (let x = 8; x < c.width - 8; x += 3) {
        let n = 0;
        for (let y = 0; y < c.height; y++) if (d.data[(y * c.width + x) * 4 + 3] > 0) n++;
        out.push(n);
      }
      return out;`), 'the waveform pixels');
    assert.ok(Math.max(...heights) > Math.min(...heights) + 10, `bars ${heights.join(',')}`);
    const time = () => driver.executeScript('return document.querySelector("[data-audio-time]").textContent');
    await waitFor(async () => (await time()) === '0:00 / 0:25', 'the duration');
    const node = `[data-studio-media-id]:has([data-audio-canvas])`;
    await (await driver.findElement({ css: `${node} button[title="Forward 10s"]` })).click();
    await waitFor(async () => (await time()) === '0:10 / 0:25', 'ten seconds on');
    await (await driver.findElement({ css: `${node} button[title="Back 10s"]` })).click();
    await waitFor(async () => (await time()) === '0:00 / 0:25', 'back at the start');
    // Muting shows 0 on the slider; moving the slider above 0 unmutes.
    await (await driver.findElement({ css: `${node} [data-audio-mute]` })).click();
    const player = () => driver.executeScript(`const a = document.querySelector('${node} audio'); const s = document.querySelector('${node} [data-audio-volume]'); return [a.muted, a.volume, s.value];`);
    await waitFor(async () => (await player())[0] === true, 'muted');
    assert.equal((await player())[2], '0');
    await (await driver.findElement({ css: `${node} [data-audio-volume]` })).sendKeys('\uE014');
    await waitFor(async () => (await player())[0] === false, 'unmuted by the slider');

    // The picture follows its file: rewritten while shown, and while another workspace is shown.
    const pictureHeight = (h) => state(driver, `s.studioMedia.find((m) => m.name === 'wide.png')?.height === ${h}`);
    writeFileSync(join(dir, 'wide.png'), png(100, 100));
    await waitFor(() => pictureHeight(428), 'the picture rewritten square while shown');
    const studio = await state(driver, 's.activeWorkspaceId');
    await act(driver, 'addWorkspace');
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-screen-shown] [data-media-image]")'), 'another workspace');
    writeFileSync(join(dir, 'wide.png'), png(400, 100));
    await act(driver, 'switchWorkspace', studio);
    await waitFor(() => pictureHeight(128), 'the picture rewritten four times as wide while away');
  } finally {
    await mouse.close();
    await stop();
  }
});

test('a picture larger than the screen shows from a copy within it, an animated one from its still image, whatever its kind', async () => {
  const home = makeHome();
  const dir = join(home, 'media');
  mkdirSync(dir);
  const files = {
    'long.png': await largePng(8000, 2000, 0x40),
    'moving.png': animatedPng(64, 32, 3),
    'long.jpg': jpeg(8000, 2000, 0x40),
    'moving.gif': animatedGif(64, 32, 3),
    'moving.webp': animatedWebp,
  };
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
  const { driver, stop } = await launch({ home });
  try {
    await act(driver, 'openStudio');
    await act(driver, 'setStudioWorkingDirectory', dir);
    await act(driver, 'addStudioMedia', join(dir, 'long.png'), 'long.png', 100, 100, 400, 300, 'image');
    await act(driver, 'addStudioMedia', join(dir, 'moving.png'), 'moving.png', 600, 100, 300, 300, 'image');
    await act(driver, 'addStudioMedia', join(dir, 'long.jpg'), 'long.jpg', 100, 500, 400, 300, 'image');
    await act(driver, 'addStudioMedia', join(dir, 'moving.gif'), 'moving.gif', 600, 500, 300, 300, 'image');
    await act(driver, 'addStudioMedia', join(dir, 'moving.webp'), 'moving.webp', 1000, 500, 300, 300, 'image');
    const natural = (name) =>
      driver.executeScript(
        `const i = document.querySelector('[data-screen-shown] img[data-media-image][alt="' + arguments[0] + '"]');
         return i && i.complete && i.naturalWidth > 0 ? [i.naturalWidth, i.naturalHeight] : null;`,
        name,
      );
    // The screen is 1920 pixels wide: the copy is 2048 pixels at most, in the picture's proportions.
    for (const name of ['long.png', 'long.jpg']) {
      assert.deepEqual(await waitFor(() => natural(name), `${name} shown`, 120_000), [2048, 512], name);
      await waitFor(() => state(driver, `s.studioMedia.find((m) => m.name === '${name}').height === 128`), `${name}'s height from its 4:1 proportions`);
    }
    for (const name of ['moving.png', 'moving.gif', 'moving.webp']) assert.deepEqual(await waitFor(() => natural(name), `${name} shown`), [64, 32], name);
    // What the page was sent for each is a still PNG: no animation in it.
    const sent = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const src = (n) => document.querySelector('[data-screen-shown] img[data-media-image][alt="' + n + '"]').src;
       Promise.all(['moving.png', 'moving.gif', 'moving.webp', 'long.jpg'].map((n) => fetch(src(n)).then((r) => r.arrayBuffer()).then((b) => {
         const png = [0x89, 0x50, 0x4e, 0x47].every((v, k) => new Uint8Array(b)[k] === v);
         return png && !new TextDecoder('latin1').decode(b).includes('acTL');
       }))).then(done, (e) => done(String(e)));`,
    );
    assert.deepEqual(sent, [true, true, true, true]);
    // The page's bound counts each picture by the copy it holds: pixels and bytes of at most that size.
    const perCopy = (w, h) => 2 * w * h * 4 + 64 * 1024;
    const bound = 2 * perCopy(2048, 512) + 3 * perCopy(64, 32);
    const total = await waitFor(async () => {
      const t = await driver.executeScript('return window.__quorvaleTest.keptMediaTotal()');
      return t >= 2 * 2048 * 512 * 4 + 3 * 64 * 32 * 4 ? t : null;
    }, 'the five pictures kept');
    assert.ok(total <= bound, `${total} counted, at most ${bound}`);
  } finally {
    await stop();
  }
});

test('a canvas browser node is clipped under the title bar, parked while dragged, behind another or too small, and no narrower than 500', async () => {
  const { server, base } = await pageServer();
  const { driver, home, stop } = await launch();
  const mouse = pointer();
  try {
    await act(driver, 'openStudio');
    await act(driver, 'setStudioWorkingDirectory', home);
    const origin = await screenOrigin(driver);
    const green = [0, 200, 0];
    await act(driver, 'addStudioBrowser', `${base}/colour/00c800`, 200, 200);
    const id = await state(driver, 's.studioBrowsers[0].id');
    const content = () => rectOf(driver, `[data-studio-browser-id="${id}"] [data-browser-content]`);
    const r0 = await waitFor(content, 'the browser node');
    await waitForColour(origin.x + r0.x + r0.w / 2, origin.y + r0.y + r0.h / 2, green, 'the page over the node');

    // Panned up so that its content starts 20 px below the window's top: the page begins at 40 px.
    await act(driver, 'setStudioViewport', { x: 0, y: -(r0.y - 20), zoom: 1 });
    let r = await content();
    assert.ok(r.y < 40, `content top ${r.y}`);
    await waitForColour(origin.x + r.x + r.w / 2, origin.y + 45, green, 'the page just under the title bar');
    assert.ok(!near(await colourAt(origin.x + r.x + r.w / 2, origin.y + 30), green), 'nothing of the page over the title bar');

    // Fewer than 50 px left on screen: parked.
    await act(driver, 'setStudioViewport', { x: 0, y: -(r0.y + r0.h - 80), zoom: 1 });
    await waitFor(async () => !near(await colourAt(origin.x + r0.x + r0.w / 2, origin.y + 60), green), 'the page parked when too little shows');
    await act(driver, 'setStudioViewport', { x: 0, y: 0, zoom: 1 });
    r = await content();
    const centre = [origin.x + r.x + r.w / 2, origin.y + r.y + r.h / 2];
    await waitForColour(...centre, green, 'the page back');

    // Parked while its header is dragged, back at the release.
    const header = await rectOf(driver, `[data-studio-browser-id="${id}"] [data-browser-header]`);
    // The free middle of the header, between the address field and the tabs.
    const grab = [origin.x + header.x + 440, origin.y + header.y + 10];
    await mouse.press(...grab);
    await mouse.move(grab[0] + 10, grab[1] + 10);
    await waitFor(async () => !near(await colourAt(...centre), green), 'the page parked while dragged');
    await mouse.release();
    await waitForColour(centre[0] + 10, centre[1] + 10, green, 'the page back after the drag');

    // Another browser node over it: its own page goes.
    await act(driver, 'addStudioBrowser', `${base}/colour/0000ff`, 600, 400);
    const moved = [centre[0] + 10, centre[1] + 10];
    await waitFor(async () => !near(await colourAt(moved[0] - 200, moved[1] - 150), green), 'the lower page parked');

    // The left edge stops at a width of 500 with the right edge fixed.
    await act(driver, 'removeStudioBrowser', await state(driver, 's.studioBrowsers[1].id'));
    const before = await state(driver, '[s.studioBrowsers[0].x, s.studioBrowsers[0].width]');
    const left = await rectOf(driver, `[data-studio-browser-id="${id}"] [data-resize="l"]`);
    // The outer half of the strip: its inner half lies under the native page.
    const at = [origin.x + left.x + 1, origin.y + left.y + left.h / 2];
    await mouse.press(...at);
    for (let i = 1; i <= 5; i++) await mouse.move(at[0] + 120 * i, at[1]);
    await mouse.release();
    await waitFor(() => state(driver, 's.studioBrowsers[0].width === 500'), 'the width at 500');
    assert.equal(await state(driver, 's.studioBrowsers[0].x + 500'), before[0] + before[1]);
  } finally {
    await mouse.close();
    await stop();
    server.close();
  }
});
