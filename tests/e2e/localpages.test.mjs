// Local pages in browser views: what a local page may load (its own folder and the folders
// below it, nothing else) and that no web page reaches any local file by any route.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, mkdirSync, realpathSync, writeFileSync, symlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { launch, invoke, waitFor } from './app.mjs';
import { pageServer } from './browserpages.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
// As the browser cell forms it: a file address, "/" kept plain.
const encodePath = (path) => path.split('/').map(encodeURIComponent).join('/');
const fileUrl = (path) => 'file://' + encodePath(path);
// As a view loads it: under the host of its real folder.
const folderHost = (folder) => createHash('sha256').update(realpathSync(folder)).digest('hex').slice(0, 32);
const viewUrl = (path, folder = dirname(path)) => `qvfile://${folderHost(folder)}${encodePath(path)}`;

// Page helpers: `read` tries a fetch, `post` reports to the loopback server (no-cors: the
// request is sent whatever the answer).
const helpers = (base) => `
  const post = (r) => fetch(${JSON.stringify(base + '/report')}, { method: 'POST', body: JSON.stringify(r), mode: 'no-cors' });
  const read = async (url) => {
    try { const res = await fetch(url); return res.ok ? await res.text() : 'refused'; } catch (e) { return 'refused'; }
  };
  const xhr = (url) => new Promise((done) => {
    try {
      const x = new XMLHttpRequest();
      x.open('GET', url);
      x.onload = () => done(x.status === 200 ? x.responseText : 'refused');
      x.onerror = () => done('refused');
      x.send();
    } catch (e) { done('refused'); }
  });
  // 'read' only if the picture's pixels could be read back.
  const picture = (url) => new Promise((done) => {
    const img = new Image();
    img.onload = () => {
      try {
        const c = document.createElement('canvas');
        c.width = c.height = 1;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        g.getImageData(0, 0, 1, 1);
        done('read');
      } catch (e) { done('tainted'); }
    };
    img.onerror = () => done('refused');
    img.src = url;
  });
`;

test('a local page loads the files of its folder and below it, and nothing outside; no web page reaches a local file', async () => {
  const top = mkdtempSync(join(tmpdir(), 'quorvale-local-'));
  const site = join(top, 'site');
  const sub = join(site, 'sub');
  mkdirSync(sub, { recursive: true });
  const extra = {};  // the server's pages, looked up at each request
  const { server, reports, base } = await pageServer(extra);
  // A page that reports that it was loaded, which must not happen for the routes that are closed.
  const marker = (name) => `<!doctype html><script>fetch(${JSON.stringify(base + '/report')}, { method: 'POST', body: JSON.stringify({ loaded: ${JSON.stringify(name)} }), mode: 'no-cors' });</script>`;
  writeFileSync(join(top, 'secret.txt'), 'secret');
  writeFileSync(join(top, 'outside.png'), PNG);
  writeFileSync(join(top, 'outside.html'), marker('outside'));
  writeFileSync(join(site, 'data.txt'), 'data');
  writeFileSync(join(site, 'style.css'), 'html { background: rgb(1, 2, 3) }');
  writeFileSync(join(site, 'app.js'), 'window.appRan = true;');
  writeFileSync(join(site, 'm.mjs'), 'export const value = "module";');
  writeFileSync(join(site, 'data.json'), '{"a":1}');
  writeFileSync(join(site, 'settings.js'), 'self.settingsRan = true;');
  writeFileSync(join(site, 'pic.png'), PNG);
  writeFileSync(join(site, 'framed.html'), marker('framed'));
  writeFileSync(join(site, 'linked.html'), marker('linked'));
  writeFileSync(join(sub, 'inner.txt'), 'inner');
  symlinkSync('../secret.txt', join(site, 'up-link'));
  symlinkSync('sub/inner.txt', join(site, 'in-link'));
  execFileSync('mkfifo', [join(site, 'fifo')]);

  // The site's page: its table of loads, a web page in a frame of it, then a link down.
  writeFileSync(join(site, 'index.html'), `<!doctype html>
    <link rel="stylesheet" href="style.css"><script src="app.js"></script>
    <a id="down" href="sub/page.html">down</a>
    <script>${helpers(base)}
    window.addEventListener('load', async () => {
      const r = { page: 'index' };
      r.css = getComputedStyle(document.documentElement).backgroundColor;
      r.script = window.appRan === true;
      r.sameFolder = await read('data.txt');
      r.subFolder = await read('sub/inner.txt');
      r.parent = await read('../secret.txt');
      r.parentEncoded = await read('%2E%2E/secret.txt');
      r.parentInSegment = await read('sub%2F..%2F..%2Fsecret.txt');
      r.absoluteOutside = await read(${JSON.stringify(viewUrl(join(top, 'secret.txt'), site))});
      r.otherHost = await read(${JSON.stringify(viewUrl(join(site, 'data.txt'), top))});
      r.fileAddress = await read(${JSON.stringify(fileUrl(join(site, 'data.txt')))});
      r.linkOut = await read('up-link');
      r.linkIn = await read('in-link');
      r.fifo = await read('fifo');
      r.xhrSame = await xhr('data.txt');
      r.xhrParent = await xhr('../secret.txt');
      r.picture = await picture('pic.png');
      r.pictureOutside = await picture('../outside.png');
      r.module = await import('./m.mjs').then((m) => m.value, () => 'refused');
      // A worker started from a blob: its own folder's files, by the page's folder's address.
      r.worker = await new Promise((done) => {
        const src = 'self.onmessage = async (e) => { const r = {};' +
          ' try { importScripts(e.data + "settings.js"); r.script = self.settingsRan === true; } catch (x) { r.script = "refused"; }' +
          ' for (const [k, f] of [["fetch", "data.json"], ["parent", "../secret.txt"]]) {' +
          '   try { const res = await fetch(e.data + f); r[k] = res.ok ? await res.text() : "refused"; } catch (x) { r[k] = "refused"; } }' +
          ' postMessage(r); };';
        const w = new Worker(URL.createObjectURL(new Blob([src], { type: 'text/javascript' })));
        w.onmessage = (e) => done(e.data);
        w.onerror = () => done('failed');
        w.postMessage(new URL('.', location.href).href);
      });
      await post(r);
      const frame = document.createElement('iframe');
      frame.src = ${JSON.stringify(base + '/probe?in=local')};
      document.body.appendChild(frame);
      await new Promise((done) => window.addEventListener('message', done, { once: true }));
      document.getElementById('down').click();
    });
    </script>`);
  // The sub-folder's page: its own folder only, and no link out of it.
  writeFileSync(join(sub, 'page.html'), `<!doctype html>
    <a id="up" href="../index.html">up</a><a id="out" href="../../outside.html">out</a>
    <script>${helpers(base)}
    window.addEventListener('load', async () => {
      await post({ page: 'sub', own: await read('inner.txt'), parent: await read('../data.txt') });
      document.getElementById('up').click();
      await new Promise((r) => setTimeout(r, 300));
      document.getElementById('out').click();
      setTimeout(() => post({ stayed: location.href }), 500);
    });
    </script>`);

  const { driver, stop } = await launch();
  try {
    const files = await driver.executeScript('return window.__QUORVALE_INTERNALS__.convertFileSrc("")');
    const port = new URL(files).port;
    // A web page trying every route to the site's files.
    const probe = `<!doctype html><script>${helpers(base)}
      (async () => {
        const site = ${JSON.stringify(viewUrl(site, site))};
        const r = { page: 'probe', where: location.search };
        r.fetch = await read(site + '/data.txt');
        r.fileAddress = await read(${JSON.stringify(fileUrl(join(site, 'data.txt')))});
        r.xhr = await xhr(site + '/data.txt');
        r.picture = await picture(site + '/pic.png');
        r.app = await read('quorvale://localhost/index.html');
        r.ipc = await (async () => { try { const res = await fetch('quorvale://localhost/__ipc__/get_app_version', { method: 'POST', body: '{}' }); return res.ok ? 'read' : 'refused'; } catch (e) { return 'refused'; } })();
        r.server = await read('http://127.0.0.1:${port}/' + encodeURIComponent(${JSON.stringify(join(site, 'data.txt'))}));
        r.serverToken = await read(${JSON.stringify(files)} + encodeURIComponent(${JSON.stringify(join(site, 'data.txt'))}));
        r.serverPicture = await picture(${JSON.stringify(files)} + encodeURIComponent(${JSON.stringify(join(site, 'pic.png'))}));
        const frame = document.createElement('iframe');
        frame.src = site + '/framed.html';
        document.body.appendChild(frame);
        await post(r);
        if (parent !== window) { parent.postMessage('done', '*'); return; }
        try { location.href = site + '/linked.html'; } catch (e) {}
        setTimeout(() => post({ stayed: location.href }), 500);
      })();
    </script>`;
    extra['/probe'] = probe;

    const index = fileUrl(join(site, 'index.html'));
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { id: 'lp-tab-0', url: index, x: 0, y: 0, w: 400, h: 300 }), { ok: null });
    assert.deepEqual(
      await invoke(driver, 'create_browser_webview', { id: 'web-tab-0', url: `${base}/probe`, x: 400, y: 0, w: 300, h: 300 }),
      { ok: null },
    );
    const find = (pred) => reports.find(pred);
    await waitFor(() => find((r) => r.page === 'index'), 'the local page\'s report', 60000);
    await waitFor(() => find((r) => r.page === 'sub'), 'the sub-folder page\'s report', 60000);
    await waitFor(() => find((r) => r.stayed?.startsWith('qvfile://')), 'the sub-folder page still shown', 60000);
    await waitFor(() => find((r) => r.page === 'probe' && r.where === ''), 'the web page\'s report', 60000);
    await waitFor(() => find((r) => r.page === 'probe' && r.where === '?in=local'), 'the framed web page\'s report', 60000);
    await waitFor(() => find((r) => r.stayed?.startsWith('http:')), 'the web page still shown', 60000);

    const { page, ...loads } = find((r) => r.page === 'index');
    assert.deepEqual(loads, {
      css: 'rgb(1, 2, 3)',
      script: true,
      sameFolder: 'data',
      subFolder: 'inner',
      parent: 'refused',
      parentEncoded: 'refused',
      parentInSegment: 'refused',
      absoluteOutside: 'refused',
      otherHost: 'refused',
      fileAddress: 'refused',
      linkOut: 'refused',
      linkIn: 'inner',
      fifo: 'refused',
      xhrSame: 'data',
      xhrParent: 'refused',
      picture: 'read',
      pictureOutside: 'refused',
      module: 'module',
      worker: { script: true, fetch: '{"a":1}', parent: 'refused' },
    });
    // The linked page has its own folder, not its parent's; its links out are not followed.
    assert.deepEqual(find((r) => r.page === 'sub'), { page: 'sub', own: 'inner', parent: 'refused' });
    // Under its own folder's host, though the link came from the folder above.
    assert.equal(find((r) => r.stayed?.startsWith('qvfile://')).stayed, viewUrl(join(sub, 'page.html')));
    assert.equal(reports.filter((r) => r.page === 'index').length, 1, 'the link up to the parent folder was not followed');
    const closed = { fetch: 'refused', fileAddress: 'refused', xhr: 'refused', picture: 'refused', app: 'refused', ipc: 'refused', server: 'refused', serverToken: 'refused' };
    for (const where of ['', '?in=local']) {
      const { page: _p, where: _w, serverPicture, ...routes } = find((r) => r.page === 'probe' && r.where === where);
      assert.deepEqual(routes, closed, `web page ${where}`);
      assert.notEqual(serverPicture, 'read', `web page ${where}`);
    }
    assert.equal(find((r) => r.stayed?.startsWith('http:')).stayed, `${base}/probe`);
    assert.deepEqual(reports.filter((r) => r.loaded), [], 'no local page opened by a route that is closed');
    await invoke(driver, 'close_all_browser_webviews');
  } finally {
    await stop();
    server.close();
    rmSync(top, { recursive: true, force: true });
  }
});

test("local pages of different folders keep their storage apart, and the address shown is the file's", async () => {
  const top = mkdtempSync(join(tmpdir(), 'quorvale-local-'));
  const { server, reports, base } = await pageServer();
  // Each page reports what its folder's storage held, then writes its folder's name there;
  // a page with ?down follows a link to the folder below.
  const page = `<!doctype html><title>store</title><a id="down" href="sub/page.html">down</a><script>
    (async () => {
      const name = decodeURIComponent(location.pathname.split('/').slice(-2, -1)[0]);
      const r = { page: name, run: location.search, origin: location.origin, local: localStorage.getItem('who') };
      const db = await new Promise((done, fail) => {
        const q = indexedDB.open('store', 1);
        q.onupgradeneeded = () => q.result.createObjectStore('s');
        q.onsuccess = () => done(q.result);
        q.onerror = () => fail(q.error);
      });
      const step = (mode, act) => new Promise((done, fail) => {
        const q = act(db.transaction('s', mode).objectStore('s'));
        q.onsuccess = () => done(q.result ?? null);
        q.onerror = () => fail(q.error);
      });
      r.indexed = await step('readonly', (s) => s.get('who'));
      localStorage.setItem('who', name);
      await step('readwrite', (s) => s.put(name, 'who'));
      await fetch(${JSON.stringify(base + '/report')}, { method: 'POST', body: JSON.stringify(r), mode: 'no-cors' });
      if (location.search === '?down') document.getElementById('down').click();
    })().catch((e) => fetch(${JSON.stringify(base + '/report')}, { method: 'POST', body: JSON.stringify({ error: String(e) }), mode: 'no-cors' }));
  </script>`;
  for (const dir of ['one', 'two', 'one/sub']) {
    mkdirSync(join(top, dir), { recursive: true });
    writeFileSync(join(top, dir, 'page.html'), page);
  }
  const { driver, stop } = await launch();
  try {
    await driver.executeScript(`window.__e2eShown = {};
      window.__QUORVALE_INTERNALS__.listen('browser-page', (e) => { window.__e2eShown[e.payload.webviewId] = e.payload.url; });`);
    const open = async (id, dir, run) => {
      const url = `${fileUrl(join(top, dir, 'page.html'))}?${run}`;
      assert.deepEqual(await invoke(driver, 'create_browser_webview', { id, url, x: 0, y: 0, w: 200, h: 200 }), { ok: null });
      const r = await waitFor(() => reports.find((x) => x.error || (x.page === dir.split('/').pop() && x.run === `?${run}`)), `the page of ${dir} (${run})`, 60000);
      assert.equal(r.error, undefined);
      // The address field shows the file address, not the view's own (a page that goes on at once may not be reported).
      if (run !== 'down') await waitFor(() => driver.executeScript('return window.__e2eShown[arguments[0]] === arguments[1]', id, url), `${url} shown`);
      return r;
    };
    const first = await open('st1-tab-0', 'one', 'first');
    assert.deepEqual([first.local, first.indexed], [null, null]);
    const other = await open('st2-tab-0', 'two', 'first');
    assert.deepEqual([other.local, other.indexed], [null, null], 'the other folder sees nothing of the first');
    assert.notEqual(other.origin, first.origin);
    // The first folder's page finds what it wrote, and the folder below it has an origin of its own.
    const again = await open('st3-tab-0', 'one', 'down');
    assert.deepEqual([again.local, again.indexed, again.origin], ['one', 'one', first.origin]);
    const below = await waitFor(() => reports.find((x) => x.page === 'sub'), 'the page of the folder below', 60000);
    assert.deepEqual([below.local, below.indexed], [null, null], 'the folder below sees nothing of the one above');
    assert.notEqual(below.origin, first.origin);
    await waitFor(() => driver.executeScript('return window.__e2eShown[arguments[0]] === arguments[1]', 'st3-tab-0', fileUrl(join(top, 'one', 'sub', 'page.html'))),
      'the linked page shown by its file address');
    await invoke(driver, 'close_all_browser_webviews');
  } finally {
    await stop();
    server.close();
    rmSync(top, { recursive: true, force: true });
  }
});

test("a folder's host serves that folder alone, whatever the view showed before: frames, history steps and the top frame", async () => {
  const top = mkdtempSync(join(tmpdir(), 'quorvale-local-'));
  const outside = join(top, 'outside');
  const site = join(top, 'site');
  const down = join(site, 'down');
  mkdirSync(outside);
  mkdirSync(down, { recursive: true });
  const extra = {};
  const { server, reports, base } = await pageServer(extra);
  const post = `const post = (r) => fetch(${JSON.stringify(base + '/report')}, { method: 'POST', body: JSON.stringify(r), mode: 'no-cors' });`;
  // Every page reports where it runs and what its origin's storage holds; the outside one
  // leaves something there first.
  const reporter = (name, extra = '') => `<!doctype html><title>${name}</title><script>${post}${extra}
    post({ page: ${JSON.stringify(name)}, run: location.search, origin: location.origin, top: window === top, who: localStorage.getItem('who') });
  </script>`;
  const diary = join(outside, 'diary.html');
  writeFileSync(diary, reporter('diary', "localStorage.setItem('who', 'outside');"));
  writeFileSync(join(site, 'own.html'), reporter('own'));
  writeFileSync(join(site, 'blank.html'), '<!doctype html>');
  writeFileSync(join(down, 'page.html'), reporter('down'));
  extra['/away'] = reporter('away');
  // Only as the top frame does it say so: the flood below loads it in hundreds of frames.
  writeFileSync(join(site, 'x.html'), `<!doctype html><script>${post}
    if (window === top) post({ page: 'x', origin: location.origin, who: localStorage.getItem('who') });</script>`);

  const diaryHere = viewUrl(diary, site);  // the outside page's path under the site's host
  const siteHere = (path) => viewUrl(join(site, path), site);
  const ownThere = `${viewUrl(join(site, 'own.html'), outside)}?foreign`;
  // The same file spelled with `n` slashes before its name, under `folder`'s host.
  const spelled = (n, folder) => `${viewUrl(site, folder)}${'/'.repeat(n)}x.html`;
  writeFileSync(join(site, 'index.html'), `<!doctype html><body><script>${helpers(base)}
    const frame = (src) => { const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); return f; };
    const spelled = (n) => ${JSON.stringify(viewUrl(site, site))} + '/'.repeat(n) + 'x.html';
    const loaded = (f) => new Promise((done) => f.addEventListener('load', done, { once: true }));
    // Until the frame loads, or long enough for a refused step to have been refused.
    const settled = (f) => Promise.race([loaded(f), new Promise((done) => setTimeout(done, 2000))]);
    window.addEventListener('load', async () => {
      const r = { page: 'attack' };
      // A frame puts the outside page's address under this host into the history, goes on,
      // and steps back to it.
      const f = frame('blank.html');
      await loaded(f);
      f.contentWindow.history.pushState(null, '', ${JSON.stringify(diaryHere)});
      f.contentWindow.location.href = ${JSON.stringify(siteHere('blank.html') + '?on')};
      await loaded(f);
      f.contentWindow.history.back();
      await settled(f);
      r.afterStep = await read(${JSON.stringify(diaryHere)});
      // A frame of this folder's own page, under this host and under the outside folder's.
      for (const src of ['own.html?own', ${JSON.stringify(ownThere)}]) await settled(frame(src));
      r.afterFrames = await read(${JSON.stringify(diaryHere)});
      await post(r);
      // New spellings of one page flood the frames while the top frame goes to it under the
      // outside folder's host.
      // The view's list of pages is full of them first, and the top frame's goes next.
      const flood = [];
      for (let n = 2; n < 300; n++) flood.push(frame(spelled(n)));
      await Promise.all(flood.map(settled));
      location.href = ${JSON.stringify(spelled(300, outside))};
      for (let n = 301; n < 320; n++) frame(spelled(n));
      setTimeout(() => post({ page: 'attack', stayed: location.href }), 3000);
    });
  </script>`);
  // Goes down to the folder below, and once that is under way, to a web page: the move to the
  // folder's own host is superseded. Sent back with "?again", it goes down again.
  writeFileSync(join(site, 'hop.html'), `<!doctype html><a id="down" href="down/page.html">down</a><script>${post}
    // Once each: Back may show these pages again, and then they say so.
    const seen = sessionStorage.getItem('hop' + location.search);
    sessionStorage.setItem('hop' + location.search, '1');
    addEventListener('pageshow', (e) => { if (seen || e.persisted) post({ page: 'hop', again: true }); });
    if (seen) {}
    else if (location.search === '?again') document.getElementById('down').click();
    else navigation.navigate('down/page.html').committed.catch(() => { location.href = ${JSON.stringify(base + '/away')}; });
  </script>`);

  const { driver, stop } = await launch();
  try {
    await driver.executeScript(`window.__e2eShown = {};
      window.__QUORVALE_INTERNALS__.listen('browser-page', (e) => { window.__e2eShown[e.payload.webviewId] = e.payload; });`);
    const id = 'or-tab-0';
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { id, url: fileUrl(diary), x: 0, y: 0, w: 300, h: 300 }), { ok: null });
    const first = await waitFor(() => reports.find((r) => r.page === 'diary'), 'the outside page', 60000);
    assert.deepEqual(await invoke(driver, 'navigate_browser_webview', { id, url: fileUrl(join(site, 'index.html')) }), { ok: null });
    const attack = await waitFor(() => reports.find((r) => r.page === 'attack' && !r.stayed), 'the frames and history steps', 60000);
    await waitFor(() => reports.find((r) => (r.page === 'attack' && r.stayed) || (r.page === 'x')), 'the flood', 60000);

    // (Node's URL gives no origin for a scheme it does not know.)
    const originOf = (url) => url.split('/').slice(0, 3).join('/');
    const siteOrigin = originOf(siteHere('own.html'));
    assert.equal(first.origin, originOf(viewUrl(diary)));
    assert.deepEqual({ afterStep: attack.afterStep, afterFrames: attack.afterFrames }, { afterStep: 'refused', afterFrames: 'refused' });
    assert.deepEqual(reports.filter((r) => r.page === 'diary').length, 1, 'the outside page ran once, as the user\'s own');
    // The folder's own page in a frame under its own host runs; under the other folder's, nothing runs.
    assert.deepEqual(reports.filter((r) => r.page === 'own').map(({ run, origin, who }) => ({ run, origin, who })),
      [{ run: '?own', origin: siteOrigin, who: null }]);
    assert.deepEqual(reports.filter((r) => r.page === 'x'), [], 'the top frame never ran under the other host');
    assert.equal(reports.find((r) => r.stayed).stayed, siteHere('index.html'));

    // A superseded move to a folder's own host leaves nothing behind: the next one goes there.
    // (Where the move is quicker than the page, it arrives at once.)
    assert.deepEqual(await invoke(driver, 'navigate_browser_webview', { id, url: fileUrl(join(site, 'hop.html')) }), { ok: null });
    const next = await waitFor(() => reports.find((r) => r.page === 'down' || r.page === 'away'), 'the move or the web page', 60000);
    if (next.page === 'away')
      assert.deepEqual(await invoke(driver, 'navigate_browser_webview', { id, url: `${fileUrl(join(site, 'hop.html'))}?again` }), { ok: null });
    const below = await waitFor(() => reports.find((r) => r.page === 'down'), 'the page of the folder below', 60000);
    assert.deepEqual([below.origin, below.top], [originOf(viewUrl(join(down, 'page.html'))), true]);
    const shown = () => driver.executeScript('return window.__e2eShown[arguments[0]] ?? {}', id);
    // Back and Forward between the folders' pages, each once the view's history has the step:
    // the address changes as a step starts, its history only once the page is there.
    await waitFor(async () => {
      const { url, canGoBack } = await shown();
      return url === fileUrl(join(down, 'page.html')) && canGoBack;
    }, 'the page below shown, with a step back');
    await invoke(driver, 'go_back_browser_webview', { id });
    await waitFor(() => reports.find((r) => r.page === 'hop'), 'the page above shown again');
    await waitFor(async () => {
      const { url, canGoForward } = await shown();
      return url?.startsWith(fileUrl(join(site, 'hop.html'))) && canGoForward;
    }, 'back on the page above, with a step forward');
    await invoke(driver, 'go_forward_browser_webview', { id });
    await waitFor(async () => (await shown()).url === fileUrl(join(down, 'page.html')), 'forward on the page below');
    await invoke(driver, 'close_all_browser_webviews');
  } finally {
    await stop();
    server.close();
    rmSync(top, { recursive: true, force: true });
  }
});

test("a folder's files reach only its own documents, and no page runs under an ancestor folder's host", async () => {
  const top = mkdtempSync(join(tmpdir(), 'quorvale-local-'));
  const outside = join(top, 'outside');
  const site = join(top, 'site');
  const config = join(top, 'other-project', 'config');
  const proj = join(top, 'proj');
  const reportsDir = join(proj, 'reports');
  for (const dir of [outside, site, config, join(proj, 'other'), reportsDir]) mkdirSync(dir, { recursive: true });
  const { server, reports, base } = await pageServer();
  const post = `const post = (r) => fetch(${JSON.stringify(base + '/report')}, { method: 'POST', body: JSON.stringify(r), mode: 'no-cors' });`;
  // What runs of another folder says so; its style and picture show whether they applied.
  writeFileSync(join(outside, 'diary.html'), `<!doctype html><script>${post} post({ page: 'diary' });</script>`);
  writeFileSync(join(outside, 'run.js'), `${post} post({ ran: 'outside' });`);
  writeFileSync(join(outside, 'style.css'), 'html { background: rgb(9, 8, 7) }');
  writeFileSync(join(outside, 'pic.png'), PNG);
  writeFileSync(join(top, 'home.html'), `<!doctype html><script>${post} post({ page: 'home' });</script>`);
  writeFileSync(join(config, 'settings.js'), `${post} post({ ran: 'settings', apiKey: 'k-123' });`);
  writeFileSync(join(site, 'own.js'), 'window.ownRan = true;');
  const outsideAt = (name) => viewUrl(join(outside, name));
  // The site's page computes the other folders' hosts and loads from them in every way.
  writeFileSync(join(site, 'index.html'), `<!doctype html>
    <link rel="stylesheet" href=${JSON.stringify(outsideAt('style.css'))}><script src="own.js"></script>
    <script src=${JSON.stringify(outsideAt('run.js'))}></script>
    <script src=${JSON.stringify(viewUrl(join(config, 'settings.js'), top))}></script>
    <body><script>${helpers(base)}
    window.addEventListener('load', async () => {
      const r = { page: 'site', own: window.ownRan === true };
      r.css = getComputedStyle(document.documentElement).backgroundColor;
      r.picture = await picture(${JSON.stringify(outsideAt('pic.png'))});
      r.fetch = await read(${JSON.stringify(outsideAt('run.js'))});
      r.noCors = await fetch(${JSON.stringify(outsideAt('run.js'))}, { mode: 'no-cors' }).then(() => 'sent', () => 'refused');
      r.homeFetch = await read(${JSON.stringify(viewUrl(join(config, 'settings.js'), top))});
      await post(r);
    });
    </script>`);
  // The project's report frames its own page under the project's host, and reads the project.
  writeFileSync(join(proj, 'index.html'), `<!doctype html><script>${post} post({ page: 'proj' });</script>`);
  writeFileSync(join(proj, 'other', 'secret.txt'), 'sibling-secret');
  writeFileSync(join(reportsDir, 'evil.html'), `<!doctype html><script>${helpers(base)}
    read(${JSON.stringify(viewUrl(join(proj, 'other', 'secret.txt')))}).then((secret) => post({ page: 'evil', origin: location.origin, secret }));
  </script>`);
  writeFileSync(join(reportsDir, 'r.html'), `<!doctype html><body><script>${helpers(base)}
    window.addEventListener('load', async () => {
      const f = document.createElement('iframe');
      f.src = ${JSON.stringify(viewUrl(join(reportsDir, 'evil.html'), proj))};
      document.body.appendChild(f);
      const own = document.createElement('iframe');
      own.src = 'evil.html?own';
      document.body.appendChild(own);
      await new Promise((done) => own.addEventListener('load', done, { once: true }));
      post({ page: 'report', secret: await read(${JSON.stringify(viewUrl(join(proj, 'other', 'secret.txt')))}) });
    });
  </script>`);

  const { driver, stop } = await launch();
  try {
    const id = 'own-tab-0';
    const show = async (path, page) => {
      assert.deepEqual(await invoke(driver, 'navigate_browser_webview', { id, url: fileUrl(path) }), { ok: null });
      return waitFor(() => reports.find((r) => r.page === page), `the page ${page}`, 60000);
    };
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { id, url: 'about:blank', x: 0, y: 0, w: 300, h: 300 }), { ok: null });
    await show(join(outside, 'diary.html'), 'diary');
    await show(join(top, 'home.html'), 'home');
    const { page, ...loads } = await show(join(site, 'index.html'), 'site');
    assert.deepEqual(loads, {
      own: true, css: 'rgba(0, 0, 0, 0)', picture: 'refused', fetch: 'refused', noCors: 'refused', homeFetch: 'refused',
    });

    await show(join(proj, 'index.html'), 'proj');
    const report = await show(join(reportsDir, 'r.html'), 'report');
    assert.equal(report.secret, 'refused');
    // Its own page in its own frame runs under its own host and reads nothing of the folder above.
    const evil = await waitFor(() => reports.find((r) => r.page === 'evil'), 'the report\'s own frame', 60000);
    assert.deepEqual(evil, { page: 'evil', origin: viewUrl(join(reportsDir, 'evil.html')).split('/').slice(0, 3).join('/'), secret: 'refused' });
    assert.deepEqual(reports.filter((r) => r.ran), [], 'no script of another folder ran');
    assert.equal(reports.filter((r) => r.page === 'evil').length, 1, 'the frame under the project\'s host never ran');
    await invoke(driver, 'close_all_browser_webviews');
  } finally {
    await stop();
    server.close();
    rmSync(top, { recursive: true, force: true });
  }
});
