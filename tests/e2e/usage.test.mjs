// The status bar's usage meters against a loopback HTTPS stand-in for the Claude usage endpoint,
// and their settings section.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { By } from 'selenium-webdriver';
import { APP, launch, makeHome, waitFor } from './app.mjs';

const TOOL = resolve(process.env.QUORVALE_FAKE_HTTPS ?? join(dirname(APP), 'tests', 'quorvale-fake-https'));

// Starts the fake server answering one request; `send` writes a command and resolves with its answer.
async function fakeServer(method, path, status, body) {
  const proc = spawn(TOOL, [method, path, String(status), body], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: proc.stdout });
  const waiting = [];
  lines.on('line', (l) => waiting.shift()?.(l));
  const next = () => new Promise((r) => waiting.push(r));
  const [origin, ca] = (await next()).split(' ');
  const send = (cmd) => {
    const answer = next();
    proc.stdin.write(`${cmd}\n`);
    return answer;
  };
  const end = () => {
    proc.stdin.end();
    return new Promise((r) => (proc.exitCode !== null ? r() : proc.once('exit', r)));
  };
  return { origin, ca, send, end };
}

const meter = (driver, id) =>
  driver.executeScript(
    `const m = document.querySelector('[data-usage-meter="' + arguments[0] + '"]');
     return m && { percent: m.querySelector('[data-usage-percent]').textContent, stale: m.dataset.usageStale === 'true', opacity: getComputedStyle(m).opacity };`,
    id,
  );

test('the Claude meter shows the served share, is drawn stale once the endpoint is gone, and follows its settings', async () => {
  const server = await fakeServer('GET', '/api/oauth/usage', 200, '{"five_hour":{"utilization":42,"resets_at":null},"seven_day":{"utilization":7}}');
  const home = makeHome();
  mkdirSync(join(home, '.claude'));
  writeFileSync(
    join(home, '.claude', '.credentials.json'),
    JSON.stringify({ claudeAiOauth: { accessToken: 'e2e-token', expiresAt: Date.now() + 24 * 3600 * 1000 } }),
  );
  const { driver, stop } = await launch({ home, env: { QUORVALE_TEST_CLAUDE_USAGE_URL: server.origin, QUORVALE_TEST_CA_FILE: server.ca } });
  try {
    await waitFor(async () => (await meter(driver, 'claude'))?.percent === '42%', 'the Claude meter at 42%', 60000);
    assert.deepEqual(await meter(driver, 'claude'), { percent: '42%', stale: false, opacity: '1' });
    assert.ok(Number(await server.send('requests')) >= 1);

    // The endpoint goes away; the window regains the focus until the 20-second gap since the last
    // reading has passed and the failed fetch marks the meter stale.
    assert.equal(await server.send('stop'), 'stopped');
    await waitFor(
      async () => {
        await driver.executeScript('window.dispatchEvent(new FocusEvent("focus"))');
        return (await meter(driver, 'claude'))?.stale;
      },
      'the stale meter',
      120000,
    );
    assert.deepEqual(await meter(driver, 'claude'), { percent: '42%', stale: true, opacity: '0.55' });

    // The settings section: showing the remaining share, and a second meter that waits for its
    // first reading (no Codex sessions in this home).
    await driver.findElement(By.css('[data-action="settings"]')).click();
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-settings-page]")'), 'the settings page');
    const usageEntry = await waitFor(async () => {
      for (const item of await driver.findElements(By.css('[data-nav-item]'))) if ((await item.getText()) === 'Usage') return item;
    }, 'the Usage entry');
    await usageEntry.click();
    await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-usage-provider="codex"]\')'), 'the provider cards');
    await driver.findElement(By.css('[data-usage-mode="remaining"]')).click();
    await driver.findElement(By.css('[data-usage-provider="codex"]')).click();
    await waitFor(async () => (await meter(driver, 'claude'))?.percent === '58%', 'the remaining share');
    await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-usage-waiting="codex"]\')'), 'the Codex waiting text');
    const stored = await driver.executeScript('const s = window.__quorvaleTest.settings.getState(); return [s.usageMeters, s.usageDisplayMode];');
    assert.deepEqual(stored, [['claude', 'codex'], 'remaining']);
  } finally {
    await stop();
    await server.end();
  }
});
