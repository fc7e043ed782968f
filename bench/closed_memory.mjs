// What a closed workspace gives back: the application's page 60 s after three of six grids of
// four shells closed, against the same page that only ever showed three such grids (the anchor).
// Each arm is an application of its own: its grids are shown once as they start, then a last
// workspace (one idle shell) is shown; the closing arm then closes three of its six grids. Both
// wait the same time before the page's memory is read. Arms alternate, the order turning each
// round; prints the medians and the median of the per-round differences, with what the page's
// memory is made of (smaps). Checks that the work was done: every closed grid's sessions ended
// and the others still run.
// Usage (inside Xvfb): node bench/closed_memory.mjs [rounds] [seconds after]
import { readFileSync } from 'node:fs';
import { launch, storeAction, waitFor } from '../tests/e2e/app.mjs';
import { launchShells } from './grid.mjs';
import { appProcesses, median, rssMiB } from './procs.mjs';

const ROUNDS = Number(process.argv[2] ?? 1);
const AFTER_S = Number(process.argv[3] ?? 60);
const SHELLS = 4;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// The page's resident memory by kind, in MiB, from its smaps roll-up.
function rollup(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
  return { anon: kb('Anonymous') / 1024, file: (kb('Rss') - kb('Anonymous')) / 1024 };
}

async function arm(grids, closed) {
  const app = await launch();
  try {
    const { driver, home } = app;
    await driver.manage().setTimeouts({ script: 120000 });
    const state = (expr, ...args) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`, ...args);
    const act = (action, ...args) => storeAction(driver, 'app', action, ...args);
    const shown = [];
    for (let g = 0; g < grids; g++) {
      if (g > 0) await act('addWorkspace');
      const ids = await launchShells(driver, home, SHELLS);
      shown.push({ ws: await state('s.activeWorkspaceId'), ids });
    }
    await act('addWorkspace');
    const rest = await launchShells(driver, home, 1);
    for (const g of shown.slice(0, closed)) await act('closeWorkspace', g.ws);
    const live = shown.slice(closed).flatMap((g) => g.ids).concat(rest);
    await waitFor(
      () => driver.executeScript('const l = window.__quorvaleTest.liveSessions(); return l.length === arguments[0].length && arguments[0].every((id) => l.includes(id));', live),
      'only the sessions of the workspaces left running',
      60000,
    );
    await pause(AFTER_S * 1000);
    const [, ...children] = appProcesses(app.driverPid);
    const web = children.filter((p) => readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces'));
    if (web.length !== 1) throw new Error(`expected the page's one web process, found ${web.length}`);
    return { rss: rssMiB(web), ...rollup(web[0]) };
  } finally {
    await app.stop();
  }
}

const arms = { anchor: () => arm(3, 0), closed: () => arm(6, 3) };
const got = { anchor: [], closed: [] };
const diffs = [];
for (let round = 0; round < ROUNDS; round++) {
  const order = round % 2 === 0 ? ['anchor', 'closed'] : ['closed', 'anchor'];
  const r = {};
  for (const name of order) {
    r[name] = await arms[name]();
    got[name].push(r[name]);
  }
  diffs.push(r.closed.rss - r.anchor.rss);
}
const mib = (xs, k) => `${median(xs.map((x) => x[k])).toFixed(0)}`;
const line = (xs) => `${mib(xs, 'rss')} MiB (anonymous ${mib(xs, 'anon')}, files ${mib(xs, 'file')})`;
console.log(`a closed workspace's memory: the app's page ${AFTER_S} s after, ${ROUNDS} round(s) in turn:`);
console.log(`  3 grids of ${SHELLS} shells shown once (anchor):      ${line(got.anchor)}`);
console.log(`  6 shown once, 3 of them closed:            ${line(got.closed)}`);
console.log(`  difference: median ${median(diffs).toFixed(0)} MiB (min ${Math.min(...diffs).toFixed(0)}, max ${Math.max(...diffs).toFixed(0)})`);
console.log(`  load average: ${loadavg()}`);
