// Updates in the running window: a loopback HTTPS feed offering a newer release, the status
// bar's notice, the updates section and "Later"; and no development server for test builds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer as createHttpsServer } from 'node:https';
import { createServer as createTcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { invoke, launch, waitFor } from './app.mjs';

// A feed over HTTPS with a certificate made for this run; `requests` lists the paths asked for.
async function feed(manifest) {
  const dir = mkdtempSync(join(tmpdir(), 'qv-feed-'));
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost'], { stdio: 'ignore' });
  const requests = [];
  const server = createHttpsServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    requests.push(req.url);
    if (req.url !== '/latest.json') {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(manifest));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const env = {
    QUORVALE_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${server.address().port}/latest.json`,
    QUORVALE_TEST_CA_FILE: cert,
  };
  const close = async () => {
    server.closeAllConnections();
    await new Promise((r) => server.close(r));
    rmSync(dir, { recursive: true, force: true });
  };
  return { env, requests, close };
}

const exists = (driver, selector) => driver.executeScript('return !!document.querySelector(arguments[0])', selector);

test('a newer release shows in the status bar, opens the updates section, and Later keeps it quiet after a reload', async () => {
  const release = {
    version: '2.8.0',
    notes: 'Faster terminals.',
    platforms: { 'linux-x86_64': { url: 'https://127.0.0.1:1/pkg', signature: 'c2ln' } },
  };
  const f = await feed(release);
  const { driver, stop } = await launch({ env: f.env });
  try {
    await waitFor(() => exists(driver, '[data-update-indicator="2.8.0"]'), 'the update notice');
    const notice = await driver.findElement(By.css('[data-update-indicator]'));
    assert.equal(await notice.getText(), 'Update available · v2.8.0');
    assert.equal(await notice.getAttribute('title'), 'Quorvale 2.8.0 is ready. Click to install from Settings');
    await notice.click();
    await waitFor(() => exists(driver, '[data-settings-section="updates"] [data-updates-panel="available"]'), 'the offer in the updates section');
    assert.equal(await driver.findElement(By.css('[data-update-notes]')).getText(), 'Faster terminals.');
    await driver.findElement(By.css('[data-update-later]')).click();
    await waitFor(() => exists(driver, '[data-updates-panel="idle"]'), 'the panel back to idle');
    assert.equal(await exists(driver, '[data-update-indicator]'), false);

    await driver.navigate().refresh();
    await waitFor(() => exists(driver, '[data-statusbar]'), 'the reloaded window');
    // The reload's own check is answered from the back end's memory like this one.
    assert.equal((await invoke(driver, 'check_for_update')).ok?.version, '2.8.0');
    await waitFor(() => driver.executeScript('return new Promise((r) => requestAnimationFrame(() => r(true)))'), 'a frame');
    assert.equal(await exists(driver, '[data-update-indicator]'), false);
    assert.deepEqual(f.requests, ['/latest.json']);
  } finally {
    await stop();
    await f.close();
  }
});

test('a test build never contacts the development server address', async (t) => {
  let connections = 0;
  const listener = createTcpServer((socket) => {
    connections++;
    socket.destroy();
  });
  const bound = await new Promise((resolve) => {
    listener.once('error', () => resolve(false));
    listener.listen(1420, '127.0.0.1', () => resolve(true));
  });
  if (!bound) {
    t.skip('port 1420 is taken on this machine');
    return;
  }
  const { driver, stop } = await launch();
  try {
    await waitFor(() => exists(driver, '[data-statusbar]'), 'the window');
    assert.equal(await driver.executeScript('return location.origin'), 'quorvale://localhost');
    assert.equal(connections, 0);
  } finally {
    await stop();
    await new Promise((r) => listener.close(r));
  }
});
