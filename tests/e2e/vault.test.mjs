import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { launch, invoke, makeHome, waitFor as poll } from './app.mjs';
import { openTerminal, waitForText } from './terminal.mjs';
import { pointer } from './xtest.mjs';

async function waitFor(cond, timeout = 30000) {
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

    assert.ok(await waitFor(() => clipboard('UTF8_STRING') === '', 40000), `clipboard still holds ${clipboard('UTF8_STRING')}`);
  } finally {
    await stop();
    keyring.stop();
  }
});

// ---- The vault section of the settings, against the real keyring.

const present = (driver, css) => driver.executeScript('return !!document.querySelector(arguments[0])', css);
const textOf = (driver, css) => driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', css);
const click = async (driver, css) => (await driver.findElement(By.css(css))).click();

async function openVault(driver) {
  await poll(() => present(driver, '[data-action="settings"]'), 'the settings button');
  await click(driver, '[data-action="settings"]');
  await poll(() => present(driver, '[data-nav-item]'), 'the settings page');
  for (const item of await driver.findElements(By.css('[data-nav-item]'))) {
    if ((await item.getText()) === 'Vault') {
      await item.click();
      return;
    }
  }
  throw new Error('no Vault entry');
}

// Keys go to whichever PIN box has the focus, as a user's typing does.
async function typePin(driver, digits) {
  await poll(() => driver.executeScript('const a = document.activeElement; return !!a?.closest("[data-pin-input]") && !a.disabled'), 'a PIN box with the focus');
  await driver.actions().sendKeys(digits).perform();
}

test('a key added in the settings is masked in a real shell that prints it', async () => {
  const keyring = await privateKeyring();
  const { driver, stop } = await launch({ env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
  try {
    await openVault(driver);
    await poll(() => present(driver, '[data-vault-empty]'), 'the empty vault');
    const secret = 'screen-secret-value-5678';
    await (await driver.findElement(By.css('[data-vault-add-name]'))).sendKeys('Screen');
    await (await driver.findElement(By.css('[data-vault-add-env]'))).sendKeys('e2e screen token');
    assert.equal(await driver.executeScript('return document.querySelector("[data-vault-add-env]").value'), 'E2E_SCREEN_TOKEN');
    await (await driver.findElement(By.css('[data-vault-add-value]'))).sendKeys(secret);
    await click(driver, '[data-vault-add]');
    await poll(() => present(driver, '[data-vault-row="E2E_SCREEN_TOKEN"]'), 'the stored key');

    const id = await openTerminal(driver);
    await invoke(driver, 'write_pty', { sessionId: id, data: 'printf "<%s>\\n" "$E2E_SCREEN_TOKEN"\r' });
    const text = await waitForText(driver, id, (t) => t.includes(`<${'*'.repeat(secret.length)}>`), 15000, 'the masked value');
    assert.ok(!text.includes(secret));
  } finally {
    await stop();
    keyring.stop();
  }
});

test('a PIN set in the settings locks the vault, unlocks it, locks out after five misses and holds after a restart', async () => {
  const keyring = await privateKeyring();
  const home = makeHome();
  const env = { DBUS_SESSION_BUS_ADDRESS: keyring.address };
  let app = await launch({ home, env });
  try {
    const { driver } = app;
    await openVault(driver);
    await poll(() => present(driver, '[data-vault-empty]'), 'the open vault');
    await (await driver.findElement(By.css('[data-vault-card="Security"] [role="switch"]'))).click();
    await typePin(driver, '246810');
    await poll(async () => (await textOf(driver, '[data-pin-prompt]')) === 'Confirm your PIN', 'the confirmation prompt');
    await typePin(driver, '246810');
    await poll(() => present(driver, '[data-lock-now]'), 'the PIN set');

    await click(driver, '[data-lock-now]');
    await poll(() => present(driver, '[data-vault-lock-screen]'), 'the lock screen');
    assert.equal(await textOf(driver, '[data-lock-subtitle]'), 'Enter your 6-digit PIN to manage stored keys.');
    await typePin(driver, '246810');
    await poll(() => present(driver, '[data-vault-add-name]'), 'the unlocked vault');

    await click(driver, '[data-lock-now]');
    await poll(() => present(driver, '[data-vault-lock-screen]'), 'the lock screen again');
    for (let i = 0; i < 5; i++) {
      await typePin(driver, '000000');
      if (i < 4) await poll(async () => (await textOf(driver, '[data-pin-error]')) === 'Incorrect PIN. Try again.', `miss ${i + 1}`);
    }
    const lockedOut = await poll(async () => {
      const t = await textOf(driver, '[data-lock-subtitle]');
      return /^Locked out\. Try again in (\d+)s\.$/.test(t ?? '') && t;
    }, 'the lockout');
    const first = Number(/in (\d+)s/.exec(lockedOut)[1]);
    assert.ok(first <= 30 && first >= 25, lockedOut);
    assert.equal(await driver.executeScript('return [...document.querySelectorAll("[data-pin-input] input")].every((b) => b.disabled)'), true);
    await poll(async () => Number(/in (\d+)s/.exec((await textOf(driver, '[data-lock-subtitle]')) ?? '')?.[1] ?? 99) < first, 'the countdown');

    await app.stop({ keepHome: true });
    app = await launch({ home, env });
    await openVault(app.driver);
    await poll(() => present(app.driver, '[data-vault-lock-screen]'), 'the lock screen after a restart');
  } finally {
    await app.stop();
    keyring.stop();
  }
});

const vaultFile = (home) => join(home, '.local', 'share', 'com.quorvaleapp.quorvale', 'vault.enc');

test('a damaged vault shows its load error and the wipe empties it', async () => {
  const keyring = await privateKeyring();
  const home = makeHome();
  mkdirSync(join(home, '.local', 'share', 'com.quorvaleapp.quorvale'), { recursive: true });
  writeFileSync(vaultFile(home), '{"v":1,"nonce":"AAAA","data":"not sealed"}');
  const { driver, stop } = await launch({ home, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
  try {
    await openVault(driver);
    await poll(() => present(driver, '[data-vault-load-error]'), 'the load error');
    await click(driver, '[data-vault-forgot]');
    await (await driver.findElement(By.css('[data-vault-wipe-input]'))).sendKeys('reset');
    await click(driver, '[data-vault-wipe-button]');
    await poll(() => present(driver, '[data-vault-empty]'), 'the emptied vault');
    assert.equal(existsSync(vaultFile(home)), false);
  } finally {
    await stop();
    keyring.stop();
  }
});

test('a wipe that fails shows its failure and reads the vault again', async () => {
  const keyring = await privateKeyring();
  const home = makeHome();
  // A folder where the file belongs: it cannot be read, and it cannot be unlinked.
  mkdirSync(join(vaultFile(home), 'inside'), { recursive: true });
  const { driver, stop } = await launch({ home, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
  try {
    await openVault(driver);
    await poll(() => present(driver, '[data-vault-load-error]'), 'the load error');
    await click(driver, '[data-vault-forgot]');
    await (await driver.findElement(By.css('[data-vault-wipe-input]'))).sendKeys('RESET');
    await click(driver, '[data-vault-wipe-button]');
    await poll(() => present(driver, '[data-vault-load-error] [role="alert"]'), 'the wipe failure');
    assert.equal(await present(driver, '[data-vault-empty]'), false);
    assert.ok(existsSync(join(vaultFile(home), 'inside')));
  } finally {
    await stop();
    keyring.stop();
  }
});

// The X keys that type `ch` on the server's US layout.
function keysFor(ch) {
  if (/[a-z0-9]/.test(ch)) return ch;
  if (/[A-Z]/.test(ch)) return `shift+${ch.toLowerCase()}`;
  const named = { _: 'shift+minus', '-': 'minus', ' ': 'space', '.': 'period' };
  if (named[ch]) return named[ch];
  throw new Error(`no key for ${ch}`);
}

test('text typed fast into each field of the add form shows whole, in its own field, and is stored as typed', async () => {
  const keyring = await privateKeyring();
  const { driver, stop } = await launch({ env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
  const mouse = pointer();
  try {
    await openVault(driver);
    await poll(() => present(driver, '[data-vault-empty]'), 'the empty vault');
    const origin = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const centreOf = (css) =>
      driver.executeScript('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];', css);
    const spots = {};
    for (const f of ['name', 'env', 'value']) {
      const [x, y] = await centreOf(`[data-vault-add-${f}]`);
      spots[f] = [origin.x + x, origin.y + y];
    }
    // A user's pace, a key every 20 ms and the click on the next field right after the last key,
    // on a page slower than that: each key keeps it busy for 40 ms, as a loaded machine does, so
    // keys are still on their way when the click comes.
    await driver.executeScript(`window.addEventListener('keydown', () => { const end = performance.now() + 40; while (performance.now() < end); }, true)`);
    // What the page's updates post to a MessageChannel (each post crosses two of the engine's
    // processes, milliseconds of processor time in each).
    await driver.executeScript(`window.__e2ePortPosts = 0; const post = MessagePort.prototype.postMessage;
      MessagePort.prototype.postMessage = function (...a) { window.__e2ePortPosts++; return post.apply(this, a); };`);
    const pause = () => new Promise((r) => setTimeout(r, 20));
    const typed = { name: 'MyToken', env: 'QV_TOKEN', value: 'sk-fast-typing-0123456789' };
    const values = () =>
      driver.executeScript('return ["name", "env", "value"].map((f) => document.querySelector(`[data-vault-add-${f}]`).value)');
    // Typing starts once the clicked field has the focus: a window manager may hand the window
    // a click after keys typed later, which no program can put back in order.
    for (const [field, text] of Object.entries(typed)) {
      await mouse.press(...spots[field]);
      await mouse.release();
      await poll(() => driver.executeScript('return document.activeElement === document.querySelector(arguments[0])', `[data-vault-add-${field}]`), `the ${field} field focused`);
      for (const ch of text) {
        await mouse.key(keysFor(ch));
        await pause();
      }
    }
    let last;
    await poll(async () => {
      last = await values();
      return last.join('|') === [typed.name, typed.env, typed.value].join('|');
    }, 'every text in its own field').catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(last)}`);
    });
    assert.equal(await driver.executeScript('return window.__e2ePortPosts'), 0, 'posts to a MessageChannel while typing');
    await click(driver, '[data-vault-add]');
    await poll(() => present(driver, '[data-vault-row="QV_TOKEN"]'), 'the stored key');
    const listed = await invoke(driver, 'vault_list');
    assert.deepEqual(listed.ok.map((e) => [e.name, e.env]), [['MyToken', 'QV_TOKEN']]);
  } finally {
    await mouse.close();
    await stop();
    keyring.stop();
  }
});
