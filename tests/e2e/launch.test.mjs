import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, makeHome, waitFor, waitForPage } from './app.mjs';
import { chooseFolder } from './chooser.mjs';

// A stand-in agent: reports its name, arguments and folder on screen and in a file of that folder.
const FAKE_AGENT = `#!/bin/sh
name=$(basename "$0")
printf 'FAKE-AGENT %s\\nargs=[%s]\\ncwd=%s\\n' "$name" "$*" "$(pwd)"
printf '%s\\n%s\\n' "$*" "$(pwd)" > ".started-$name"
exec sleep 600
`;

async function click(driver, css) {
  await (await driver.findElement({ css })).click();
}

function textOf(driver, css) {
  return driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', css);
}

async function countOf(driver, id) {
  return Number(await textOf(driver, `[data-agent="${id}"] [data-count]`));
}

async function step(driver, id, sign, times = 1) {
  for (let i = 0; i < times; i++) await click(driver, `[data-agent="${id}"] button[aria-label="${sign}"]`);
}

test('a launched workspace starts each chosen agent in its own cell, in the chosen folder', async () => {
  const home = makeHome();
  const project = join(home, 'code', 'site');
  const bin = join(home, 'fake-bin');
  mkdirSync(project, { recursive: true });
  mkdirSync(bin);
  for (const name of ['claude', 'codex']) writeFileSync(join(bin, name), FAKE_AGENT, { mode: 0o755 });
  // Sessions run login shells, which set PATH from the profiles, as a user's own install would.
  writeFileSync(join(home, '.profile'), `PATH="${bin}:$PATH"\nexport PATH\n`);

  const { driver, stop } = await launch({ home, env: { PATH: `${bin}:${process.env.PATH}` } });
  try {
    // Dangerous mode for claude only, and no first-run screens.
    await driver.executeScript(
      `localStorage.setItem('quorvale-settings', JSON.stringify({ state: {
         dangerousModeAgents: ['claude'], showWelcomeOnStartup: false, onboardingCompleted: true }, version: 0 }));`,
    );
    await driver.navigate().refresh();
    await waitForPage(driver);
    await waitFor(async () => (await driver.findElements({ css: '[data-launch-screen]' })).length > 0, 'the launch screen');

    assert.equal(await countOf(driver, 'claude'), 4);
    await chooseFolder(driver, 'code/site', '\u2026/code/site');
    await step(driver, 'claude', '-', 3);
    await step(driver, 'codex', '+');
    await step(driver, 'terminal', '+');
    assert.deepEqual([await countOf(driver, 'claude'), await countOf(driver, 'codex'), await countOf(driver, 'terminal')], [1, 1, 1]);

    await click(driver, '[data-launch-button]');

    const started = (name) => join(project, `.started-${name}`);
    // Each cell's screen goes with a failure: it shows how far its shell got.
    const cellText = () => driver.executeScript(`return [...(window.__quorvaleTerminalViews ?? [])].map((v) => v.bufferText())`);
    await waitFor(async () => existsSync(started('claude')) && existsSync(started('codex')), 'both agents to start', 30000).catch(
      async (e) => {
        const screens = await cellText().catch(() => []);
        throw new Error(`${e.message}; the cells show:\n${screens.map((t) => t.trimEnd()).join('\n----\n')}`);
      },
    );
    assert.deepEqual(readFileSync(started('claude'), 'utf8').split('\n').slice(0, 2), ['--dangerously-skip-permissions', project]);
    assert.deepEqual(readFileSync(started('codex'), 'utf8').split('\n').slice(0, 2), ['', project]);

    // Each agent shows in its own cell; the third cell is a plain shell.
    const shows = (text, name, args) => {
      const lines = text.split('\n').map((l) => l.trimEnd());
      const at = lines.indexOf(`FAKE-AGENT ${name}`);
      return at >= 0 && lines[at + 1] === `args=[${args}]` && lines[at + 2] === `cwd=${project}`;
    };
    await waitFor(async () => {
      const texts = await cellText();
      return (
        texts.length === 3 &&
        texts.filter((t) => shows(t, 'claude', '--dangerously-skip-permissions')).length === 1 &&
        texts.filter((t) => shows(t, 'codex', '')).length === 1 &&
        texts.filter((t) => t.includes('FAKE-AGENT')).length === 2
      );
    }, 'the agents in their cells', 20000);
  } finally {
    await stop();
  }
});
