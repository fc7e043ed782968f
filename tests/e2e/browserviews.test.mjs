// Browser views in the back end: pages from a loopback server in views laid over the window,
// placement, closing, and what their pages cannot reach.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, writeFileSync, rmSync, readFileSync, readdirSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { appPid, launch, invoke, waitFor, waitForPage } from './app.mjs';
import { USER_AGENT, pageServer, screenOrigin, colourAt, near, waitForColour } from './browserpages.mjs';

test('a browser view shows its page at its rectangle, moves with bursts of placements and closes', async () => {
  const { server, agents, base } = await pageServer();
  const { driver, stop } = await launch();
  try {
    const origin = await screenOrigin(driver);
    const blue = [0, 128, 255];
    const create = { id: 'e2e-1-tab-0', url: `${base}/colour/0080ff`, x: 100, y: 150, w: 300, h: 200 };
    assert.deepEqual(await invoke(driver, 'create_browser_webview', create), { ok: null });
    await waitForColour(origin.x + 250, origin.y + 250, blue, 'the page at its rectangle');
    assert.ok(agents.includes(USER_AGENT), JSON.stringify(agents));
    // The label is taken, also by the application's own windows.
    assert.deepEqual(await invoke(driver, 'create_browser_webview', create), {
      err: 'a webview with label `e2e-1-tab-0` already exists',
    });
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { ...create, id: 'main' }), {
      err: 'a webview with label `main` already exists',
    });
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { ...create, id: 'x-tab-9', url: 'a b' }), {
      err: 'invalid url "a b": invalid domain character',
    });

    // Fifty placements in one burst end at the last rectangle.
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const i = window.__QUORVALE_INTERNALS__;
      const all = [];
      for (let k = 0; k < 50; k++)
        all.push(i.invoke('update_browser_webview_bounds', { id: 'e2e-1-tab-0', x: 300 + 4 * k, y: 200 + 2 * k, w: 200 + k, h: 100 + k }));
      Promise.all(all).then(done, done);`);
    const last = { x: 300 + 4 * 49, y: 200 + 2 * 49, w: 249, h: 149 };
    await waitForColour(origin.x + last.x + last.w - 5, origin.y + last.y + last.h - 5, blue, 'the view at the last rectangle');
    assert.ok(!near(await colourAt(origin.x + 150, origin.y + 200), blue), 'the old place is clear');

    // close_browser_webview for an application window's label changes nothing.
    assert.deepEqual(await invoke(driver, 'close_browser_webview', { id: 'main' }), { ok: null });
    assert.deepEqual(await invoke(driver, 'navigate_browser_webview', { id: 'main', url: `${base}/colour/ff0000` }), { err: 'browser view `main` not found', code: 'view-gone' });
    assert.deepEqual(await invoke(driver, 'get_app_version'), { ok: '2.7.0' });
    assert.equal(await driver.executeScript('return location.protocol'), 'quorvale:');

    // Navigation, then close; the label is free again afterwards.
    assert.deepEqual(await invoke(driver, 'navigate_browser_webview', { id: 'e2e-1-tab-0', url: `${base}/colour/00ff00` }), { ok: null });
    await waitForColour(origin.x + last.x + 20, origin.y + last.y + 20, [0, 255, 0], 'the navigated page');
    assert.deepEqual(await invoke(driver, 'close_browser_webview', { id: 'e2e-1-tab-0' }), { ok: null });
    await waitFor(async () => !near(await colourAt(origin.x + last.x + 20, origin.y + last.y + 20), [0, 255, 0]), 'the view gone');
    await waitFor(async () => (await invoke(driver, 'create_browser_webview', create)).ok === null, 'the label free again');
    await waitForColour(origin.x + 250, origin.y + 250, blue, 'the new view');
    assert.deepEqual(await invoke(driver, 'close_all_browser_webviews'), { ok: null });
    await waitFor(async () => !near(await colourAt(origin.x + 250, origin.y + 250), blue), 'every view closed');
  } finally {
    await stop();
    server.close();
  }
});

test("a browser view's page reaches neither the bridge, the app's pages nor other local files", async () => {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-bv-'));
  const secret = join(dir, 'secret.txt');
  const local = join(dir, 'page one.html');
  writeFileSync(secret, 'secret');
  writeFileSync(local, '<!doctype html><html style="background:#ff00ff;height:100%"></html>');
  const probe = `<!doctype html><script>
    (async () => {
      const r = { internals: typeof window.__QUORVALE_INTERNALS__ };
      const attempt = async (name, fn) => { try { r[name] = await fn(); } catch (e) { r[name] = 'refused'; } };
      await attempt('ipc', async () => {
        const res = await fetch('quorvale://localhost/__ipc__/get_app_version', { method: 'POST', body: '{}' });
        return res.ok ? await res.text() : 'refused';
      });
      await attempt('asset', async () => (await fetch('quorvale://localhost/index.html')).ok ? 'read' : 'refused');
      await attempt('file', async () => {
        const res = await fetch('qvfile://localhost/' + encodeURIComponent(SECRET));
        return res.ok ? await res.text() : 'refused';
      });
      await fetch('/report', { method: 'POST', body: JSON.stringify(r) });
      // Refused: the page stays and reports once more (a move that is followed takes it away first).
      const move = await navigation.navigate('quorvale://localhost/index.html').committed.then(() => 'followed', (e) => e.name);
      await fetch('/report', { method: 'POST', body: JSON.stringify({ stayed: location.href, move }) });
    })();
  </script>`.replace('SECRET', JSON.stringify(secret));
  // Redirects to local files, which the view refuses; each is sent once `release` is called, so
  // that the address the view reports while it waits is seen first.
  let release = null;
  const redirect = (to) => (req, res) => {
    release = () => {
      res.writeHead(302, { Location: to });
      res.end();
    };
  };
  const { server, reports, base } = await pageServer({
    '/probe': probe,
    '/to-file': redirect(`file://${secret}`),
    '/to-qvfile': redirect(`qvfile://localhost${secret}`),
  });
  const { driver, stop } = await launch();
  try {
    const origin = await screenOrigin(driver);
    assert.deepEqual(
      await invoke(driver, 'create_browser_webview', { id: 'iso-tab-0', url: `${base}/probe`, x: 0, y: 0, w: 200, h: 200 }),
      { ok: null },
    );
    await waitFor(() => reports.length === 2, 'both reports');
    assert.deepEqual(reports[0], { internals: 'undefined', ipc: 'refused', asset: 'refused', file: 'refused' });
    assert.deepEqual(reports[1], { stayed: `${base}/probe`, move: 'AbortError' });
    // A redirect to a local file goes nowhere: the view reports the page it stays on.
    await driver.executeScript(`window.__e2ePages = [];
      window.__QUORVALE_INTERNALS__.listen('browser-page', (e) => window.__e2ePages.push(e.payload.url));`);
    const reported = () => driver.executeScript('return window.__e2ePages.at(-1) ?? null');
    for (const to of ['/to-file', '/to-qvfile']) {
      assert.deepEqual(await invoke(driver, 'navigate_browser_webview', { id: 'iso-tab-0', url: `${base}${to}` }), { ok: null });
      await waitFor(async () => (await reported()) === `${base}${to}`, `the address on its way to ${to}`);
      (await waitFor(() => release, `the request for ${to}`))();
      release = null;
      await waitFor(async () => (await reported()) !== `${base}${to}`, `the report after ${to}`);
      assert.equal(await reported(), `${base}/probe`);
    }
    // The local page it is sent to is served to it.
    const address = `file://${local.split('/').map(encodeURIComponent).join('/')}`;
    assert.deepEqual(
      await invoke(driver, 'create_browser_webview', { id: 'iso-tab-1', url: address, x: 300, y: 300, w: 200, h: 200 }),
      { ok: null },
    );
    await waitForColour(origin.x + 400, origin.y + 400, [255, 0, 255], 'the local page');
    await invoke(driver, 'close_all_browser_webviews');
  } finally {
    await stop();
    server.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a browser view asked for by a detached window appears in that window', async () => {
  const { server, base } = await pageServer();
  const { driver, stop } = await launch();
  try {
    const main = await driver.getWindowHandle();
    const before = await driver.getAllWindowHandles();
    const label = `quorvale-${Date.now()}`;
    assert.deepEqual(
      await invoke(driver, 'plugin:webview|create_webview_window', {
        label, url: '/', title: '', width: 800, height: 600, center: true, decorations: false,
      }),
      { ok: null },
    );
    const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.includes(h)), 'the new window');
    await driver.switchTo().window(handle);
    await waitForPage(driver);
    await waitFor(async () => (await invoke(driver, 'plugin:window|is_visible')).ok, 'the window shown');
    const inner = (await invoke(driver, 'plugin:window|inner_position')).ok;
    assert.deepEqual(
      await invoke(driver, 'create_browser_webview', { id: 'det-tab-0', url: `${base}/colour/ffaa00`, x: 20, y: 20, w: 200, h: 150 }),
      { ok: null },
    );
    await waitForColour(inner.x + 120, inner.y + 95, [255, 170, 0], 'the page inside the detached window');
    await driver.switchTo().window(main);
  } finally {
    await stop();
    server.close();
  }
});

const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

test("a page storming its address with megabytes is refused; one that gets round it is stopped; long addresses are reported cut, and the bridge keeps answering", async () => {
  // A hostile page: 1 MB pushed addresses, each followed by a pushed address of 16 KB (long but
  // allowed), 40 times; then, once the test has seen the last push reported, 2 MB fragments,
  // which the page's own process refuses; then 2 MB fragments given to a fresh empty frame, where
  // nothing of ours runs, again and again.
  const storm = `<!doctype html><title>storm</title><body><script>
    const mb = 'x'.repeat(1 << 20);
    const big = 'y'.repeat(2 << 20);
    const long = 'z'.repeat(16 << 10);
    const report = (what) => fetch('/report', { method: 'POST', body: JSON.stringify(what) });
    let n = 0, refused = 0, f = 0;
    function pushes() {
      for (let k = 0; k < 4; k++) {
        n++;
        try { history.pushState(null, '', '/storm?' + n + '=' + mb); } catch (e) { if (e.name === 'SecurityError') refused++; }
        history.pushState(null, '', '/storm?' + n + '=' + long);
      }
      if (n < 40) setTimeout(pushes, 0);
      else report({ stormDone: n, refused }).then(() => fetch('/go')).then(fragments);
    }
    function fragments() {
      for (let k = 0; k < 4; k++) location.hash = big + ++f;
      if (f < 160) setTimeout(fragments, 0);
      else report({ fragmentsDone: f, hash: location.hash.length }).then(() => { f = 0; frameFragments(document.body.appendChild(document.createElement('iframe')).contentWindow); });
    }
    function frameFragments(frame) {
      for (let k = 0; k < 4; k++) frame.location.hash = big + ++f;
      if (f < 400) setTimeout(() => frameFragments(frame), 0);
      else report({ frameFragmentsDone: f });
    }
    pushes();
  </script>`;
  let go;
  const { server, reports, base } = await pageServer({ '/storm': storm, '/go': (req, res) => (go = () => res.end()) });
  const { driver, home, stop } = await launch();
  try {
    const pid = appPid(home);
    assert.ok(pid, 'the application process');
    // The app page hears the reports and times bridge round trips until told to stop.
    await driver.executeScript(`
      const s = window.__e2eStorm = { reports: 0, longest: 0, last: null, title: null, rtts: [], stop: false };
      window.__QUORVALE_INTERNALS__.listen('browser-page', (e) => {
        if (e.payload.webviewId !== 'storm-tab-0') return;
        s.reports++;
        s.longest = Math.max(s.longest, e.payload.url.length);
        s.last = e.payload.url;
        s.title = e.payload.title;
      });
      (async () => {
        while (!s.stop) {
          const t = performance.now();
          await window.__QUORVALE_INTERNALS__.invoke('get_app_version', {});
          s.rtts.push(performance.now() - t);
          await new Promise((r) => setTimeout(r, 20));
        }
      })();`);
    const before = rssMiB(pid);
    let peak = before;
    assert.deepEqual(
      await invoke(driver, 'create_browser_webview', { id: 'storm-tab-0', url: `${base}/storm`, x: 0, y: 0, w: 300, h: 200 }),
      { ok: null },
    );
    await waitFor(() => {
      peak = Math.max(peak, rssMiB(pid));
      return reports.some((r) => r.stormDone);
    }, 'the pushes over', 120000);
    const done = reports.find((r) => r.stormDone);
    assert.equal(done.refused, done.stormDone, 'every megabyte address refused');
    const pushed = await waitFor(() => driver.executeScript(`
      const s = window.__e2eStorm;
      return s.last && s.last.startsWith(arguments[0]) ? s.last : null;`, `${base}/storm?${done.stormDone}=zzz`), 'the last pushed address reported', 60000);
    assert.ok(pushed.length <= 4096, `the last pushed address is reported with ${pushed.length} bytes`);
    const afterPushes = { peak, now: rssMiB(pid) };
    await waitFor(() => go, 'the page waiting to go on');
    go();
    const fragments = await waitFor(() => reports.find((r) => r.fragmentsDone), 'the fragments over', 120000);
    assert.equal(fragments.hash, 0, 'no 2 MB fragment taken');
    const s = await waitFor(async () => {
      peak = Math.max(peak, rssMiB(pid));
      return driver.executeScript(`
        const s = window.__e2eStorm;
        return s.title === 'Page stopped' ? (s.stop = true, { reports: s.reports, longest: s.longest, last: s.last, rtts: s.rtts }) : null;`);
    }, 'the page stopped', 120000);
    const after = rssMiB(pid);
    const rtts = s.rtts.sort((a, b) => a - b);
    const p = (q) => rtts[Math.min(rtts.length - 1, Math.floor(q * rtts.length))].toFixed(1);
    console.log(`address storm: ${done.stormDone} pushes, then fragments refused, then a frame's until stopped; ${s.reports} reports; bridge round trip ` +
      `p50 ${p(0.5)} ms, p99 ${p(0.99)} ms, max ${p(1)} ms over ${rtts.length}; application RSS ${before.toFixed(0)} MiB before, ` +
      `after the pushes ${afterPushes.now.toFixed(0)} (peak ${afterPushes.peak.toFixed(0)}), peak ${peak.toFixed(0)}, after ${after.toFixed(0)} (+${(after - before).toFixed(0)} MiB); load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    assert.ok(!reports.some((r) => r.frameFragmentsDone), 'the page was stopped before it was through');
    assert.ok(s.longest <= 4096, `the longest reported address has ${s.longest} bytes`);
    assert.ok(rtts.length > 0, 'the bridge answered during the storm');
    // The view, made anew, still follows its commands.
    assert.deepEqual(await invoke(driver, 'navigate_browser_webview', { id: 'storm-tab-0', url: `${base}/colour/00ff00` }), { ok: null });
    await waitFor(() => driver.executeScript(`return window.__e2eStorm.last === arguments[0]`, `${base}/colour/00ff00`), 'the view on its new page');
    await invoke(driver, 'close_all_browser_webviews');
  } finally {
    go?.();
    await stop();
    server.close();
  }
});

test('a page changing its fragment in bursts: long addresses are held to 1 MiB of them in 10 s, addresses over the limit are refused, frames the guard misses are stopped', async () => {
  // Each page gives itself (or its `frames` fresh empty frames, where no guard runs, in turn) `n`
  // new fragments at once, its address `len` characters long, and reports how many it was given
  // and over how long.
  const burst = `<!doctype html><title>burst</title><body><script>
    const q = new URLSearchParams(location.search);
    const len = Number(q.get('len')), n = Number(q.get('n')), frames = [];
    for (let k = 0; k < Number(q.get('frames')); k++) frames.push(document.body.appendChild(document.createElement('iframe')).contentWindow);
    const t0 = performance.now();
    let taken = 0;
    for (let i = 0; i < n; i++) {
      const where = frames.length ? frames[i % frames.length].location : location;
      const head = where.href.split('#')[0] + '#' + i + '-';
      where.hash = (head + 'x'.repeat(Math.max(0, len - head.length))).slice(head.indexOf('#') + 1);
      if (where.hash.startsWith('#' + i + '-')) taken++;
    }
    fetch('/report', { method: 'POST', body: JSON.stringify({ len, frames: frames.length, taken, ms: performance.now() - t0 }) });
  </script>`;
  const { server, reports, base } = await pageServer({ '/burst': burst });
  const { driver, home, stop } = await launch();
  try {
    const pid = appPid(home);
    await driver.executeScript(`window.__e2eStopped = {};
      window.__QUORVALE_INTERNALS__.listen('browser-page', (e) => { if (e.payload.title === 'Page stopped') window.__e2eStopped[e.payload.webviewId] = true; });`);
    const cases = [
      // address length, frames, fragments, how many may be taken given the time they took
      [100, 0, 300, () => 300],
      [32 << 10, 0, 100, (ms) => 32 * (1 + Math.floor(ms / 10000))],
      [100_000, 0, 50, () => 0],
      [250_000, 0, 50, () => 0],
      [100, 10, 300, () => 300],
      // No guard in these frames: the page is stopped, its cost given back; short addresses count too.
      [60_000, 10, 30, () => null],
      [4000, 30, 1200, () => null],
    ];
    for (const [len, frames, n, most] of cases) {
      const before = rssMiB(pid);
      let peak = before;
      await driver.executeScript(`const p = window.__e2eBurst = { rtts: [], stop: false };
        (async () => { while (!p.stop) { const t = performance.now(); await window.__QUORVALE_INTERNALS__.invoke('get_app_version', {}); p.rtts.push(performance.now() - t); await new Promise((r) => setTimeout(r, 20)); } })();`);
      const id = `burst${len}x${frames}-tab-0`;
      assert.deepEqual(await invoke(driver, 'create_browser_webview', { id, url: `${base}/burst?len=${len}&n=${n}&frames=${frames}`, x: 0, y: 0, w: 300, h: 200 }), { ok: null });
      const stopped = () => driver.executeScript('return !!window.__e2eStopped[arguments[0]]', id);
      const r = await waitFor(async () => {
        peak = Math.max(peak, rssMiB(pid));
        return most(0) === null ? (await stopped()) && {} : reports.find((x) => x.len === len && x.frames === frames);
      }, `the page of ${len} characters in ${frames} frames`, 120000);
      const grown = rssMiB(pid) - before;
      const rtts = (await driver.executeScript('const p = window.__e2eBurst; p.stop = true; return p.rtts;')).sort((a, b) => a - b);
      console.log(`fragments of ${len} characters in ${frames} frames: ${r.taken === undefined ? 'page stopped' : `${r.taken} of ${n} taken in ${r.ms.toFixed(0)} ms`}; ` +
        `application +${(peak - before).toFixed(0)} MiB at most, +${grown.toFixed(0)} now; bridge p99 ${rtts[Math.floor(0.99 * (rtts.length - 1))]?.toFixed(1)} ms ` +
        `over ${rtts.length}; load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
      // (The sanitizer build keeps freed memory aside for a while, and grows by several times what
      // the optimised build does.)
      if (most(0) === null) assert.ok(peak - before < 128, `the application grew by ${peak - before} MiB`);
      else if (len <= 4096) assert.equal(r.taken, n);
      else if (len <= 64 << 10) assert.ok(r.taken >= 32 && r.taken <= most(r.ms), `${r.taken} of ${n} long fragments taken in ${r.ms} ms`);
      else assert.equal(r.taken, 0);
      if (len <= 4096 && most(0) !== null) assert.ok(!(await stopped()), 'a hundred short addresses in each frame stop nothing');
      await invoke(driver, 'close_browser_webview', { id });
    }
  } finally {
    await stop();
    server.close();
  }
});

// The application's engine helpers of a kind (by the start of their process name).
function helpers(app, kind) {
  const out = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === app && stat.includes(`(${kind}`)) out.push(Number(d));
    } catch {}
  }
  return out;
}
const rssOr0 = (pid) => {
  try {
    return rssMiB(pid);
  } catch {
    return 0;
  }
};

test("a page whose process takes more memory than a page may is stopped, and its view says so; frame trees and Blobs are bounded too", async () => {
  const limit = 300;
  const hog = `<!doctype html><title>hog</title><script>
    const keep = [];
    setInterval(() => { const a = new Uint8Array(16 << 20); a.fill(1); keep.push(a); }, 20);
  </script>`;
  // 30 frames each take a 60,000-character address, then push short ones without end: each step
  // of history copies every frame's address.
  const tree = `<!doctype html><title>tree</title><body><script>
    const frames = [];
    for (let k = 0; k < 30; k++) frames.push(document.body.appendChild(document.createElement('iframe')).contentWindow);
    frames.forEach((f, k) => { f.location.hash = k + '-' + 'x'.repeat(60000); });
    let i = 0;
    setInterval(() => { for (let k = 0; k < 20; k++, i++) frames[i % 30].history.pushState(null, '', '#s' + i); }, 0);
  </script>`;
  // Blobs are kept by the network process the views share, not by the page's own.
  const blobs = `<!doctype html><title>blobs</title><script>
    const keep = [];
    setInterval(() => { const a = new Uint8Array(16 << 20); a.fill(1); const b = new Blob([a]); keep.push(b, URL.createObjectURL(b)); }, 100);
  </script>`;
  const { server, base } = await pageServer({ '/hog': hog, '/tree': tree, '/blobs': blobs });
  const { driver, home, stop } = await launch({ env: { QUORVALE_TEST_PAGE_MEMORY_MIB: String(limit) } });
  try {
    const app = appPid(home);
    const own = new Set([...helpers(app, 'WebKitWebProces'), ...helpers(app, 'WebKitNetworkP')]);
    await driver.executeScript(`window.__e2ePages = {};
      window.__QUORVALE_INTERNALS__.listen('browser-page', (e) => { window.__e2ePages[e.payload.webviewId] = e.payload; });`);
    const page = (id) => driver.executeScript('return window.__e2ePages[arguments[0]] ?? null', id);
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { id: 'hog-tab-0', url: `${base}/hog`, x: 0, y: 0, w: 300, h: 200 }), { ok: null });
    await waitFor(async () => (await page('hog-tab-0'))?.title === 'Page stopped', 'the page stopped', 120000);
    // The notice says why, and the view still follows its commands.
    assert.deepEqual(await invoke(driver, 'navigate_browser_webview', { id: 'hog-tab-0', url: `${base}/colour/00ff00` }), { ok: null });
    await waitFor(async () => (await page('hog-tab-0'))?.url === `${base}/colour/00ff00`, 'the view on its new page');
    await invoke(driver, 'close_all_browser_webviews');

    // The frame tree: stopped before its process gets far past the limit.
    const webBefore = new Set(helpers(app, 'WebKitWebProces'));
    let webPeak = 0;
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { id: 'tree-tab-0', url: `${base}/tree`, x: 0, y: 0, w: 300, h: 200 }), { ok: null });
    await waitFor(async () => {
      for (const pid of helpers(app, 'WebKitWebProces')) if (!webBefore.has(pid)) webPeak = Math.max(webPeak, rssOr0(pid));
      return (await page('tree-tab-0'))?.title === 'Page stopped';
    }, 'the frame tree stopped', 120000);
    console.log(`frame tree: its process ${webPeak.toFixed(0)} MiB at most against a limit of ${limit}; load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    assert.ok(webPeak < 2 * limit, `the frame tree's process took ${webPeak} MiB`);
    await invoke(driver, 'close_all_browser_webviews');

    // The application's own page is under no such limit: its network process holds its Blobs
    // past it, through every check of the views' network process below.
    const appNetwork = helpers(app, 'WebKitNetworkP').find((pid) => own.has(pid));
    assert.ok(appNetwork, "the application's network process");
    await waitFor(async () => {
      await driver.executeScript(`window.__e2eBlobs ??= [];
        for (let k = 0; k < 4; k++) { const a = new Uint8Array(16 << 20); a.fill(1); window.__e2eBlobs.push(new Blob([a])); }`);
      return rssOr0(appNetwork) > limit + 64;
    }, "the application's Blobs past the limit", 120000);
    const ownFile = join(home, 'own.txt');
    writeFileSync(ownFile, 'own bytes');
    const ownLoad = () => driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      fetch(window.__QUORVALE_INTERNALS__.convertFileSrc(arguments[0])).then((r) => r.text()).then(done, (e) => done(String(e)));`, ownFile);
    assert.equal(await ownLoad(), 'own bytes');

    // Blobs: the views' network process is stopped at the same limit, the application lives on.
    // (The engine ends the automation session with it: nothing is asked of the window after.)
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { id: 'blobs-tab-0', url: `${base}/blobs`, x: 0, y: 0, w: 300, h: 200 }), { ok: null });
    const network = await waitFor(() => helpers(app, 'WebKitNetworkP').find((pid) => !own.has(pid)), "the views' network process");
    let netPeak = 0;
    await waitFor(() => {
      netPeak = Math.max(netPeak, rssOr0(network));
      return !existsSync(`/proc/${network}`);
    }, 'the network process stopped at its limit', 240000);
    console.log(`Blobs: the network process ${netPeak.toFixed(0)} MiB at most against a limit of ${limit}, the application's ${rssOr0(appNetwork).toFixed(0)} MiB; load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    assert.ok(existsSync(`/proc/${app}`), 'the application lives on');
    assert.ok(existsSync(`/proc/${appNetwork}`) && rssOr0(appNetwork) > limit, "the application's network process kept its Blobs");
    // The engine looks at its processes once a second and the page adds 160 MiB a second: a
    // process may pass the limit by that much and more before it is stopped, never without end.
    assert.ok(netPeak < 3 * limit, `the network process took ${netPeak} MiB`);
    process.kill(app, 'SIGTERM');
  } finally {
    await stop();
    server.close();
  }
});

test('frame trees whose frames hold long addresses are stopped: frames under one address told apart by their queries, frames that take theirs by their own history calls', async () => {
  // Each frame of a tree takes a long address (by loading it, or by its own pushState or
  // replaceState, which no navigation check sees), then the page pushes short steps: each step of
  // its history copies every frame's address.
  const tree = `<!doctype html><title>tree</title><body><script>
    const q = new URLSearchParams(location.search);
    const count = Number(q.get('frames')), call = q.get('call'), len = Number(q.get('len'));
    let loaded = 0, i = 0;
    for (let k = 0; k < count; k++) {
      const f = document.body.appendChild(document.createElement('iframe'));
      const address = '/colour/00ff00?' + k + '-' + 'x'.repeat(len);
      f.addEventListener('load', () => {
        if (call) f.contentWindow.history[call](null, '', address);
        if (++loaded < count) return;
        const timer = setInterval(() => {
          history.pushState(null, '', '#s' + i++);
          if (i >= 400) { clearInterval(timer); fetch('/report', { method: 'POST', body: JSON.stringify({ pushed: q.toString() }) }); }
        }, 25);
      }, { once: true });
      f.src = call ? '/colour/00ff00' : address;
    }
  </script>`;
  const { server, reports, base } = await pageServer({ '/tree': tree });
  const { driver, home, stop } = await launch();
  try {
    const pid = appPid(home);
    await driver.executeScript(`window.__e2eStopped = {};
      window.__QUORVALE_INTERNALS__.listen('browser-page', (e) => { if (e.payload.title === 'Page stopped') window.__e2eStopped[e.payload.webviewId] = true; });`);
    const trees = [
      ['querytree', 'frames=100&len=4000'],
      ['pushtree', 'frames=12&len=60000&call=pushState'],
      ['replacetree', 'frames=12&len=60000&call=replaceState'],
    ];
    for (const [name, query] of trees) {
      const before = rssMiB(pid);
      let peak = before;
      const id = `${name}-tab-0`;
      assert.deepEqual(await invoke(driver, 'create_browser_webview', { id, url: `${base}/tree?${query}`, x: 0, y: 0, w: 300, h: 200 }), { ok: null });
      const stopped = () => driver.executeScript('return !!window.__e2eStopped[arguments[0]]', id);
      await waitFor(async () => {
        peak = Math.max(peak, rssMiB(pid));
        return reports.some((r) => r.pushed === query) || (await stopped());
      }, `the ${name} stopped or through`, 120000);
      console.log(`${name}: application +${(peak - before).toFixed(0)} MiB at most; load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
      assert.ok(await stopped(), `the ${name} page was stopped`);
      // (What it cost the application is the address benchmark's to measure: the sanitizer build
      // keeps freed memory aside, up to hundreds of MiB.)
      assert.ok(!reports.some((r) => r.pushed === query), `the ${name} page was stopped before it was through`);
      await invoke(driver, 'close_browser_webview', { id });
    }
  } finally {
    await stop();
    server.close();
  }
});

test('an honest page is never stopped: a frame moving on to a new long address again and again, another pushing its own', async () => {
  // The frame moves to its next 5 KiB address as soon as it has loaded; the page reports each
  // move it saw arrive. Beside it, a frame of a single-page app pushes 2,000-character addresses
  // of its own every 50 ms.
  const moves = 150;
  const frame = `<!doctype html><script>parent.postMessage(Number(new URLSearchParams(location.search).get('n')), '*');</script>`;
  const app = `<!doctype html><script>
    let i = 0;
    const timer = setInterval(() => {
      history.pushState(null, '', '/app?' + i++ + '-' + 'x'.repeat(2000));
      if (i >= 300) { clearInterval(timer); parent.postMessage('pushed', '*'); }
    }, 50);
  </script>`;
  const rotating = `<!doctype html><title>rotating</title><body><iframe id="f"></iframe><iframe src="/app"></iframe><script>
    const f = document.getElementById('f');
    const go = (n) => { f.src = '/frame?n=' + n + '&pad=' + 'x'.repeat(5 * 1024); };
    window.addEventListener('message', (e) => {
      if (e.data === 'pushed') fetch('/report', { method: 'POST', body: JSON.stringify({ pushed: true }) });
      else if (e.data >= ${moves}) fetch('/report', { method: 'POST', body: JSON.stringify({ rotated: e.data }) });
      else go(e.data + 1);
    });
    go(1);
  </script>`;
  const { server, reports, base } = await pageServer({ '/rotating': rotating, '/frame': frame, '/app': app });
  const { driver, stop } = await launch();
  try {
    await driver.executeScript(`window.__e2eStopped = {};
      window.__QUORVALE_INTERNALS__.listen('browser-page', (e) => { if (e.payload.title === 'Page stopped') window.__e2eStopped[e.payload.webviewId] = true; });`);
    const id = 'rotating-tab-0';
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { id, url: `${base}/rotating`, x: 0, y: 0, w: 300, h: 200 }), { ok: null });
    const stopped = () => driver.executeScript('return !!window.__e2eStopped[arguments[0]]', id);
    const through = () => reports.some((r) => r.rotated) && reports.some((r) => r.pushed);
    await waitFor(async () => through() || (await stopped()), `${moves} moves of the frame and 300 pushes of the other`, 120000);
    assert.ok(!(await stopped()), 'the page was stopped');
    assert.deepEqual(reports.filter((r) => r.rotated), [{ rotated: moves }]);
    await invoke(driver, 'close_browser_webview', { id });
  } finally {
    await stop();
    server.close();
  }
});
