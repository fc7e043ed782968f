// The bridge from the real page: invoke key, events, framework commands and their access
// list, the plugins' page scripts and dialogs, and isolation from pages of other origins.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, invoke, waitFor, waitForPage } from './app.mjs';
import { answerDialog } from './xtest.mjs';

const Z85 = /^[0-9a-zA-Z.\-:+=^!/*?&<>()[\]{}@%$#]{20}$/;

// Runs a script in the page that gets `done` as its last argument.
function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`const done = arguments[arguments.length - 1];\n${body}`, ...args);
}

test('every start draws its own invoke key, and requests must carry it', async () => {
  const keys = [];
  for (let i = 0; i < 2; i++) {
    const app = await launch();
    try {
      const key = await app.driver.executeScript('return window.__QUORVALE_TEST__.invokeKey');
      assert.match(key, Z85);
      keys.push(key);
      const missing = await inPage(
        app.driver,
        `const url = 'quorvale://localhost/__ipc__/get_app_version';
         const post = (headers) => fetch(url, { method: 'POST', headers, body: '{}' });
         window.__wrongKey = 'unanswered';
         post({ 'Content-Type': 'application/json', 'Quorvale-Invoke-Key': 'x'.repeat(20) }).then(() => (window.__wrongKey = 'answered'), () => (window.__wrongKey = 'failed'));
         done((await post({ 'Content-Type': 'application/json' })).status);`,
      );
      assert.equal(missing, 403);
      // Once the host has said it ignored the request and answered one sent after it, an
      // answer to the ignored one would have come.
      await waitFor(() => app.stderr().includes('wrong invoke key'), 'the diagnostic line');
      assert.ok((await invoke(app.driver, 'get_app_version')).ok);
      assert.equal(await app.driver.executeScript('return window.__wrongKey'), 'unanswered');
    } finally {
      await app.stop();
    }
  }
  assert.notEqual(keys[0], keys[1]);
});

test('answers: JSON values, error texts, raw bytes; bodies: JSON objects or raw bytes', async () => {
  const { driver, stop } = await launch();
  try {
    const result = await inPage(
      driver,
      `const i = window.__QUORVALE_INTERNALS__;
       const key = window.__QUORVALE_TEST__.invokeKey;
       const settle = (p) => p.then((ok) => ({ ok: ok instanceof ArrayBuffer ? Array.from(new Uint8Array(ok)) : ok }), (err) => ({ err }));
       const raw = (body) => fetch('quorvale://localhost/__ipc__/close_pty', { method: 'POST',
         headers: { 'Quorvale-Invoke-Key': key, 'Content-Type': 'application/json' }, body }).then(async (r) => [r.status, await r.json()]);
       done([
         await settle(fetch('quorvale://localhost/__test__/echo-bytes', { method: 'POST', headers: { 'Quorvale-Invoke-Key': key },
           body: new Uint8Array([0, 1, 127, 128, 255]) }).then((r) => r.arrayBuffer())),
         await settle(i.invoke('close_pty', new Uint8Array([1, 2, 3]))),
         await settle(i.invoke('write_pty_batch', { sessionIds: 'not a list', data: '' })),
         await raw('{"sessionId": '),
         await raw('[1, 2]'),
       ]);`,
    );
    assert.deepEqual(result, [
      { ok: [0, 1, 127, 128, 255] },
      { err: 'invalid args `sessionId` for command `close_pty`: command close_pty expected a value for key sessionId but the IPC call used a bytes payload' },
      { err: 'invalid args `sessionIds` for command `write_pty_batch`: invalid type: string "not a list", expected a sequence' },
      [400, 'invalid args for command `close_pty`: the request body is not valid JSON'],
      [400, 'invalid args `sessionId` for command `close_pty`: command close_pty missing required key sessionId'],
    ]);
  } finally {
    await stop();
  }
});

test('events from back-end threads reach the page in the order they were emitted', async () => {
  const { driver, stop } = await launch();
  try {
    await driver.executeScript(`
      window.__seen = { burst: [], sysmon: [] };
      window.__QUORVALE_INTERNALS__.listen('test-burst', (e) => window.__seen.burst.push(e.payload.seq));
      window.__QUORVALE_INTERNALS__.listen('sysmon-update', (e) => window.__seen.sysmon.push(Object.keys(e.payload)));`);
    await inPage(
      driver,
      `fetch('quorvale://localhost/__test__/emit', { method: 'POST',
         headers: { 'Quorvale-Invoke-Key': window.__QUORVALE_TEST__.invokeKey },
         body: JSON.stringify({ event: 'test-burst', count: 300 }) }).then(() => done(), done);`,
    );
    const burst = await waitFor(
      () => driver.executeScript('return window.__seen.burst.length === 300 && window.__seen.burst'),
      'the burst',
    );
    assert.deepEqual(burst, [...Array(300).keys()]);

    // Listeners get exactly the JSON the host sent: quotes, escapes, a NUL, line and paragraph
    // separators and characters beyond the BMP as they were, and a "__proto__" key as a plain
    // property (it must not become the object's prototype). Keys in the order the host writes them.
    // Small calls carry their events in the call's source, large ones as its arguments: both.
    for (const pad of ['', 'p'.repeat(20000)]) {
      const sent = `{"__proto__":{"polluted":true},"n":[1,null,{"x":-0.5}],"text":"a\u2028b\u2029\\"q\\" \\\\ \\u0000 </script> \u00e9 \ud83d\ude00","z":"${pad}"}`;
      await inPage(
        driver,
        `window.__seen.payload = null;
         window.__QUORVALE_INTERNALS__.listen('test-payload', (e) => {
           window.__seen.payload = { own: Object.prototype.hasOwnProperty.call(e.payload, '__proto__'),
             polluted: e.payload.polluted === true, text: JSON.stringify(e.payload) };
         });
         fetch('quorvale://localhost/__test__/emit', { method: 'POST',
           headers: { 'Quorvale-Invoke-Key': window.__QUORVALE_TEST__.invokeKey },
           body: JSON.stringify({ event: 'test-payload', payload: JSON.parse(arguments[0]) }) }).then(() => done(), done);`,
        sent,
      );
      const got = await waitFor(() => driver.executeScript('return window.__seen.payload'), 'the payload');
      assert.deepEqual(got, { own: true, polluted: false, text: JSON.stringify(JSON.parse(sent)) });
    }

    // The system monitor emits from its own thread.
    assert.deepEqual(await invoke(driver, 'start_sysmon', { intervalMs: 200 }), { ok: null });
    const first = await waitFor(() => driver.executeScript('return window.__seen.sysmon[0]'), 'sysmon-update');
    assert.deepEqual(first, ['cpu', 'ram']);
    await invoke(driver, 'stop_sysmon');
  } finally {
    await stop();
  }
});

test('framework commands outside the access list are refused with their full key', async () => {
  const { driver, stop } = await launch();
  try {
    const cases = [
      ['plugin:window|set_size', { err: 'Command plugin:window|set_size not allowed by ACL' }],
      ['plugin:window|hide', { err: 'Command plugin:window|hide not allowed by ACL' }],
      ['plugin:fs|read_file', { err: 'Command plugin:fs|read_file not allowed by ACL' }],
      ['plugin:window|is_maximized', { ok: true }],
      ['plugin:window|scale_factor', { ok: 1 }],
      ['plugin:app|version', { ok: '2.7.0' }],
      ['plugin:webview|get_all_webviews', { ok: [{ label: 'main', windowLabel: 'main' }] }],
      ['plugin:window|get_all_windows', { ok: ['main'] }],
      ['plugin:menu|new', { err: 'plugin:menu|new is not supported on this platform' }],
      ['plugin:shell|execute', { err: 'program not allowed on the configured shell scope: sh' }, { program: 'sh', args: ['-c', 'id'] }],
      ['plugin:window|start_resize_dragging', { err: 'invalid args `value` for command `start_resize_dragging`: unknown variant `Up`, expected one of `East`, `North`, `NorthEast`, `NorthWest`, `South`, `SouthEast`, `SouthWest`, `West`' }, { value: 'Up' }],
      ['plugin:window|start_resize_dragging', { ok: null }, { value: 'NorthWest' }],
      ['plugin:window|start_dragging', { ok: null }],
      ['plugin:clipboard-manager|write_text', { err: 'invalid args `text` for command `write_text`: command write_text missing required key text' }],
    ];
    for (const [cmd, expected, args] of cases) assert.deepEqual(await invoke(driver, cmd, args ?? {}), expected, cmd);
    assert.deepEqual(await invoke(driver, 'plugin:clipboard-manager|write_text', { text: 'copied ✓' }), { ok: null });
    assert.deepEqual(await invoke(driver, 'plugin:clipboard-manager|read_text'), { ok: 'copied ✓' });
  } finally {
    await stop();
  }
});

// A system handler for web, mail and telephone links that writes down what it was given.
function fakeLinkHandler(home) {
  const log = join(home, 'opened.log');
  const script = join(home, 'fake-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const apps = join(home, '.local', 'share', 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, 'quorvale-fake-open.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake opener\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n`,
  );
  mkdirSync(join(home, '.config'), { recursive: true });
  const schemes = ['http', 'https', 'mailto', 'tel'];
  writeFileSync(
    join(home, '.config', 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=quorvale-fake-open.desktop`).join('\n')}\n`,
  );
  return () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}

test('links: the shell opens web, mail and telephone links with the system handler and refuses the rest', async () => {
  const { driver, home, stop } = await launch({ env: { XDG_CONFIG_HOME: undefined } });
  const opened = fakeLinkHandler(home);
  try {
    for (const target of ['file:///etc/passwd', '/etc/passwd', 'javascript:alert(1)', 'https://', 'ftp://example.com/x']) {
      assert.deepEqual(
        await invoke(driver, 'plugin:shell|open', { path: target }),
        { err: `path not allowed on the configured shell scope: ${target}` },
        target,
      );
    }
    assert.deepEqual(await invoke(driver, 'plugin:shell|open', { path: 'tel:0123456' }), { ok: null });

    // The link-click script: only "_blank" links to the web, mail or telephone, and only the
    // nearest anchor counts.
    const clicks = await driver.executeScript(`
      const results = {};
      window.addEventListener('click', (e) => { results[e.target.id] = e.defaultPrevented; e.preventDefault(); });
      const a = (id, href, target, parent = document.body) => {
        const el = document.createElement('a');
        el.id = id; el.href = href; el.textContent = id;
        if (target) el.target = target;
        parent.appendChild(el);
        return el;
      };
      a('web', 'https://example.com/a', '_blank');
      a('mail', 'mailto:someone@example.com', '_blank');
      a('same-tab', 'https://example.com/b');
      a('file', 'file:///etc/hosts', '_blank');
      const span = document.createElement('span');
      span.id = 'inner-span';
      a('outer', 'https://example.com/c', '_blank').appendChild(span);
      a('inner', 'https://example.com/d', '', a('outer2', 'https://example.com/e', '_blank'));
      for (const id of ['web', 'mail', 'same-tab', 'file', 'inner-span', 'inner']) document.getElementById(id).click();
      return results;`);
    assert.deepEqual(clicks, { web: true, mail: true, 'same-tab': false, file: false, 'inner-span': true, inner: false });
    const expected = ['tel:0123456', 'https://example.com/a', 'mailto:someone@example.com', 'https://example.com/c'];
    await waitFor(() => opened().length === expected.length, 'the handler');
    assert.deepEqual(opened().sort(), expected.sort());
    assert.match(await driver.getCurrentUrl(), /^quorvale:\/\/localhost\//);
  } finally {
    await stop();
  }
});

test('native dialogs: confirm answers a promise, choosers answer paths', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-dialog-'));
  mkdirSync(join(dir, 'project'));
  const { driver, stop } = await launch();
  try {
    assert.equal(await driver.executeScript('window.__c = window.confirm("Proceed?"); return window.__c instanceof Promise'), true);
    await answerDialog('Return');
    assert.equal(await driver.executeAsyncScript('window.__c.then(arguments[0])'), true);
    await driver.executeScript('window.__c = window.confirm("Really?")');
    await answerDialog('Escape');
    assert.equal(await driver.executeAsyncScript('window.__c.then(arguments[0])'), false);
    assert.equal(await driver.executeScript('return window.alert("Done") === undefined'), true);
    await answerDialog('Return');

    await driver.executeScript(
      `window.__o = window.__QUORVALE_INTERNALS__.invoke('plugin:dialog|ask', { message: 'Keep?', title: 'Question', kind: 'warning' })`,
    );
    assert.equal(await answerDialog('Return'), 'Question');
    assert.equal(await driver.executeAsyncScript('window.__o.then(arguments[0])'), true);

    // The folder picker opens in its default folder; choosing it answers it, as a list
    // when several may be chosen.
    await driver.executeScript(
      `window.__o = window.__QUORVALE_INTERNALS__.invoke('plugin:dialog|open',
         { directory: true, multiple: true, title: 'Pick folders', defaultPath: arguments[0] })`,
      join(dir, 'project'),
    );
    assert.equal(await answerDialog('Return'), 'Pick folders');
    assert.deepEqual(await driver.executeAsyncScript('window.__o.then(arguments[0], arguments[0])'), [join(dir, 'project')]);

    await driver.executeScript(
      `window.__o = window.__QUORVALE_INTERNALS__.invoke('plugin:dialog|save', { defaultPath: arguments[0], filters: [{ name: 'Text', extensions: ['txt'] }] })`,
      join(dir, 'notes.txt'),
    );
    await answerDialog('Return');
    assert.equal(await driver.executeAsyncScript('window.__o.then(arguments[0], arguments[0])'), join(dir, 'notes.txt'));

    // Options may come wrapped; a cancelled chooser answers null.
    await driver.executeScript(`window.__o = window.__QUORVALE_INTERNALS__.invoke('plugin:dialog|open', { options: { directory: true } })`);
    assert.equal(await answerDialog('Escape'), 'Choose a folder');
    assert.equal(await driver.executeAsyncScript('window.__o.then(arguments[0], arguments[0])'), null);
    assert.deepEqual(await invoke(driver, 'plugin:dialog|open', { filters: [{ name: 'x' }] }), {
      err: 'invalid args `filters` for command `open`: a filter is {name: string, extensions: [string]}',
    });
  } finally {
    await stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('isolation: pages of other origins reach no command, event or local file', async () => {
  const secret = join(mkdtempSync(join(tmpdir(), 'quorvale-iso-')), 'secret.txt');
  writeFileSync(secret, 'secret');
  const reports = [];
  let key = '';
  const probe = `<!doctype html><script>
    (async () => {
      const r = { internals: typeof window.__QUORVALE_INTERNALS__ };
      const attempt = async (name, fn) => { try { r[name] = await fn(); } catch (e) { r[name] = 'refused'; } };
      await attempt('ipc', async () => {
        const res = await fetch('quorvale://localhost/__ipc__/get_app_version',
          { method: 'POST', headers: { 'Quorvale-Invoke-Key': KEY, 'Content-Type': 'application/json' }, body: '{}' });
        return res.ok ? await res.text() : 'refused';
      });
      await attempt('file', async () => {
        const res = await fetch('qvfile://localhost/' + encodeURIComponent(SECRET));
        return res.ok ? await res.text() : 'refused';
      });
      await attempt('asset', async () => {
        const res = await fetch('quorvale://localhost/index.html');
        return res.ok ? 'read' : 'refused';
      });
      await fetch('/report', { method: 'POST', body: JSON.stringify(r) });
    })();
  </script>`;
  const server = createServer((req, res) => {
    if (req.url === '/report') {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        reports.push(JSON.parse(body));
        res.end();
      });
      return;
    }
    res.setHeader('Content-Type', 'text/html');
    res.end(probe.replace('KEY', JSON.stringify(key)).replace('SECRET', JSON.stringify(secret)));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const { driver, stop } = await launch();
  try {
    key = await driver.executeScript('return window.__QUORVALE_TEST__.invokeKey');
    const refused = { internals: 'undefined', ipc: 'refused', file: 'refused', asset: 'refused' };
    // A web view in a context of its own (as browser cells have), even when handed the key.
    await inPage(
      driver,
      `fetch('quorvale://localhost/__test__/foreign-view', { method: 'POST',
         headers: { 'Quorvale-Invoke-Key': window.__QUORVALE_TEST__.invokeKey }, body: JSON.stringify({ url: arguments[0] }) })
         .then(() => done(), done);`,
      url,
    );
    await waitFor(() => reports.length === 1, 'the child view report');
    assert.deepEqual(reports[0], refused);
    // The application window itself, once it shows a page of another origin.
    await driver.get(url);
    await waitFor(() => reports.length === 2, 'the window report');
    assert.deepEqual(reports[1], refused);
    await driver.get('quorvale://localhost/');
    await waitForPage(driver);
    assert.deepEqual(await invoke(driver, 'get_app_version'), { ok: '2.7.0' });
  } finally {
    await stop();
    server.close();
    rmSync(join(secret, '..'), { recursive: true, force: true });
  }
});
