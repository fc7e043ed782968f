// Themes and languages in the running application: settings changes restyle and re-word the
// page at once, and stored settings come back after a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { launch, waitFor, waitForPage } from './app.mjs';

async function waitForHooks(driver) {
  await driver.wait(() => driver.executeScript('return !!window.__quorvaleTest'), 30000);
}

// Calls a settings action in the page, e.g. settings(driver, 'setThemeName', 'nord').
function settings(driver, action, ...args) {
  return driver.executeScript(
    'window.__quorvaleTest.settings.getState()[arguments[0]](...arguments[1])',
    action,
    args,
  );
}

// What the page shows for the theme: root attributes, computed tokens, inline tokens, palette.
function themeState(driver) {
  return driver.executeScript(`
    const root = document.documentElement;
    const css = getComputedStyle(root);
    const names = ['--bg-base', '--bg-surface', '--bg-elevated', '--bg-overlay', '--border', '--border-strong',
      '--text-primary', '--text-secondary', '--text-muted', '--accent', '--accent-hover', '--accent-subtle',
      '--accent-fg', '--success', '--error', '--warning', '--terminal-bg', '--terminal-fg'];
    return {
      theme: root.getAttribute('data-theme'),
      mode: root.getAttribute('data-theme-mode'),
      tokens: Object.fromEntries(names.map((n) => [n, css.getPropertyValue(n).trim().toLowerCase()])),
      inline: names.filter((n) => root.style.getPropertyValue(n) !== ''),
      bodyBackground: getComputedStyle(document.body).backgroundColor,
      palette: window.__quorvaleTest.terminalPalette(),
    };`);
}

function rgb(hex) {
  const n = parseInt(hex.slice(1, 7), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

test('switching theme restyles the page and the terminal palette without a reload', async () => {
  const { driver, stop } = await launch();
  try {
    await waitForHooks(driver);
    await driver.executeScript('window.__sameDocument = true');
    const themes = await driver.executeScript(
      'return window.__quorvaleTest.appThemes.map((t) => ({ id: t.id, mode: t.mode, tokens: t.tokens, xterm: t.xtermTheme }))',
    );
    assert.equal(themes.length, 19);
    for (const theme of [...themes.slice(1), themes[0]]) {
      await settings(driver, 'setThemeName', theme.id);
      const shown = await themeState(driver);
      assert.equal(shown.theme, theme.id);
      assert.equal(shown.mode, theme.mode);
      assert.deepEqual(shown.tokens, theme.tokens, `stylesheet block of ${theme.id}`);
      assert.deepEqual(shown.inline, []);
      assert.equal(shown.bodyBackground, rgb(theme.tokens['--bg-base']));
      assert.deepEqual(shown.palette, theme.xterm);
    }
    assert.equal(await driver.executeScript('return window.__sameDocument'), true);
  } finally {
    await stop();
  }
});

test("a custom theme's 18 inline variables appear, and go when a built-in theme is picked", async () => {
  const { driver, stop } = await launch();
  try {
    await waitForHooks(driver);
    await settings(driver, 'addCustomTheme', { id: 'custom-e2e001', name: 'Deep', background: '#102030', accent: '#f5e642' });
    await settings(driver, 'setThemeName', 'custom-e2e001');
    let shown = await themeState(driver);
    assert.equal(shown.theme, 'custom-e2e001');
    assert.equal(shown.mode, 'dark');
    assert.equal(shown.inline.length, 18);
    assert.equal(shown.tokens['--bg-base'], '#102030');
    assert.equal(shown.tokens['--accent'], '#f5e642');
    assert.equal(shown.bodyBackground, rgb('#102030'));
    // A custom theme's terminal takes its own surfaces and the accent as cursor.
    assert.equal(shown.palette.cursor, '#f5e642');
    assert.equal(shown.palette.background, shown.tokens['--terminal-bg']);

    await settings(driver, 'setThemeName', 'gruvbox-light');
    shown = await themeState(driver);
    assert.equal(shown.theme, 'gruvbox-light');
    assert.equal(shown.mode, 'light');
    assert.deepEqual(shown.inline, []);
    assert.equal(shown.bodyBackground, rgb('#fbf1c7'));

    // Deleting the active custom theme falls back to the default theme.
    await settings(driver, 'setThemeName', 'custom-e2e001');
    await settings(driver, 'deleteCustomTheme', 'custom-e2e001');
    shown = await themeState(driver);
    assert.equal(shown.theme, 'quorvale');
    assert.deepEqual(shown.inline, []);
  } finally {
    await stop();
  }
});

test('switching language changes the visible texts and the document language, and is kept', async () => {
  const { driver, stop } = await launch();
  try {
    await waitForHooks(driver);
    // The welcome screen's line is waited for.
    // (Its text as written: the screen draws it in small capitals.)
    const line = () => waitFor(() => driver.executeScript('return document.querySelector("[data-welcome] p")?.textContent'), 'the welcome screen');
    const lang = () => driver.executeScript('return document.documentElement.lang');
    // A language's texts are loaded when it is chosen: its line is waited for.
    const lineBecomes = (text) => waitFor(async () => (await line()) === text, `the line "${text}"`);
    assert.equal(await line(), 'Agentic Development Environment');
    assert.equal(await lang(), 'en');

    await settings(driver, 'setLanguage', 'de');
    await lineBecomes('Agentische Entwicklungsumgebung');
    assert.equal(await lang(), 'de');
    await settings(driver, 'setLanguage', 'fr');
    await lineBecomes('Environnement de développement agentique');
    assert.equal(await lang(), 'fr');

    await settings(driver, 'setThemeName', 'nord');
    await driver.navigate().refresh();
    await waitForPage(driver);
    await waitForHooks(driver);
    assert.equal(await line(), 'Environnement de développement agentique');
    assert.equal(await lang(), 'fr');
    assert.equal((await themeState(driver)).theme, 'nord');
  } finally {
    await stop();
  }
});

test('damaged stored settings still start the application, with the damaged keys at their defaults', async () => {
  const { driver, stop } = await launch();
  try {
    await driver.executeScript(`localStorage.setItem('quorvale-settings', JSON.stringify({
      state: { language: 'xx', usageMeters: 5, savedAgents: 'none', customThemes: { a: 1 },
               themeName: 'custom-gone00', hiddenAgents: null, fontSize: 'huge', showStatusBar: false },
      version: 0 }))`);
    await driver.navigate().refresh();
    await waitForPage(driver);
    await waitForHooks(driver);
    const eyebrow = await waitFor(() => driver.executeScript('return document.querySelector("[data-welcome] p")?.textContent'), 'the welcome screen');
    assert.equal(eyebrow, 'Agentic Development Environment');
    assert.equal((await themeState(driver)).theme, 'quorvale');
    const s = await driver.executeScript(`const s = window.__quorvaleTest.settings.getState();
      return [s.language, s.usageMeters, s.savedAgents, s.customThemes, s.hiddenAgents, s.fontSize, s.showStatusBar]`);
    assert.deepEqual(s, ['en', ['claude'], [], [], [], 14, false]);
  } finally {
    await stop();
  }
});
