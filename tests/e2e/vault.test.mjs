import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, invoke } from './app.mjs';

async function waitFor(cond, timeout = 10000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await cond()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

// A private session bus with its own unlocked gnome-keyring: the vault key of the test never
// reaches the keyring of whoever runs the suite.
async function privateKeyring() {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-e2e-keyring-'));
  const address = `unix:path=${join(dir, 'bus')}`;
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=${address}`], { stdio: 'ignore' });
  assert.ok(await waitFor(() => existsSync(join(dir, 'bus'))), 'private bus did not start');
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, HOME: dir, XDG_DATA_HOME: join(dir, 'share') };
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  keyring.stdin.end('quorvale-e2e-keyring');
  const owned = () => {
    try {
      const out = execFileSync('dbus-send', [`--bus=${address}`, '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { encoding: 'utf8' });
      return out.includes('boolean true');
    } catch {
      return false;
    }
  };
  assert.ok(await waitFor(owned), 'gnome-keyring did not register');
  return {
    address,
    stop() {
      keyring.kill('SIGTERM');
      bus.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The clipboard as another X client sees it; null when nothing offers that target.
function clipboard(target) {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-t', target, '-o'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return null;
  }
}

test('a copied secret reaches the system clipboard marked as secret and is cleared after the delay', async () => {
  const keyring = await privateKeyring();
  const { driver, stop } = await launch({ env: { DBUS_SESSION_BUS_ADDRESS: keyring.address, QUORVALE_TEST_VAULT_CLEAR_MS: '3000' } });
  try {
    const added = await invoke(driver, 'vault_add', { name: 'E2E', env: 'e2e_token', value: ' e2e-secret-value-42 ', inject: true });
    assert.ok(added.ok, added.err);
    assert.equal(added.ok.env, 'E2E_TOKEN');
    assert.equal(added.ok.preview, '\u2026e-42');

    const copied = await invoke(driver, 'vault_copy_secret', { id: added.ok.id });
    assert.deepEqual(copied, { ok: 30 });
    assert.equal(clipboard('UTF8_STRING'), 'e2e-secret-value-42');
    assert.ok(clipboard('TARGETS').split('\n').includes('x-kde-passwordManagerHint'));
    assert.equal(clipboard('x-kde-passwordManagerHint'), 'secret');

    assert.ok(await waitFor(() => clipboard('UTF8_STRING') === '', 20000), `clipboard still holds ${clipboard('UTF8_STRING')}`);
  } finally {
    await stop();
    keyring.stop();
  }
});
