// Helpers for driving a terminal cell on the real page: open a session, show it, read what the
// widget holds (it draws on a canvas, so the text comes from its buffer), type into it.
import { invoke } from './app.mjs';

/** Opens a session in the back end and shows it in a terminal cell of `width` × `height` px. */
export async function openTerminal(driver, { cwd, width = 900, height = 500 } = {}) {
  await driver.wait(() => driver.executeScript('return !!window.__quorvaleTerminalTest'), 30000);
  const r = await invoke(driver, 'create_pty', { shell: null, cwd: cwd ?? null, rows: 24, cols: 80 });
  if (r.err) throw new Error(`create_pty: ${r.err}`);
  const id = r.ok;
  await driver.executeScript('window.__quorvaleTerminalTest.mount(arguments[0], arguments[1], arguments[2])', id, width, height);
  await driver.wait(() => driver.executeScript('return !!window.__quorvaleTerminalTest.view(arguments[0])', id), 30000);
  return id;
}

/** The text the terminal widget holds, one line per row, trailing blanks removed. */
export function terminalText(driver, id) {
  return driver.executeScript('return window.__quorvaleTerminalTest.view(arguments[0]).bufferText()', id);
}

/** Waits until the terminal's text satisfies `test` (a function of the text); answers the text. */
export async function waitForText(driver, id, test, timeout = 30000, what = 'the expected text') {
  let last = '';
  try {
    await driver.wait(async () => {
      last = await terminalText(driver, id);
      return test(last);
    }, timeout);
  } catch (e) {
    if (e?.name !== 'TimeoutError') throw e;
    throw new Error(`timed out waiting for ${what}; the terminal shows:\n${last}`);
  }
  return last;
}

export const hasLine = (line) => (text) => text.split('\n').some((l) => l.trimEnd() === line);

/** The terminal's rows and columns as the widget has them. */
export function terminalSize(driver, id) {
  return driver.executeScript(
    'const t = window.__quorvaleTerminalTest.view(arguments[0]).term; return [t.rows, t.cols];',
    id,
  );
}

/** The element that receives the terminal's keys. */
export function terminalInput(driver) {
  return driver.executeScript('return document.querySelector(".xterm-helper-textarea")');
}
