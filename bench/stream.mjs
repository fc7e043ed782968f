// Streaming output shown: what a shown grid of four shells costs while each prints about 45 lines
// a second, against four `xterm` windows (110×30) running the same loop on an X server of their
// own (the anchor). Counted: the application, its web processes and the X server it draws on;
// the xterms and their X server. Measured in turn, the order rotating each round, in one run;
// prints each side's share of one core (medians) and the median of the per-round ratios. Then,
// with the grid printing, a key typed into one of its terminals: the time from the key to the
// first frame after its echo was drawn (medians of several keys). Checks that the work was done:
// every printing shell's output reached its view, every xterm was still running at the end of
// its window, and every typed key's echo was drawn.
// Usage (inside Xvfb, with a window manager: the window is maximised): node bench/stream.mjs [seconds] [rounds]
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, invoke, waitFor, windowSettled } from '../tests/e2e/app.mjs';
import { launchShells } from './grid.mjs';
import { appProcesses, cpuShares, median } from './procs.mjs';

const SECONDS = Number(process.argv[2] ?? 10);
const ROUNDS = Number(process.argv[3] ?? 3);
const KEYS = 9;
const SHELLS = 4;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const loop = (stopFile) =>
  `i=0; while [ ! -e ${stopFile} ]; do for k in 1 2 3 4 5; do i=$((i+1)); echo "line $i $RANDOM $RANDOM $RANDOM"; done; sleep 0.1; done`;

/** The X server serving `display` (":N"). */
function xServerPid(display) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const argv = readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0');
      if (/Xvfb$/.test(argv[0]) && argv.includes(display)) return Number(d);
    } catch {}
  }
  throw new Error(`no X server for ${display}`);
}

/** An X server of the anchor's own, started with the first free display number. */
async function startXServer() {
  const x = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const display = await new Promise((resolve, reject) => {
    x.stdout.once('data', (d) => resolve(`:${String(d).trim()}`));
    x.once('exit', () => reject(new Error('the anchor X server did not start')));
  });
  return { x, display };
}

const app = await launch();
let anchorX = null;
try {
  const { driver, home } = app;
  await driver.manage().setTimeouts({ script: 120000 });
  await windowSettled(driver, true);
  const ids = await launchShells(driver, home, SHELLS);
  const appX = xServerPid(process.env.DISPLAY);
  const appPids = () => [...appProcesses(app.driverPid), appX];
  anchorX = await startXServer();
  const stopFile = join(home, 'stop-printing');

  const bufferSizes = () => driver.executeScript('return arguments[0].map((id) => window.__quorvaleTest.sessionBuffer(id).length)', ids);
  const startApp = async () => {
    rmSync(stopFile, { force: true });
    await Promise.all(ids.map((id) => invoke(driver, 'write_pty', { sessionId: id, data: `${loop(stopFile)}\r` })));
  };
  const stopApp = async () => {
    writeFileSync(stopFile, '');
    await waitFor(
      () => driver.executeScript('return arguments[0].every((id) => /[$#] *$/.test(window.__quorvaleTest.sessionBuffer(id).trimEnd()))', ids),
      'the printing shells at their prompts',
      60000,
    );
  };
  let xterms = [];
  const startXterms = () => {
    rmSync(stopFile, { force: true });
    xterms = [0, 1, 2, 3].map((k) =>
      spawn('xterm', ['-display', anchorX.display, '-geometry', `110x30+${(k % 2) * 960}+${(k >> 1) * 540}`, '-e', 'sh', '-c', loop(stopFile)], {
        stdio: 'ignore',
      }),
    );
  };
  const stopXterms = async () => {
    const alive = xterms.every((p) => p.exitCode === null && p.signalCode === null);
    writeFileSync(stopFile, '');
    await Promise.all(xterms.map((p) => (p.exitCode !== null || p.signalCode !== null ? null : new Promise((r) => p.once('exit', r)))));
    if (!alive) throw new Error('an xterm ended before its window was measured');
  };

  const shares = { app: [], xterm: [] };
  const ratios = [];
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 ? ['xterm', 'app'] : ['app', 'xterm'];
    const got = {};
    for (const name of order) {
      if (name === 'app') {
        const sizes = await bufferSizes();
        await startApp();
        await pause(1000);
        [got.app] = await cpuShares([appPids()], SECONDS * 1000);
        const grown = (await bufferSizes()).filter((n, i) => n > sizes[i] + SECONDS * 40 * 20).length;
        await stopApp();
        if (grown !== SHELLS) throw new Error(`only ${grown} of ${SHELLS} printing sessions reached the page in full`);
      } else {
        startXterms();
        await pause(1000);
        [got.xterm] = await cpuShares([[...xterms.map((p) => p.pid), anchorX.x.pid]], SECONDS * 1000);
        await stopXterms();
      }
      shares[name].push(got[name]);
    }
    ratios.push(got.app / got.xterm);
  }

  // A key typed into a printing terminal: from the key to the first frame after its echo was drawn.
  await startApp();
  await pause(1000);
  const echoes = [];
  for (let k = 0; k < KEYS; k++) {
    const mark = `qv${k}z`;
    const ms = await driver.executeAsyncScript(
      `const [id, mark, done] = arguments;
       const term = window.__quorvaleTerminalTest.view(id).term;
       const shows = () => { const b = term.buffer.active; for (let y = 0; y < term.rows; y++) if (b.getLine(b.viewportY + y)?.translateToString(true).includes(mark)) return true; return false; };
       const t0 = performance.now();
       const sub = term.onRender(() => { if (!shows()) return; sub.dispose(); requestAnimationFrame(() => done(performance.now() - t0)); });
       setTimeout(() => { sub.dispose(); done(-1); }, 10000);
       term.input(mark, true);`,
      ids[k % SHELLS],
      mark,
    );
    if (ms < 0) throw new Error(`the echo of a typed key was not drawn within 10 s`);
    echoes.push(ms);
    await pause(300);
  }
  // The typed keys wait in the terminal's line for the shell: erased, they run as nothing.
  await Promise.all(ids.map((id) => invoke(driver, 'write_pty', { sessionId: id, data: '\x15' })));
  await stopApp();

  const pct = (xs) => `median ${(median(xs) * 100).toFixed(1)} % (${(Math.min(...xs) * 100).toFixed(1)}-${(Math.max(...xs) * 100).toFixed(1)})`;
  console.log(`streaming output shown: share of one core over ${SECONDS} s windows, ${ROUNDS} rounds in turn (load averages ${loadavg()}):`);
  console.log(`  4 xterms 110×30 and their X server (anchor):                 ${pct(shares.xterm)}`);
  console.log(`  a grid of ${SHELLS} shells, maximised: app, web processes, X server: ${pct(shares.app)}`);
  console.log(`    ratio to the anchor: median ${median(ratios).toFixed(1)} (${Math.min(...ratios).toFixed(1)}-${Math.max(...ratios).toFixed(1)})`);
  console.log(`  a key typed into a printing terminal, to the frame after its echo was drawn: median ${median(echoes).toFixed(0)} ms (max ${Math.max(...echoes).toFixed(0)}), ${KEYS} keys`);
  console.log(`  load average: ${loadavg()}`);
} finally {
  anchorX?.x.kill();
  await app.stop();
}
