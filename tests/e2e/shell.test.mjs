// The shell's frame in the real window: workspace tabs from the keyboard, a damaged stored
// agent, and how the status bar, the launch screen and the settings view look.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { invoke, launch, waitFor, waitForPage } from './app.mjs';

const hooks = (driver) => waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
const state = (driver, expr) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);
const act = (driver, action, ...args) => driver.executeScript('window.__quorvaleTest.app.getState()[arguments[0]](...arguments[1])', action, args);
const focused = (driver) => driver.executeScript('return document.activeElement?.getAttribute("data-tab-id") ?? document.activeElement?.getAttribute("data-tab-btn")');

test('workspace tabs work from the keyboard, and the settings page marks no tab', async () => {
  const { driver, stop } = await launch();
  try {
    await hooks(driver);
    await act(driver, 'dismissWelcome');
    await act(driver, 'addWorkspace');
    await act(driver, 'addWorkspace');
    const ids = await state(driver, 's.workspaces.map((w) => w.id)');
    assert.equal(await state(driver, 's.activeWorkspaceId'), ids[2]);

    // Only the active tab takes Tab; the arrows move along the strip without switching.
    await driver.executeScript('document.querySelector(`[role="tab"][tabindex="0"]`).focus()');
    assert.equal(await focused(driver), ids[2]);
    await driver.actions().sendKeys(Key.ARROW_LEFT, Key.ARROW_LEFT).perform();
    await waitFor(async () => (await focused(driver)) === ids[0], 'the focus on the first tab');
    assert.equal(await state(driver, 's.activeWorkspaceId'), ids[2]);
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await state(driver, 's.activeWorkspaceId')) === ids[0], 'Enter to switch');
    await driver.actions().sendKeys(Key.ARROW_LEFT, Key.SPACE).perform();
    await waitFor(async () => (await state(driver, 's.activeWorkspaceId')) === ids[2], 'Space to switch (Left from the first wraps round)');

    // The tab's pin and close buttons show while it has the focus, and Tab reaches them.
    await driver.executeScript('document.querySelector(`[role="tab"][tabindex="0"]`).focus()');
    await driver.actions().sendKeys(Key.TAB).perform();
    await waitFor(async () => (await focused(driver)) === 'pin', 'the pin button focused');
    await driver.actions().sendKeys(Key.TAB).perform();
    await waitFor(async () => (await focused(driver)) === 'close', 'the close button focused');
    assert.equal(await driver.executeScript('return getComputedStyle(document.activeElement).visibility'), 'visible');
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await state(driver, 's.workspaces.length')) === 2, 'the tab closed from the keyboard');

    // The settings page is no workspace's: no tab shows as the active one.
    await driver.findElement(By.css('[data-action="settings"]')).click();
    await waitFor(async () => (await state(driver, 's.view')) === 'settings', 'the settings page');
    assert.deepEqual(await driver.executeScript('return [...document.querySelectorAll(`[role="tab"]`)].map((t) => t.getAttribute("aria-selected"))'), ['false', 'false']);
  } finally {
    await stop();
  }
});

test('a saved agent stored without a name is dropped at start; the launch screen and the title bar work', async () => {
  const { driver, stop } = await launch();
  try {
    await hooks(driver);
    await driver.executeScript(`localStorage.setItem('quorvale-settings', JSON.stringify({
      state: { onboardingCompleted: true, savedAgents: [{ id: 'nameless', command: 'echo hi', color: '#112233' }, { id: 'kept', name: 'Kept Agent', command: 'true', color: '#445566', icon: '' }] },
      version: 0 }))`);
    await driver.navigate().refresh();
    await waitForPage(driver);
    await hooks(driver);
    assert.deepEqual(await driver.executeScript('return window.__quorvaleTest.settings.getState().savedAgents.map((a) => a.id)'), ['kept']);
    await act(driver, 'dismissWelcome');
    await waitFor(async () => (await driver.findElements(By.css('[data-agent="kept"]'))).length === 1, 'the launch screen with the saved agent');
    assert.equal((await driver.findElements(By.css('[data-error-boundary]'))).length, 0);
    await driver.findElement(By.css('[data-action="settings"]')).click();
    await waitFor(async () => (await state(driver, 's.view')) === 'settings', 'the title bar still working');
  } finally {
    await stop();
  }
});

test('looks: a square status bar, the launch logo on light themes, the launch button in sight in a full-screen window', async () => {
  const { driver, stop } = await launch();
  try {
    await hooks(driver);
    await act(driver, 'dismissWelcome');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-launch-screen] button[data-launch-button]")'), 'the launch screen');
    assert.equal(await driver.executeScript('return getComputedStyle(document.querySelector("[data-statusbar]")).borderTopLeftRadius'), '0px');

    // Maximised on the 1920 x 1080 screen with the default counts.
    await waitFor(async () => (await invoke(driver, 'plugin:window|is_maximized')).ok, 'maximised');
    await waitFor(() => driver.executeScript('return window.innerWidth === 1920 && window.innerHeight === 1080'), 'the page at the screen size');
    const fits = () =>
      driver.executeScript(`
        const screen = document.querySelector('[data-launch-screen]');
        const button = screen.querySelector('button[data-launch-button]').getBoundingClientRect();
        const area = screen.getBoundingClientRect();
        return screen.scrollTop === 0 && button.bottom <= area.bottom && button.top >= area.top;`);
    assert.equal(await fits(), true);

    const logoFilter = () => driver.executeScript('return getComputedStyle(document.querySelector("[data-launch-screen] img")).filter');
    assert.equal(await logoFilter(), 'none');
    await driver.executeScript('window.__quorvaleTest.settings.getState().setThemeName("github-light")');
    await waitFor(async () => (await logoFilter()) !== 'none', 'the logo darkened on a light theme');
    assert.equal(
      await logoFilter(),
      await driver.executeScript('return getComputedStyle(document.querySelector("[data-logo] img")).filter'),
    );
  } finally {
    await stop();
  }
});
