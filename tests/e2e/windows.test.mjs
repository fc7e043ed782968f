// Detached windows, window events (close requests, focus, scale, file drops) and the
// access list per window label.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { endOwnWindow, launch, invoke, waitFor, waitForPage, windowSettled } from './app.mjs';
import { pointer, xtest } from './xtest.mjs';

// Opens a window as the shell opens one for a detached workspace; switches the driver to it.
async function openDetached(driver, label, extra = {}) {
  const main = await driver.getWindowHandle();
  const before = await driver.getAllWindowHandles();
  const r = await invoke(driver, 'plugin:webview|create_webview_window', {
    label, url: '/', title: '', width: 1400, height: 900, center: true, decorations: false, ...extra,
  });
  assert.deepEqual(r, { ok: null });
  const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.includes(h)), 'the new window');
  await driver.switchTo().window(handle);
  await waitForPage(driver);
  return { main, handle };
}

test('a detached window runs the same front end with the same storage, and can minimise, maximise and destroy itself', async () => {
  const { driver, stop } = await launch();
  try {
    assert.deepEqual(await invoke(driver, 'plugin:window|get_all_windows'), { ok: ['main'] });
    await driver.executeScript(`localStorage.setItem('quorvale-probe-shared', 'same storage')`);
    const label = `quorvale-${Date.now()}`;
    const { main } = await openDetached(driver, label);
    assert.equal(await driver.executeScript('return window.__QUORVALE_INTERNALS__.windowLabel'), label);
    assert.equal(await driver.executeScript(`return localStorage.getItem('quorvale-probe-shared')`), 'same storage');
    assert.deepEqual(await invoke(driver, 'get_app_version'), { ok: '2.7.0' });
    assert.deepEqual(await invoke(driver, 'plugin:window|is_decorated'), { ok: false });
    assert.deepEqual(await invoke(driver, 'plugin:window|set_size'), { err: 'Command plugin:window|set_size not allowed by ACL' });
    assert.deepEqual(await invoke(driver, 'plugin:webview|create_webview_window', { label }), {
      err: `a webview with label \`${label}\` already exists`,
    });

    // Events reach every application window.
    await driver.executeScript(`window.__seen = []; window.__QUORVALE_INTERNALS__.listen('test-both', (e) => window.__seen.push(e.payload.seq))`);
    await driver.switchTo().window(main);
    await driver.executeScript(`window.__seen = []; window.__QUORVALE_INTERNALS__.listen('test-both', (e) => window.__seen.push(e.payload.seq))`);
    await driver.executeAsyncScript(
      `fetch('quorvale://localhost/__test__/emit', { method: 'POST', headers: { 'Quorvale-Invoke-Key': window.__QUORVALE_TEST__.invokeKey },
         body: JSON.stringify({ event: 'test-both', count: 3 }) }).then(() => arguments[0]())`,
    );
    for (const h of [main, (await driver.getAllWindowHandles()).find((x) => x !== main)]) {
      await driver.switchTo().window(h);
      assert.deepEqual(await waitFor(() => driver.executeScript('return window.__seen.length === 3 && window.__seen'), 'events'), [0, 1, 2]);
    }

    assert.deepEqual(await invoke(driver, 'plugin:window|minimize'), { ok: null });
    await waitFor(async () => (await invoke(driver, 'plugin:window|is_minimized')).ok, 'minimised');
    assert.deepEqual(await invoke(driver, 'plugin:window|toggle_maximize'), { ok: null });
    await waitFor(async () => (await invoke(driver, 'plugin:window|is_maximized')).ok, 'maximised');
    assert.deepEqual(await invoke(driver, 'plugin:window|set_focus'), { ok: null });
    assert.deepEqual(await invoke(driver, 'plugin:webview|set_webview_focus'), { ok: null });
    await endOwnWindow(driver);
    await waitFor(async () => (await driver.getAllWindowHandles()).length === 1, 'the window to go');
    await driver.switchTo().window(main);
    assert.deepEqual(await invoke(driver, 'plugin:window|get_all_windows'), { ok: ['main'] });
  } finally {
    await stop();
  }
});

// An application page that runs no front end (a script of the asset set shown as text), so that
// only the test's own listeners are there.
async function showBarePage(driver) {
  const src = await driver.executeScript(`return document.querySelector('script[type=module]').src`);
  await driver.get(src);
  await waitFor(() => driver.executeScript('return !!window.__QUORVALE_INTERNALS__'), 'the bridge on the bare page');
}

test('a close request is held while the page listens for it, and closes the window otherwise', async () => {
  const { driver, stop } = await launch();
  try {
    const { main } = await openDetached(driver, `quorvale-${Date.now()}`);
    await showBarePage(driver);
    await driver.executeScript(`window.__requests = 0;
      window.__stop = window.__QUORVALE_INTERNALS__.listen('window:close-requested', () => window.__requests++);`);
    await invoke(driver, 'plugin:window|close');
    await waitFor(() => driver.executeScript('return window.__requests === 1'), 'the close request');
    assert.equal((await driver.getAllWindowHandles()).length, 2);
    await driver.executeScript(`window.__QUORVALE_INTERNALS__.unlisten('window:close-requested', window.__stop)`);
    await endOwnWindow(driver, 'plugin:window|close');
    await waitFor(async () => (await driver.getAllWindowHandles()).length === 1, 'the window to close');
    await driver.switchTo().window(main);
    assert.deepEqual(await invoke(driver, 'plugin:window|get_all_windows'), { ok: ['main'] });
  } finally {
    await stop();
  }
});

test('windows outside "main" and "quorvale-*" get no framework command, but the application commands', async () => {
  const { driver, stop } = await launch();
  try {
    for (const label of ['quorvale', 'settings']) {
      const { main } = await openDetached(driver, label, { width: 400, height: 300 });
      assert.deepEqual(await invoke(driver, 'plugin:window|minimize'), { err: 'Command plugin:window|minimize not allowed by ACL' });
      assert.deepEqual(await invoke(driver, 'plugin:window|is_maximized'), { err: 'Command plugin:window|is_maximized not allowed by ACL' });
      assert.deepEqual(await invoke(driver, 'get_app_version'), { ok: '2.7.0' });
      await driver.switchTo().window(main);
    }
  } finally {
    await stop();
  }
});

test('focus changes reach the window that gained or lost the focus', async () => {
  const { driver, stop } = await launch();
  try {
    const listen = `window.__focus = []; window.__QUORVALE_INTERNALS__.listen('window:focus-changed', (e) => window.__focus.push(e.payload));`;
    await driver.executeScript(listen);
    const { main } = await openDetached(driver, `quorvale-${Date.now()}`, { width: 600, height: 400 });
    await driver.executeScript(listen);
    await invoke(driver, 'plugin:window|set_focus');
    await waitFor(async () => (await invoke(driver, 'plugin:window|is_focused')).ok, 'the focus');
    await driver.switchTo().window(main);
    await waitFor(() => driver.executeScript('return window.__focus.includes(false)'), 'main losing the focus');
    await invoke(driver, 'plugin:window|set_focus');
    await waitFor(() => driver.executeScript('return window.__focus.at(-1) === true'), 'main regaining the focus');
  } finally {
    await stop();
  }
});

test('files dropped from another program reach the page only as the drag-drop event', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-drop-'));
  const files = [join(dir, 'notes one.txt'), join(dir, 'ünïcode.md')];
  for (const f of files) writeFileSync(f, 'x');
  const { driver, stop } = await launch({ env: { GDK_SCALE: '2' } });
  try {
    assert.deepEqual(await invoke(driver, 'plugin:window|scale_factor'), { ok: 2 });
    assert.equal(await driver.executeScript('return window.devicePixelRatio'), 2);
    await driver.executeScript(`
      window.__drops = []; window.__dom = [];
      for (const t of ['dragenter', 'dragover', 'drop']) document.addEventListener(t, (e) => window.__dom.push(t), true);
      window.__QUORVALE_INTERNALS__.listen('window:drag-drop', (e) => window.__drops.push(e.payload));
      window.__hover = [];
      for (const t of ['window:drag-enter', 'window:drag-over', 'window:drag-leave'])
        window.__QUORVALE_INTERNALS__.listen(t, (e) => window.__hover.push(t.slice(7)));`);
    // Screen and drop positions are physical pixels; the view starts at its inner position
    // (measured once the window has settled maximised).
    await waitFor(async () => (await invoke(driver, 'plugin:window|is_maximized')).ok, 'maximised');
    await waitFor(async () => {
      const p = (await invoke(driver, 'plugin:window|outer_position')).ok;
      return p.x === 0 && p.y === 0;
    }, 'the window at the screen origin');
    // The page is laid out at the maximised size only once the window manager is done with it.
    await waitFor(() => driver.executeScript('return window.innerWidth === screen.width && window.innerHeight === screen.height'), 'the page at the screen size');
    const origin = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const at = { x: 600, y: 400 };
    await xtest('drag', origin.x + at.x, origin.y + at.y, ...files);
    const drops = await waitFor(() => driver.executeScript('return window.__drops.length && window.__drops'), 'the drop event');
    assert.equal(drops.length, 1);
    assert.deepEqual(drops[0].paths, files);
    // Within one logical pixel: the pointer's physical position is rounded to logical ones.
    assert.ok(Math.abs(drops[0].position.x - at.x) <= 2 && Math.abs(drops[0].position.y - at.y) <= 2, JSON.stringify(drops[0]));
    assert.deepEqual(await driver.executeScript('return window.__dom'), []);
    // The drag was announced while it hovered: entered once, left (GTK leaves before a drop) once.
    const hover = await waitFor(() => driver.executeScript('return window.__hover.includes("drag-leave") && window.__hover'), 'the drag-leave event');
    assert.equal(hover[0], 'drag-enter');
    assert.equal(hover.filter((h) => h === 'drag-enter').length, 1);
    assert.equal(hover.filter((h) => h === 'drag-leave').length, 1);
  } finally {
    await stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a press on the caption region moves the window; one on a top-edge strip resizes it', async () => {
  const { driver, stop } = await launch();
  const mouse = pointer();
  try {
    await invoke(driver, 'plugin:window|toggle_maximize');
    // Pressed where the restored window lies: once it has its restored size.
    await windowSettled(driver, false);
    // The page notes when its drag requests have been answered.
    await driver.executeScript(`
      window.__answered = 0;
      const invoke = window.__QUORVALE_INTERNALS__.invoke;
      const bar = document.createElement('div');
      bar.setAttribute('data-quorvale-drag-region', '');
      bar.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:40px;z-index:2147483647';
      bar.addEventListener('mousedown', () => setTimeout(() => invoke('get_app_version').then(() => window.__answered++)));
      const strip = document.createElement('div');
      strip.style.cssText = 'position:fixed;left:400px;top:0;width:200px;height:5px;z-index:2147483647';
      strip.addEventListener('mousedown', (e) => {
        if (e.button === 0) invoke('plugin:window|start_resize_dragging', { value: 'North' }).then(() => window.__answered++);
      });
      document.body.append(bar, strip);`);
    const outer = async () => (await invoke(driver, 'plugin:window|outer_position')).ok;
    const size = async () => (await invoke(driver, 'plugin:window|outer_size')).ok;
    const answered = (n) => waitFor(() => driver.executeScript(`return window.__answered === ${n}`), 'the drag request');

    // Move: once the window manager has taken the drag, the window follows the pointer.
    const view = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const before = await outer();
    await mouse.press(view.x + 150, view.y + 20);
    await answered(1);
    await mouse.move(view.x + 160, view.y + 30);
    await waitFor(async () => (await outer()).x !== before.x, 'the move to start');
    await mouse.move(view.x + 250, view.y + 140);
    await waitFor(async () => {
      const p = await outer();
      return p.x - before.x === 100 && p.y - before.y === 120;
    }, 'the window at the pointer');
    await mouse.release();

    // Resize from the top edge: the bottom stays, the top follows the pointer.
    const top = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const height = (await size()).height;
    await mouse.press(top.x + 500, top.y + 2);
    await answered(2);
    await mouse.move(top.x + 500, top.y - 10);
    await waitFor(async () => (await size()).height !== height, 'the resize to start');
    await mouse.move(top.x + 500, top.y - 60);
    await waitFor(async () => (await size()).height - height === 62, 'the window grown to the pointer');
    await mouse.release();
  } finally {
    await mouse.close();
    await stop();
  }
});
