// Local pages in browser views: what a local page may load (its own folder and the folders
// below it, nothing else) and that no web page reaches any local file by any route.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, symlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, invoke, waitFor } from './app.mjs';
import { pageServer } from './browserpages.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
// As the browser cell forms it: the absolute path after the origin's "/", "/" kept plain.
const qvfile = (path) => 'qvfile://localhost/' + path.split('/').map(encodeURIComponent).join('/');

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
      r.absoluteOutside = await read(${JSON.stringify(qvfile(join(top, 'secret.txt')))});
      r.linkOut = await read('up-link');
      r.linkIn = await read('in-link');
      r.fifo = await read('fifo');
      r.xhrSame = await xhr('data.txt');
      r.xhrParent = await xhr('../secret.txt');
      r.picture = await picture('pic.png');
      r.pictureOutside = await picture('../outside.png');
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
        const site = ${JSON.stringify(qvfile(site))};
        const r = { page: 'probe', where: location.search };
        r.fetch = await read(site + '/data.txt');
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

    const index = qvfile(join(site, 'index.html'));
    assert.deepEqual(await invoke(driver, 'create_browser_webview', { id: 'lp-tab-0', url: index, x: 0, y: 0, w: 400, h: 300 }), { ok: null });
    assert.deepEqual(
      await invoke(driver, 'create_browser_webview', { id: 'web-tab-0', url: `${base}/probe`, x: 400, y: 0, w: 300, h: 300 }),
      { ok: null },
    );
    const find = (pred) => reports.find(pred);
    await waitFor(() => find((r) => r.page === 'index'), 'the local page\'s report', 60000);
    await waitFor(() => find((r) => r.page === 'sub'), 'the sub-folder page\'s report', 60000);
    await waitFor(() => find((r) => r.stayed?.startsWith('qvfile:')), 'the sub-folder page still shown', 60000);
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
      linkOut: 'refused',
      linkIn: 'inner',
      fifo: 'refused',
      xhrSame: 'data',
      xhrParent: 'refused',
      picture: 'read',
      pictureOutside: 'refused',
    });
    // The linked page has its own folder, not its parent's; its links out are not followed.
    assert.deepEqual(find((r) => r.page === 'sub'), { page: 'sub', own: 'inner', parent: 'refused' });
    assert.equal(find((r) => r.stayed?.startsWith('qvfile:')).stayed, qvfile(join(sub, 'page.html')));
    assert.equal(reports.filter((r) => r.page === 'index').length, 1, 'the link up to the parent folder was not followed');
    const closed = { fetch: 'refused', xhr: 'refused', picture: 'refused', app: 'refused', ipc: 'refused', server: 'refused', serverToken: 'refused' };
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
