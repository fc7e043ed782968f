// Page zoom per cell and page volume of browser views, with loopback pages that report their
// width and hold an audio element.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, invoke, waitFor } from './app.mjs';
import { pageServer, screenOrigin } from './browserpages.mjs';
import { pointer, xtest } from './xtest.mjs';

// Reports its width on load and on every resize, its audio's volume on every change, and
// (without an audio element) navigates to the address its query names, then, once that
// request has gone to the host, to the one named as "then": what that one does shows that
// the first was handled.
const PAGE = `<!doctype html><html style="height:100%;background:#204060"><body>
<script>
  const id = new URLSearchParams(location.search).get('id');
  const send = (r) => fetch('/report', { method: 'POST', body: JSON.stringify({ id, ...r }) });
  addEventListener('load', () => send({ width: innerWidth }));
  addEventListener('resize', () => send({ width: innerWidth }));
  const go = new URLSearchParams(location.search).get('go');
  if (go) {
    addEventListener('load', () => setTimeout(async () => {
      location.href = go;
      await send({ stayed: true });
      const then = new URLSearchParams(location.search).get('then');
      if (then) location.href = then;
    }, 50));
  } else {
    const a = document.createElement('audio');
    a.src = '/silence.wav';
    a.addEventListener('volumechange', () => send({ volume: a.volume, muted: a.muted }));
    document.body.appendChild(a);
  }
</script></body></html>`;

// A second of silence as a WAV file.
function silence() {
  const samples = 8000;
  const b = Buffer.alloc(44 + samples);
  b.write('RIFF', 0); b.writeUInt32LE(36 + samples, 4); b.write('WAVE', 8); b.write('fmt ', 12);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(8000, 28); b.writeUInt16LE(1, 32); b.writeUInt16LE(8, 34); b.write('data', 36);
  b.writeUInt32LE(samples, 40); b.fill(128, 44);
  return b;
}

test('zoom is kept per cell and shared by its tabs; the volume reaches every tab of a cell and pages report theirs', async () => {
  const { server, reports, base } = await pageServer({
    '/page': PAGE,
    '/silence.wav': (req, res) => {
      res.setHeader('Content-Type', 'audio/wav');
      res.end(silence());
    },
  });
  const { driver, stop } = await launch();
  const widthOf = (id) => [...reports].reverse().find((r) => r.id === id && r.width !== undefined)?.width;
  const create = async (id, x, y, extra = '') => {
    const url = `${base}/page?id=${id}${extra}`;
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { id, url, x, y, w: 400, h: 300 }), { ok: null });
    // Loaded at 1 (a page that asks for a zoom may be zoomed by now).
    await waitFor(() => reports.some((r) => r.id === id && r.width === 400), `${id} loaded`);
  };
  const zoomed = (id, factor) => Math.abs(widthOf(id) - 400 / factor) <= 1.5;
  try {
    const origin = await screenOrigin(driver);
    await driver.executeScript(`window.__volumeEvents = [];
      window.__QUORVALE_INTERNALS__.listen('browser-volume', (e) => window.__volumeEvents.push(JSON.stringify(e.payload)));`);
    await create('browser-5-tab-0', 0, 0);
    await create('browser-5-tab-1', 450, 0);
    await create('browser-50-tab-0', 900, 0);

    // One Ctrl+wheel notch over the first view zooms both views of its cell, not the other cell.
    await xtest('wheel', origin.x + 200, origin.y + 150, 'up', 'ctrl');
    await waitFor(() => zoomed('browser-5-tab-0', 1.15) && zoomed('browser-5-tab-1', 1.15), 'both tabs at 1.15');
    assert.equal(widthOf('browser-50-tab-0'), 400);
    // Ctrl+0 in the page returns to 1.
    const mouse = pointer();
    await mouse.press(origin.x + 200, origin.y + 150);
    await mouse.release();
    await mouse.close();
    await xtest('key', 'ctrl+0');
    await waitFor(() => zoomed('browser-5-tab-0', 1) && zoomed('browser-5-tab-1', 1), 'both tabs back at 1');
    // Nine notches down stop at 0.25.
    for (let i = 0; i < 9; i++) await xtest('wheel', origin.x + 200, origin.y + 150, 'down', 'ctrl');
    await waitFor(() => zoomed('browser-5-tab-0', 0.25), 'the lower limit');
    await xtest('wheel', origin.x + 200, origin.y + 150, 'down', 'ctrl');
    // Closing the cell's last view forgets its zoom: a new view of the cell shows at 1.
    await invoke(driver, 'close_browser_webview', { id: 'browser-5-tab-0' });
    await invoke(driver, 'close_browser_webview', { id: 'browser-5-tab-1' });
    await create('browser-5-tab-2', 0, 0);

    // A page's own zoom requests: a reset wins over a scale and the page stays; an encoded
    // value is no number. Each is followed by a scale of 1.25, which comes after it.
    const request = (go, then) => `&go=${encodeURIComponent(go)}&then=${encodeURIComponent(then)}`;
    await create('browser-6-tab-0', 0, 350, request('quorvale-zoom:?reset=1&scale=2', 'quorvale-zoom:?scale=1.25'));
    await waitFor(() => reports.some((r) => r.id === 'browser-6-tab-0' && r.stayed), 'the page stayed');
    await waitFor(() => widthOf('browser-6-tab-0') !== 400, 'the zoom after the reset');
    assert.ok(zoomed('browser-6-tab-0', 1.25), `width ${widthOf('browser-6-tab-0')}`);
    await create('browser-60-tab-0', 450, 350, request('quorvale-zoom:?scale=%32', 'quorvale-zoom:?scale=1.25'));
    await waitFor(() => reports.some((r) => r.id === 'browser-60-tab-0' && r.stayed), 'the second page stayed');
    await waitFor(() => widthOf('browser-60-tab-0') !== 400, 'the zoom after the encoded value');
    assert.ok(zoomed('browser-60-tab-0', 1.25), `width ${widthOf('browser-60-tab-0')}`);

    // Volume for every tab of browser-7, reported back as an event.
    await create('browser-7-tab-0', 900, 350);
    const volumeOf = () => [...reports].reverse().find((r) => r.id === 'browser-7-tab-0' && r.volume !== undefined);
    assert.deepEqual(await invoke(driver, 'set_browser_volume', { idPrefix: 'browser-7', level: 0.35 }), { ok: null });
    // (The media layer keeps volumes in single precision: 0.35 reads 0.3499999940395355.)
    await waitFor(() => Math.abs(volumeOf()?.volume - 0.35) < 1e-6 && volumeOf().muted === false, 'the audio at 0.35');
    await waitFor(
      () => driver.executeScript('return window.__volumeEvents.includes(\'{"level":0.35,"webviewId":"browser-7-tab-0"}\')'),
      'the volume event',
    );
    await invoke(driver, 'set_browser_volume', { idPrefix: 'browser-7', level: 0 });
    await waitFor(() => volumeOf()?.muted === true, 'muted');
    await waitFor(() => driver.executeScript('return window.__volumeEvents.includes(\'{"level":0,"webviewId":"browser-7-tab-0"}\')'), 'level 0');
    await invoke(driver, 'set_browser_volume', { idPrefix: 'browser-7', level: 1.7 });
    await waitFor(() => volumeOf()?.volume === 1 && volumeOf().muted === false, 'the audio at 1');

    // A page's own volume reports: clamped, and nothing for a value that is no number.
    await create('browser-8-tab-0', 0, 700, `&go=${encodeURIComponent('quorvale-volume:?v=1.5')}`);
    await waitFor(() => driver.executeScript('return window.__volumeEvents.includes(\'{"level":1,"webviewId":"browser-8-tab-0"}\')'), 'level 1.0');
    await create('browser-9-tab-0', 450, 700, request('quorvale-volume:?v=NaN', 'quorvale-volume:?v=0.5'));
    await waitFor(() => reports.some((r) => r.id === 'browser-9-tab-0' && r.stayed), 'the NaN page stayed');
    await waitFor(() => driver.executeScript('return window.__volumeEvents.some((e) => e.includes("browser-9-tab-0"))'), 'the level after NaN');
    assert.deepEqual(await driver.executeScript('return window.__volumeEvents.filter((e) => e.includes("browser-9-tab-0"))'), [
      '{"level":0.5,"webviewId":"browser-9-tab-0"}',
    ]);
  } finally {
    await stop();
    server.close();
  }
});
