// Drives the native GTK folder chooser that a directory picker opens.
import { xtest } from './xtest.mjs';

// X key names that type a path into the folder chooser's location field.
function keysFor(text) {
  const named = { '/': 'slash', '-': 'minus', '.': 'period', _: 'shift+minus' };
  return [...text].map((c) => named[c] ?? (c >= 'A' && c <= 'Z' ? `shift+${c.toLowerCase()}` : c));
}

function textOf(driver, css) {
  return driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', css);
}

// Types the folder, relative to the home folder where the chooser starts, into the native chooser's
// location field; the typing is tried again while the chooser, still loading a folder, has not taken it.
// `shown` is what the picker's text (`textCss`) reads once the folder is taken.
export async function chooseFolder(driver, relative, shown, { pickerCss = '[data-directory-picker]', textCss = '[data-directory-text]' } = {}) {
  await (await driver.findElement({ css: pickerCss })).click();
  await xtest('wait-dialog', 30);
  for (let attempt = 0; attempt < 3; attempt++) {
    await xtest('key', 'ctrl+l', 'ctrl+a', ...keysFor(relative));
    await xtest('key', 'Return');
    const taken = await driver
      .wait(async () => (await textOf(driver, textCss)) === shown, 15000)
      .then(() => true, () => false);
    if (taken) return;
  }
  throw new Error(`the folder chooser did not take ${relative}`);
}
