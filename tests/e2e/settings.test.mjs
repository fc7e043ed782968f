// The settings page in the running window: text size, themes and the theme editor, language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, storeAction, waitFor } from './app.mjs';
import { screenOrigin } from './browserpages.mjs';
import { pointer } from './xtest.mjs';

async function openSettings(driver, section) {
  await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-action="settings"]\')'), 'the settings button');
  await driver.findElement(By.css('[data-action="settings"]')).click();
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-settings-page]")'), 'the settings page');
  if (section) await navigate(driver, section);
}

async function navigate(driver, label) {
  const items = await driver.findElements(By.css('[data-nav-item]'));
  for (const item of items) {
    if ((await item.getText()) === label) {
      await item.click();
      return;
    }
  }
  throw new Error(`no sidebar entry ${label}`);
}

const css = (driver, selector) =>
  driver.executeScript(`const e = document.querySelector(arguments[0]); return e && getComputedStyle(e).fontSize;`, selector);

// The inline theme variables on the document root, and its theme attributes.
const rootTheme = (driver) =>
  driver.executeScript(`
    const root = document.documentElement;
    const inline = {};
    for (let i = 0; i < root.style.length; i++) {
      const n = root.style[i];
      if (n.startsWith('--') && n !== '--app-font-size') inline[n] = root.style.getPropertyValue(n);
    }
    return { theme: root.getAttribute('data-theme'), mode: root.getAttribute('data-theme-mode'), inline };`);

test('text size 15 enlarges rem-sized text of the title bar and the settings page at once', async () => {
  const { driver, stop } = await launch();
  try {
    await openSettings(driver, 'Appearance');
    await driver.executeScript('window.__sameDocument = true');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-text-size]")'), 'the size buttons');
    const before = { nav: await css(driver, '[data-nav-item]'), bar: await css(driver, '[data-action="back"] span') };
    assert.equal(before.nav, '11px');
    await driver.findElement(By.css('[data-text-size="15"]')).click();
    await waitFor(async () => (await css(driver, '[data-nav-item]')) === '15px', 'the larger sidebar text');
    const bar = parseFloat(await css(driver, '[data-action="back"] span'));
    assert.ok(bar > parseFloat(before.bar), `title bar text ${before.bar} -> ${bar}px`);
    assert.equal(await driver.findElement(By.css('[data-text-size="15"]')).getAttribute('aria-pressed'), 'true');
    assert.equal(await driver.executeScript('return window.__sameDocument'), true);
  } finally {
    await stop();
  }
});

test('built-in and custom themes: select, create, cancel a preview, delete the active one', async () => {
  const { driver, stop } = await launch();
  try {
    await openSettings(driver, 'Appearance');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-create-theme]")'), 'the theme cards');

    await driver.findElement(By.css('[data-theme-card="Nord"]')).click();
    assert.equal((await rootTheme(driver)).theme, 'nord');

    // Create a theme; saving selects it and puts its variables inline.
    await driver.findElement(By.css('[data-create-theme]')).click();
    const name = await driver.findElement(By.css('[data-theme-name]'));
    await name.sendKeys('Harbour');
    await driver.findElement(By.css('[data-accent="#22d3ee"]')).click();
    await driver.findElement(By.css('[data-save-theme]')).click();
    await waitFor(async () => (await rootTheme(driver)).theme.startsWith('custom-'), 'the new theme active');
    const active = await rootTheme(driver);
    assert.equal(Object.keys(active.inline).length, 18);
    assert.equal(active.inline['--accent'], '#22d3ee');

    // Trying three accents in a new editor previews them; cancelling restores the active theme exactly.
    await driver.findElement(By.css('[data-create-theme]')).click();
    for (const c of ['#ec5b2b', '#bd93f9', '#3ecf8e']) {
      await driver.findElement(By.css(`[data-accent="${c}"]`)).click();
      await waitFor(async () => (await rootTheme(driver)).inline['--accent'] === c, `preview of ${c}`);
    }
    await driver.findElement(By.css('[data-cancel-theme]')).click();
    assert.deepEqual(await rootTheme(driver), active);

    // Delete the active theme through its card's pencil.
    const card = await driver.findElement(By.css('[data-theme-card="Harbour"]'));
    await driver.actions().move({ origin: card }).perform();
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-edit-theme]")'), 'the pencil');
    await driver.findElement(By.css('[data-edit-theme]')).click();
    await driver.findElement(By.css('[data-delete-theme]')).click();
    const after = await rootTheme(driver);
    assert.equal(after.theme, 'quorvale');
    assert.deepEqual(after.inline, {});
    assert.equal(await driver.executeScript('return window.__quorvaleTest.settings.getState().customThemes.length'), 0);
  } finally {
    await stop();
  }
});

test('choosing French re-words the sidebar and sets the document language', async () => {
  const { driver, stop } = await launch();
  try {
    await openSettings(driver, 'Preferences');
    await driver.findElement(By.css('[data-language-button]')).click();
    const options = await driver.findElements(By.css('[role="option"]'));
    for (const o of options) {
      if ((await o.getText()).startsWith('Français')) {
        await o.click();
        break;
      }
    }
    await waitFor(() => driver.executeScript('return document.documentElement.lang === "fr"'), 'lang="fr"');
    // The French texts arrive once chosen: the sidebar is waited for.
    const labels = () => driver.executeScript('return [...document.querySelectorAll("[data-nav-item]")].map((e) => e.textContent).slice(4, 8).join("|")');
    await waitFor(async () => (await labels()) === 'Vault|Apparence|Raccourcis|Préférences', 'the French sidebar').catch(async (e) => {
      assert.equal(await labels(), 'Vault|Apparence|Raccourcis|Préférences');
      throw e;
    });
    assert.equal(await driver.executeScript('return document.querySelector("[role=listbox]")'), null);
  } finally {
    await stop();
  }
});

test('Back from the settings page gives the keyboard back to the terminal that had it', async () => {
  const { driver, home, stop } = await launch();
  const mouse = pointer();
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    const origin = await screenOrigin(driver);
    const folder = join(home, 'project');
    mkdirSync(folder, { recursive: true });
    await storeAction(driver, 'app', 'dismissWelcome');
    await storeAction(driver, 'app', 'setCellsFromInventory', { terminal: 1 });
    await storeAction(driver, 'app', 'setWorkingDirectory', folder);
    await storeAction(driver, 'app', 'launch');
    const id = await waitFor(() => driver.executeScript('const s = window.__quorvaleTest.app.getState(); return s.view === "grid" && Object.values(s.sessions)[0]'), 'the grid');
    const buffer = () => driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0])', id);
    await waitFor(async () => /[$#] *$/.test((await buffer()).trimEnd()), 'the prompt');
    const centre = (css) => driver.executeScript('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };', css);
    const click = async (css) => {
      const c = await centre(css);
      await mouse.click(origin.x + c.x, origin.y + c.y);
    };
    // The terminal's own focus: its input area has it and the widget draws a solid cursor.
    const terminalFocused = () => driver.executeScript('return !!document.activeElement?.closest("[data-terminal-root]") && !!document.querySelector("[data-terminal-root] .xterm.focus")');

    await click('[data-terminal-root] .xterm-screen');
    await waitFor(terminalFocused, 'the terminal focused');
    await click('[data-action="settings"]');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-settings-page]")'), 'the settings page');
    await waitFor(async () => !(await terminalFocused()), 'the terminal out of reach');
    await click('[data-action="back"]');
    await waitFor(() => driver.executeScript('return !document.querySelector("[data-settings-page]")'), 'the grid again');
    await waitFor(terminalFocused, 'the terminal focused again');
    for (const k of ['e', 'c', 'h', 'o', 'space', 'b', 'a', 'c', 'k', 'apostrophe', 'apostrophe', 'minus', 'k', 'e', 'y', 's', 'Return']) await mouse.key(k);
    await waitFor(async () => (await buffer()).includes('back-keys'), 'the keys typed after Back in the shell');
  } finally {
    await mouse.close();
    await stop();
  }
});
