// Output in workspaces not shown: what the application's page spends while the shells of grids
// kept beneath the shown one print, against the same page at rest and against one grid printing
// while it is shown. Six workspaces of four shells each are shown once, then a seventh (one idle
// shell) is shown. Three states, each a window of some seconds, in turn, the order rotating each
// round:
//   quiet   nothing prints (the anchor);
//   hidden  the 24 shells of the six hidden grids print about 50 lines a second each;
//   shown   the first grid is shown and its 4 shells print the same way (the other 20 are idle).
// Prints the page's share of one core per state (medians of the rounds, and the medians of the
// per-round ratios to quiet), and the page's resident memory after one grid, after all six
// were shown once and 10 s after three of those workspaces closed. Checks that the work was done: in the hidden state every printing session's
// output reached the page, and a hidden grid, shown again, shows its shells' latest lines.
// Usage (inside Xvfb): node bench/hidden_output.mjs [seconds] [rounds]
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, invoke, storeAction, waitFor } from '../tests/e2e/app.mjs';
import { launchShells } from './grid.mjs';
import { appProcesses, cpuShares, median, rssMiB } from './procs.mjs';

const SECONDS = Number(process.argv[2] ?? 10);
const ROUNDS = Number(process.argv[3] ?? 3);
const GRIDS = 6;
const SHELLS = 4;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const app = await launch();
try {
  const { driver, home } = app;
  await driver.manage().setTimeouts({ script: 120000 });
  const state = (expr, ...args) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`, ...args);
  const act = (action, ...args) => storeAction(driver, 'app', action, ...args);
  const pagePid = () => {
    const [, ...children] = appProcesses(app.driverPid);
    const web = children.filter((p) => readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces'));
    if (web.length !== 1) throw new Error(`expected the page's one web process, found ${web.length}`);
    return web[0];
  };

  // Six grids of four shells, each shown once as it starts; then a seventh workspace, shown.
  const grids = [];
  let afterOne = 0;
  for (let g = 0; g < GRIDS; g++) {
    if (g > 0) await act('addWorkspace');
    const ids = await launchShells(driver, home, SHELLS);
    grids.push({ ws: await state('s.activeWorkspaceId'), ids });
    if (g === 0) {
      await pause(3000);
      afterOne = rssMiB([pagePid()]);
    }
  }
  await act('addWorkspace');
  await launchShells(driver, home, 1);
  const restWs = await state('s.activeWorkspaceId');
  await pause(3000);
  const afterAll = rssMiB([pagePid()]);

  // Each printing shell writes a numbered line about every 20 ms until the stop file is there
  // (an interrupt can fall between two commands of the loop and leave it running).
  const stopFile = join(home, 'stop-printing');
  const printLoop = `i=0; while [ ! -e ${stopFile} ]; do i=$((i+1)); echo "printing line $i of a shell that keeps writing"; sleep 0.02; done\r`;
  const start = (ids) => {
    rmSync(stopFile, { force: true });
    return Promise.all(ids.map((id) => invoke(driver, 'write_pty', { sessionId: id, data: printLoop })));
  };
  const stop = async (ids) => {
    writeFileSync(stopFile, '');
    try {
      await waitFor(
        () => driver.executeScript('return arguments[0].every((id) => /[$#] *$/.test(window.__quorvaleTest.sessionBuffer(id).trimEnd()))', ids),
        'the printing shells at their prompts',
        60000,
      );
    } catch (e) {
      const tails = await driver.executeScript('return arguments[0].map((id) => JSON.stringify(window.__quorvaleTest.sessionBuffer(id).slice(-120)))', ids);
      throw new Error(`${e.message}; their output ends with:\n${tails.join('\n')}`);
    }
  };
  const bufferSizes = (ids) => driver.executeScript('return arguments[0].map((id) => window.__quorvaleTest.sessionBuffer(id).length)', ids);
  const show = async (ws) => {
    await act('switchWorkspace', ws);
    await waitFor(() => state('s.activeWorkspaceId === arguments[0] && s.view === "grid"', ws), 'the workspace shown');
  };
  // The last line a session printed stands on its view's screen.
  const showsLatest = (ids) =>
    driver.executeScript(
      `return arguments[0].every((id) => {
         const lines = window.__quorvaleTest.sessionBuffer(id).split('\\n').map((l) => l.replace(/\\r$/, '')).filter((l) => l.startsWith('printing line'));
         const v = [...(window.__quorvaleTerminalViews ?? [])].find((x) => x.sessionId === id);
         return !!v && lines.length > 0 && v.bufferText().split('\\n').some((l) => l.trimEnd() === lines.at(-1));
       })`,
      ids,
    );

  const hiddenIds = grids.flatMap((g) => g.ids);
  const shownIds = grids[0].ids;
  const states = {
    quiet: { before: () => show(restWs), ids: [] },
    hidden: { before: () => show(restWs), ids: hiddenIds },
    shown: { before: () => show(grids[0].ws), ids: shownIds },
  };
  const names = Object.keys(states);
  const shares = Object.fromEntries(names.map((n) => [n, []]));
  const ratios = { hidden: [], shown: [] };
  for (let round = 0; round < ROUNDS; round++) {
    const order = names.map((_, i) => names[(i + round) % names.length]);
    const got = {};
    for (const name of order) {
      const { before, ids } = states[name];
      await before();
      const sizes = await bufferSizes(ids);
      await start(ids);
      await pause(1000);
      [got[name]] = await cpuShares([[pagePid()]], SECONDS * 1000);
      if (name === 'hidden') {
        const grown = (await bufferSizes(ids)).filter((n, i) => n > sizes[i] + 1000).length;
        if (grown !== ids.length) throw new Error(`only ${grown} of ${ids.length} hidden printing sessions reached the page`);
      }
      await stop(ids);
      if (name === 'hidden') {
        // Shown again, a hidden grid shows what its shells printed meanwhile.
        await show(grids[GRIDS - 1].ws);
        await waitFor(() => showsLatest(grids[GRIDS - 1].ids), 'the latest lines of a grid shown again', 60000);
      }
      shares[name].push(got[name]);
    }
    ratios.hidden.push(got.hidden / got.quiet);
    ratios.shown.push(got.shown / got.quiet);
  }

  // Closing three of the hidden grids' workspaces: what the page holds 10 s later.
  for (const g of grids.slice(0, 3)) await act('closeWorkspace', g.ws);
  await pause(10000);
  const afterClose = rssMiB([pagePid()]);

  const pct = (xs) => `median ${(median(xs) * 100).toFixed(1)} % (min ${(Math.min(...xs) * 100).toFixed(1)}, max ${(Math.max(...xs) * 100).toFixed(1)})`;
  const rt = (xs) => `median ${median(xs).toFixed(2)} (min ${Math.min(...xs).toFixed(2)}, max ${Math.max(...xs).toFixed(2)})`;
  console.log(`output in hidden workspaces: the app's page, share of one core over ${SECONDS} s windows, ${ROUNDS} rounds in turn:`);
  console.log(`  quiet (anchor), nothing prints:                         ${pct(shares.quiet)}`);
  console.log(`  ${GRIDS} hidden grids of ${SHELLS} shells printing ~50 lines/s each: ${pct(shares.hidden)}   ratio to quiet ${rt(ratios.hidden)}`);
  console.log(`  1 shown grid of ${SHELLS} shells printing the same:            ${pct(shares.shown)}   ratio to quiet ${rt(ratios.shown)}`);
  console.log(`  page memory: ${afterOne.toFixed(0)} MiB after one grid of ${SHELLS} shells, ${afterAll.toFixed(0)} MiB after ${GRIDS} shown once, ${afterClose.toFixed(0)} MiB 10 s after 3 of them closed`);
  console.log(`  load average: ${loadavg()}`);
} finally {
  await app.stop();
}
