// Real X input for end-to-end tests: keys into native dialogs, file drags from outside.
import { execFile, spawn } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { APP } from './app.mjs';

const run = promisify(execFile);
const TOOL = resolve(process.env.QUORVALE_XTEST ?? join(dirname(APP), 'tests', 'quorvale-xtest'));

export async function xtest(...args) {
  const { stdout } = await run(TOOL, args.map(String), { timeout: 60000 });
  return stdout.trim();
}

// Waits for a native dialog, gives it the focus, then presses the keys.
export async function answerDialog(...keys) {
  const title = await xtest('wait-dialog', 30);
  await xtest('key', ...keys);
  return title;
}

// The real pointer, step by step: each call resolves once the X server has the event.
export function pointer() {
  const proc = spawn(TOOL, ['pointer'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  let buf = '';
  proc.stdout.on('data', (chunk) => {
    buf += chunk;
    let nl;
    while ((nl = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, nl);
      buf = buf.slice(nl + 1);
      const w = waiting.shift();
      if (line === 'ok') w.resolve();
      else w.reject(new Error(line));
    }
  });
  const step = (line) =>
    new Promise((resolve, reject) => {
      waiting.push({ resolve, reject });
      proc.stdin.write(line + '\n');
    });
  return {
    press: (x, y, button = 1) => step(`press ${Math.round(x)} ${Math.round(y)} ${button}`),
    move: (x, y) => step(`move ${Math.round(x)} ${Math.round(y)}`),
    release: (button = 1) => step(`release ${button}`),
    key: (keys) => step(`key ${keys}`),
    // Press and release at once, with nothing between them.
    click: (x, y, button = 1) => step(`click ${Math.round(x)} ${Math.round(y)} ${button}`),
    close: () => new Promise((r) => (proc.exitCode !== null ? r() : (proc.once('exit', r), proc.stdin.end()))),
  };
}

/**
 * Clicks the element with the real pointer. For buttons that close or hide the window under
 * the driver: a WebDriver click waits for the page after the click and answers an error when
 * the window has gone meanwhile, while the X click is done once the server has it.
 */
export async function clickWithPointer(driver, css) {
  const { invoke } = await import('./app.mjs');
  const spot = await driver.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    css,
  );
  const view = (await invoke(driver, 'plugin:window|inner_position')).ok;
  const mouse = pointer();
  try {
    await mouse.press(view.x + spot.x, view.y + spot.y);
    await mouse.release();
  } finally {
    await mouse.close();
  }
}
