// Saved agents defined in the settings run their follow-up commands in order once launched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { launch, makeHome, waitFor, waitForPage } from './app.mjs';

const css = (driver, selector) => driver.findElement(By.css(selector));
const present = (driver, selector) => driver.executeScript('return !!document.querySelector(arguments[0])', selector);

test('a saved agent with two follow-up commands, launched from the launch screen, runs both in order', async () => {
  const home = makeHome();
  const out = join(home, 'follow-ups.txt');
  const { driver, stop } = await launch({ home });
  try {
    await driver.executeScript(
      `localStorage.setItem('quorvale-settings', JSON.stringify({ state: {
         showWelcomeOnStartup: false, onboardingCompleted: true }, version: 0 }));`,
    );
    await driver.navigate().refresh();
    await waitForPage(driver);

    await waitFor(() => present(driver, '[data-action="settings"]'), 'the settings button');
    await (await css(driver, '[data-action="settings"]')).click();
    await waitFor(() => present(driver, '[data-custom-agent]'), 'the agents section');
    await (await css(driver, '[data-custom-agent]')).click();
    await (await css(driver, '[data-agent-name]')).sendKeys('Follower');
    await (await css(driver, '[data-agent-command]')).sendKeys('sh');
    await (await css(driver, '[data-add-chain-row]')).click();
    await (await css(driver, '[data-chain-row="0"]')).sendKeys(`echo first >> '${out}'`);
    await (await css(driver, '[data-chain-row="1"]')).sendKeys(`echo second >> '${out}'`);
    await (await css(driver, '[data-agent-submit]')).click();
    const id = await waitFor(() => driver.executeScript('return window.__quorvaleTest.settings.getState().savedAgents[0]?.id'), 'the saved agent');
    assert.deepEqual(await driver.executeScript('return window.__quorvaleTest.settings.getState().savedAgents[0].postCommands'), [
      `echo first >> '${out}'`,
      `echo second >> '${out}'`,
    ]);

    await (await css(driver, '[data-action="back"]')).click();
    await waitFor(() => present(driver, '[data-launch-screen]'), 'the launch screen');
    await driver.executeScript('window.__quorvaleTest.app.getState().setWorkingDirectory(arguments[0])', home);
    for (let i = 0; i < 4 && (await present(driver, '[data-agent="claude"] button[aria-label="-"]:not([disabled])')); i++) {
      await (await css(driver, '[data-agent="claude"] button[aria-label="-"]')).click();
    }
    await (await css(driver, `[data-agent="${id}"] button[aria-label="+"]`)).click();
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-launch-button]").disabled'), 'the launch button');
    await (await css(driver, '[data-launch-button]')).click();

    await waitFor(() => existsSync(out) && readFileSync(out, 'utf8') === 'first\nsecond\n', 'both follow-ups, in order', 30000);
  } finally {
    await stop();
  }
});
