// Starts the real application under WebKitWebDriver and hands back a selenium driver.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Builder } from 'selenium-webdriver';

export const APP = resolve(process.env.QUORVALE_APP ?? 'build/test/quorvale');

function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
    srv.on('error', rej);
  });
}

async function waitForDriver(port, proc) {
  const end = Date.now() + 60000;
  while (Date.now() < end) {
    if (proc.exitCode !== null) throw new Error('WebKitWebDriver exited');
    try {
      const r = await fetch(`http://127.0.0.1:${port}/status`);
      if (r.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// Live processes running with `home` as their HOME (zombies have no environment left).
export function processesOfHome(home) {
  const mark = `HOME=${home}\0`;
  const pids = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').includes(mark)) pids.push(Number(pid));
    } catch {}  // gone meanwhile, or not ours
  }
  return pids;
}

// The application's own process (not its engine's helpers) running with `home`, by the program it runs.
export function appPid(home) {
  const exe = realpathSync(APP);
  return processesOfHome(home).find((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === exe;
    } catch {
      return false;
    }
  });
}

// Waits until no process runs with `home` as its HOME; after 60 s the rest are killed.
async function waitForHomeReleased(home) {
  const end = Date.now() + 60000;
  while (processesOfHome(home).length > 0) {
    if (Date.now() > end) {
      console.error(`processes still running with HOME=${home} 60 s after the driver ended: ${processesOfHome(home).join(' ')}; killed`);
      for (const pid of processesOfHome(home)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }
      return;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A driver whose program has ended answers nothing more: a script or a wait sent to it waits for
// ever. Once the program started for `home` is gone, its driver is ended too, so whatever waits on
// it fails at once, and the program's last words are printed.
function watchProgram(drv, home, binary, stderr) {
  const exe = realpathSync(binary);
  let pid = null;
  const alive = () => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      return stat[stat.lastIndexOf(')') + 2] !== 'Z';
    } catch {
      return false;
    }
  };
  const timer = setInterval(() => {
    if (pid === null) {
      pid = processesOfHome(home).find((p) => {
        try {
          return readlinkSync(`/proc/${p}/exe`) === exe;
        } catch {
          return false;
        }
      }) ?? null;
      return;
    }
    if (alive()) return;
    clearInterval(timer);
    console.error(`${exe} (pid ${pid}) has ended; its driver is ended with it. Its last output:\n${stderr().slice(-2000)}`);
    drv.kill('SIGTERM');
  }, 500);
  timer.unref();
  return { stop: () => clearInterval(timer) };
}

export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'quorvale-e2e-'));
  mkdirSync(join(home, '.local', 'share'), { recursive: true });
  return home;
}

// Starts `binary` under WebKitWebDriver with `home` as its HOME and connects to its automation
// session (`browserName` is the name the program gives it). Returns { driver, home, stop,
// stderr, driverPid }.
export async function launchWindow({ binary, args = [], browserName, home = makeHome(), env = {} }) {
  const port = await freePort();
  const drv = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local', 'share'), ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  // The program's standard error (it inherits the driver's).
  let stderr = '';
  drv.stderr.on('data', (chunk) => {
    stderr += chunk;
    if (process.env.E2E_VERBOSE) process.stderr.write(chunk);
  });
  let driver;
  try {
    await waitForDriver(port, drv);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName, 'webkitgtk:browserOptions': { binary, args } })
      .build();
  } catch (e) {
    // The program did not start: the driver must not outlive the test file, or node never ends.
    drv.kill('SIGTERM');
    await new Promise((r) => (drv.exitCode !== null ? r() : drv.once('exit', r)));
    await waitForHomeReleased(home);
    throw e;
  }
  const watch = watchProgram(drv, home, binary, () => stderr);
  const stop = async ({ keepHome = false } = {}) => {
    watch.stop();
    try {
      await driver.quit();
    } catch {}
    drv.kill('SIGTERM');
    // Already ended when its program went: by a signal, so with no exit code.
    await new Promise((r) => (drv.exitCode !== null || drv.signalCode !== null ? r() : drv.once('exit', r)));
    // The app and its web processes can outlive the driver for a moment on a loaded machine and
    // still write into the profile: wait for them before the home is reused or removed.
    await waitForHomeReleased(home);
    if (!keepHome) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  return { driver, home, stop, stderr: () => stderr, driverPid: drv.pid };
}

// Launches the app (`binary`, by default the build under test) with `home` as its HOME. Returns
// { driver, home, stop, stderr }. A fresh profile opens the first-run set-up over the window;
// unless `onboarding` is asked for, it is marked done and closed before the test starts, as for
// a returning user.
export async function launch({ home = makeHome(), env = {}, onboarding = false, binary = APP } = {}) {
  const w = await launchWindow({ binary, browserName: 'quorvale', home, env });
  try {
    await waitForPage(w.driver);
    if (!onboarding) await skipOnboarding(w.driver);
  } catch (e) {
    await w.stop({ keepHome: true });
    throw e;
  }
  return w;
}

// Under load WebKitWebDriver now and then answers a script with "Could not parse script result",
// or with an unknown error without a message, although the page is fine; a poll tries again
// rather than failing on it. An element found while the page changes can also be gone before
// the driver makes its handle ("stale"); the next poll looks again.
const transient = (e) =>
  e?.name === 'StaleElementReferenceError' ||
  (e?.name === 'WebDriverError' && (e.message === '' || /Could not parse script result/.test(e.message)));

// Calls an action of one of the page's stores (exposed to tests as window.__quorvaleTest) and
// waits for the promise it may return; a rejection comes back as its text.
export function storeAction(driver, store, action, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(window.__quorvaleTest[arguments[0]].getState()[arguments[1]](...arguments[2])).then(() => done(null), (e) => done(String(e)));`,
    store,
    action,
    args,
  );
}

/**
 * Polls `fn` every 50 ms until it answers a truthy value, which it returns. The time limit only
 * bounds a failure: on a machine busy with other work a window, a shell or a WebDriver answer
 * can take many seconds.
 */
export async function waitFor(fn, what, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    let v;
    try {
      v = await fn();
    } catch (e) {
      if (!transient(e)) throw e;
    }
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export async function waitForPage(driver) {
  await driver.wait(async () => {
    try {
      return await driver.executeScript('return document.readyState === "complete" && !!window.__QUORVALE_INTERNALS__');
    } catch {
      return false;
    }
  }, 60000);
}

// Calls a command from the page and returns {ok}, or {err} (with {code} when the error has one).
export async function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__QUORVALE_INTERNALS__.invoke(arguments[0], arguments[1])
       .then((ok) => done({ ok: ok instanceof ArrayBuffer ? Array.from(new Uint8Array(ok)) : ok }),
             (err) => done(err instanceof Error ? { err: err.message, code: err.code } : { err }));`,
    cmd,
    args,
  );
}

/**
 * Asks the page to end its own window (`plugin:window|destroy`, or `plugin:window|close` with
 * nothing holding the close). The request is made after the script has answered, and an error
 * for the script is ignored: the page goes with its window, and the driver may otherwise report
 * the script's end as "Could not parse script result".
 */
export async function endOwnWindow(driver, cmd = 'plugin:window|destroy') {
  await driver
    .executeScript(`setTimeout(() => window.__QUORVALE_INTERNALS__.invoke(arguments[0], {}), 0); return true;`, cmd)
    .catch(() => {});
}

/** Marks the first-run set-up done (it is stored with the settings) and closes it. */
export async function skipOnboarding(driver) {
  await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
  await driver.executeScript(`
    window.__quorvaleTest.settings.getState().setOnboardingCompleted(true);
    window.__quorvaleTest.app.getState().closeOnboarding();`);
}

/**
 * Waits until the window is maximised (or restored) and its page laid out for that size: the
 * window reports its new state before the window manager has given it its new size, so what is
 * measured or pressed on the page waits for this. A failure says what was seen last.
 */
export async function windowSettled(driver, maximised) {
  const seen = {};
  try {
    await waitFor(async () => (seen.maximised = (await invoke(driver, 'plugin:window|is_maximized')).ok) === maximised, maximised ? 'the window maximised' : 'the window restored');
    await waitFor(async () => {
      seen.window = (await invoke(driver, 'plugin:window|inner_size')).ok;
      seen.page = await driver.executeScript('return { width: innerWidth, height: innerHeight, screen: screen.availWidth }');
      const { width, height } = seen.window;
      return (maximised ? width >= seen.page.screen : width < seen.page.screen) && seen.page.width === width && seen.page.height === height;
    }, `the page laid out for the ${maximised ? 'maximised' : 'restored'} window`);
  } catch (e) {
    e.message += ` (last seen: ${JSON.stringify(seen)})`;
    throw e;
  }
}
