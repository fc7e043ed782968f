// The first-run set-up and the release notes in the real window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { endOwnWindow, invoke, launch, makeHome, waitFor, waitForPage } from './app.mjs';
import { clickWithPointer, pointer, xtest } from './xtest.mjs';

const hooks = (driver) => waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
const state = (driver, expr) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);
const setting = (driver, key) => driver.executeScript('return window.__quorvaleTest.settings.getState()[arguments[0]]', key);
const present = async (driver, css) => (await driver.findElements(By.css(css))).length > 0;

const pinned = (driver) => driver.executeScript('return [...document.querySelectorAll("[data-pin]")].map((e) => e.dataset.pin)');

// Selects every entry of the native folder chooser and accepts. A chooser still listing its folder
// would answer the folder itself: that pick is taken back and the choosing tried again.
async function pickAll(driver, expected) {
  for (let attempt = 0; attempt < 3; attempt++) {
    // A script's click: the slide may still be moving into place.
    await driver.executeScript('document.querySelector("[data-add-folders]").click()');
    await xtest('wait-dialog', 30);
    await xtest('key', 'ctrl+a', 'alt+s');
    await waitFor(async () => (await driver.findElement(By.css('[data-add-folders]')).getText()) !== 'Choosing…', 'the chooser closed');
    const got = await pinned(driver);
    if (JSON.stringify(got) === JSON.stringify(expected)) return;
    for (const path of got) await driver.executeScript('document.querySelector(`[data-pin="${arguments[0]}"] button[aria-label^=\"Remove\"]`)?.click()', path);
  }
  assert.deepEqual(await pinned(driver), expected);
}

async function reload(driver) {
  await driver.navigate().refresh();
  await waitForPage(driver);
  await hooks(driver);
}

test('a fresh profile is set up in the main window only; finishing on the welcome view lands on the launcher', async () => {
  // The chooser opens in the home folder, where these two folders are the only visible entries.
  const home = makeHome();
  const folders = ['alpha', 'beta'].map((name) => join(home, name));
  for (const f of folders) mkdirSync(f);
  const { driver, stop } = await launch({ home, onboarding: true });
  try {
    await hooks(driver);
    await waitFor(
      () => driver.executeScript(`return document.querySelector('[role="dialog"][aria-label="Set up Quorvale"]')?.textContent.includes("Let's get you set up")`),
      'the set-up',
    );
    assert.equal(await state(driver, 's.view'), 'welcome');

    // A window of a detached workspace never shows it.
    const main = await driver.getWindowHandle();
    const before = await driver.getAllWindowHandles();
    await invoke(driver, 'plugin:webview|create_webview_window', { label: `quorvale-${Date.now()}`, url: '/', title: '', width: 900, height: 600, decorations: false });
    const other = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.includes(h)), 'the new window');
    await driver.switchTo().window(other);
    await waitForPage(driver);
    await hooks(driver);
    await waitFor(() => present(driver, '[data-welcome], [data-launch-screen]'), 'the new window drawn');
    assert.equal(await state(driver, 's.showOnboarding'), false);
    assert.equal(await present(driver, '[data-onboarding]'), false);
    await endOwnWindow(driver);
    await waitFor(async () => (await driver.getAllWindowHandles()).length === 1, 'the new window gone');
    await driver.switchTo().window(main);

    // Two folders picked at once in the real chooser are pinned, the first one as the default.
    await driver.actions().sendKeys(Key.ARROW_RIGHT, Key.ARROW_RIGHT).perform();
    await waitFor(() => present(driver, '[data-slide-strip="2"]'), 'the folders step');
    await pickAll(driver, folders);
    assert.equal(await state(driver, 's.workingDirectory'), folders[0]);

    // The arrows walk the slides; the last one finishes.
    await driver.actions().sendKeys(...Array(6).fill(Key.ARROW_RIGHT)).perform();
    const finish = await waitFor(async () => (await driver.findElements(By.xpath('//button[normalize-space()="Start using Quorvale"]')))[0], 'the last slide');
    await finish.click();
    await waitFor(async () => !(await present(driver, '[data-onboarding]')), 'the set-up closed');
    assert.deepEqual(await state(driver, '[s.view, s.workspaces.map((w) => w.name)]'), ['launch', ['Workspace 1']]);
    assert.equal(await setting(driver, 'onboardingCompleted'), true);
    await reload(driver);
    await waitFor(() => present(driver, '[data-welcome], [data-launch-screen]'), 'the page drawn again');
    assert.equal(await present(driver, '[data-onboarding]'), false);
  } finally {
    await stop();
  }
});

test('release notes after an update show once; a pending overlay waits for the set-up to finish', async () => {
  const { driver, stop } = await launch();
  try {
    await hooks(driver);
    await driver.executeScript('window.__quorvaleTest.settings.getState().setLastSeenVersion("2.4.0")');
    await reload(driver);
    const overlay = await waitFor(async () => (await driver.findElements(By.css('[data-changelog]')))[0], 'the release notes');
    assert.equal(await overlay.findElement(By.css('[data-changelog-subtitle]')).getText(), '2 releases since you last opened Quorvale');
    assert.equal(await setting(driver, 'lastSeenVersion'), '2.7.0');
    await overlay.findElement(By.css('[data-changelog-done]')).click();
    await waitFor(async () => !(await present(driver, '[data-changelog]')), 'the release notes closed');

    // A restart shows nothing.
    await reload(driver);
    await waitFor(() => present(driver, '[data-welcome], [data-launch-screen]'), 'the page drawn again');
    assert.equal(await state(driver, 's.changelogEntries'), null);
    assert.equal(await present(driver, '[data-changelog]'), false);

    // Behind an unfinished set-up the notes wait, and come once it is done.
    await driver.executeScript(`const s = window.__quorvaleTest.settings.getState(); s.setLastSeenVersion('2.5.1'); s.setOnboardingCompleted(false);`);
    await reload(driver);
    await waitFor(() => present(driver, '[data-onboarding]'), 'the set-up');
    await waitFor(async () => (await state(driver, 's.changelogEntries?.length')) === 1, 'the notes pending');
    assert.equal(await present(driver, '[data-changelog]'), false);
    await driver.actions().sendKeys(...Array(6).fill(Key.ARROW_RIGHT)).perform();
    const finish = await waitFor(async () => (await driver.findElements(By.xpath('//button[normalize-space()="Start using Quorvale"]')))[0], 'the last slide');
    await finish.click();
    const notes = await waitFor(async () => (await driver.findElements(By.css('[data-changelog]')))[0], 'the release notes after the set-up');
    assert.equal(await notes.findElement(By.css('[data-changelog-done]')).getText(), 'Got it');
  } finally {
    await stop();
  }
});

test('the set-up shows where the keyboard is: Tab to a theme card draws its ring', async () => {
  const { driver, stop } = await launch({ onboarding: true });
  try {
    await hooks(driver);
    await waitFor(() => present(driver, '[data-theme-card]'), 'the set-up');
    await driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
    // Tab through the dialog until a theme card holds the focus.
    const card = await waitFor(async () => {
      await driver.actions().sendKeys(Key.TAB).perform();
      return driver.executeScript('const e = document.activeElement; return e?.hasAttribute("data-theme-card") ? getComputedStyle(e).outlineStyle : null');
    }, 'a theme card focused');
    assert.equal(card, 'solid');
  } finally {
    await stop();
  }
});

test("the set-up's status-bar preview keeps every text whole with all meters on", async () => {
  const { driver, stop } = await launch({ onboarding: true });
  try {
    await hooks(driver);
    await driver.executeScript(`const s = window.__quorvaleTest.settings.getState();
      s.setShowStatusBar(true); s.setShowCpuMeter(true); s.setShowRamMeter(true); s.setUsageMeters(['claude', 'codex']);`);
    const fits = await waitFor(
      () =>
        driver.executeScript(`
          const strip = document.querySelector('[data-status-preview]');
          // Four meters and the name on the right.
          if (strip?.lastElementChild?.children.length !== 5) return null;
          const box = strip.getBoundingClientRect();
          // Every text of the strip, in order: none cut, none running into the next.
          const texts = [...strip.querySelectorAll('span')].filter((s) => s.childNodes.length > 0 && [...s.childNodes].every((n) => n.nodeType === 3));
          const rects = texts.map((s) => s.getBoundingClientRect());
          return {
            overflow: strip.scrollWidth - strip.clientWidth,
            inside: rects.every((r) => r.left >= box.left && r.right <= box.right),
            apart: rects.every((r, i) => i === 0 || r.left >= rects[i - 1].right),
            whole: texts.every((s) => s.scrollWidth <= Math.ceil(s.getBoundingClientRect().width)),
            texts: texts.map((s) => s.textContent),
          };`),
      'the preview measured',
    );
    assert.deepEqual(fits.texts, ['Workspace 1', 'CPU', '23%', 'RAM', '41%', 'claude code', '12%', 'codex', '8%', 'Quorvale']);
    assert.deepEqual({ overflow: fits.overflow, inside: fits.inside, apart: fits.apart, whole: fits.whole }, { overflow: 0, inside: true, apart: true, whole: true });
  } finally {
    await stop();
  }
});

test('Escape over the set-up closes the menu open over it and otherwise does nothing; the close button where the title bar has it closes the window', async () => {
  const { driver, stop } = await launch();
  const mouse = pointer();
  try {
    await hooks(driver);
    // A tab's menu opened with the real pointer, then the set-up over the window: the menu stays above it.
    const tab = await driver.executeScript(`
      const r = document.querySelector('[role="tab"]').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    const view = (await invoke(driver, 'plugin:window|inner_position')).ok;
    await mouse.press(view.x + tab.x, view.y + tab.y, 3);
    await mouse.release(3);
    await waitFor(() => present(driver, '[data-tab-menu]'), 'the tab menu');
    await driver.executeScript('window.__quorvaleTest.settings.getState().setOnboardingCompleted(false); window.__quorvaleTest.app.getState().openOnboarding()');
    await waitFor(() => present(driver, '[data-onboarding] [role="dialog"]'), 'the set-up');
    assert.equal(await present(driver, '[data-tab-menu]'), true);

    await xtest('key', 'Escape');
    await waitFor(async () => !(await present(driver, '[data-tab-menu]')), 'the menu closed');
    // Keys are taken in order: once the arrow has moved the set-up on, the Escape before it was handled.
    await xtest('key', 'Escape', 'Right');
    await waitFor(() => present(driver, '[data-slide-strip="1"]'), 'the second slide');
    assert.equal(await present(driver, '[data-onboarding]'), true);
    assert.equal(await setting(driver, 'onboardingCompleted'), false);

    // The real pointer on the title bar's close button (its last), under the set-up's backdrop.
    await clickWithPointer(driver, '[data-titlebar] > div:last-child > button:last-child');
    await waitFor(() => driver.getAllWindowHandles().then((h) => h.length === 0, () => true), 'the window closed');
  } finally {
    await mouse.close();
    await stop();
  }
});
