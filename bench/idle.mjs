// Idle benchmark: what the application and its web processes spend while nothing happens,
// sampled from /proc: on the launch screen, then with a grid of idle shells (default
// settings, cursor blinking, one terminal focused). The anchor is a bare WebKitGTK window
// (bench_bare_window) with one focused text field, its caret blinking, measured the same way
// in the same run. One window of a few tens of seconds moves a lot on a shared machine, so
// each is started several times in turn, the order swapping each round; the ratio to the
// anchor is the median of the rounds' ratios, with their spread. With QUORVALE_APP_BASE naming
// another build (an earlier one, to compare with), that build takes its turn as well.
// Prints shares of one core: in total, and split into the application process, its web
// process and its network process; with the load average seen.
// Usage (inside Xvfb): node bench/idle.mjs [cells] [seconds] [rounds]
import { launch, APP } from '../tests/e2e/app.mjs';
import { launchBare } from './bare.mjs';
import { launchShells } from './grid.mjs';
import { readFileSync } from 'node:fs';
import { appProcesses, cpuShares, median } from './procs.mjs';

const CELLS = Number(process.argv[2] ?? 16);
const SECONDS = Number(process.argv[3] ?? 30);
const ROUNDS = Number(process.argv[4] ?? 3);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const settle = () => pause(3000);
// New shells print their prompts; each terminal then rebuilds its glyphs once, on one of its
// first eight repair ticks after that output (4 s apart, staggered between terminals). That
// one-off work is not idling: the grid is measured once it is over.
const settleAfterOutput = () => pause(8 * 4000 + 1000 + 3000);
const load = () => Number(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);

const programs = { app: APP };
if (process.env.QUORVALE_APP_BASE) programs.base = process.env.QUORVALE_APP_BASE;
const names = Object.keys(programs);

// The processes' shares over one window: [app, web, network].
async function measure(driverPid, name) {
  const [app, ...children] = appProcesses(driverPid, name);
  const comm = (pid) => readFileSync(`/proc/${pid}/comm`, 'utf8');
  const web = children.filter((p) => comm(p).startsWith('WebKitWebProces'));
  const network = children.filter((p) => !web.includes(p));
  if (!app || web.length === 0) throw new Error('the application or its web process was not found');
  const l0 = load();
  const shares = await cpuShares([[app], web, network], SECONDS * 1000);
  return { shares, load: Math.max(l0, load()) };
}

async function run(binary) {
  const { driver, home, stop, driverPid } = await launch({ binary });
  try {
    await settle();
    const screen = await measure(driverPid);
    await launchShells(driver, home, CELLS);
    await driver.executeScript('document.querySelector(".xterm-helper-textarea")?.focus()');
    await settleAfterOutput();
    // Measured only in the state it claims: a terminal holds the focus, its cursor blinking.
    const state = await driver.executeScript(
      'return [document.hasFocus(), !!document.activeElement?.classList.contains("xterm-helper-textarea"), window.__quorvaleTest.settings.getState().cursorBlink]',
    );
    if (!state.every(Boolean)) throw new Error(`not a focused terminal with a blinking cursor: ${JSON.stringify(state)}`);
    const grid = await measure(driverPid);
    return { screen, grid };
  } finally {
    await stop();
  }
}

// The anchor: the bare window, its text field focused.
async function runBare() {
  const { driver, stop, driverPid } = await launchBare('input.html');
  try {
    await driver.executeScript('document.getElementById("field").focus()');
    await settle();
    const state = await driver.executeScript('return [document.hasFocus(), document.activeElement?.id === "field"]');
    if (!state.every(Boolean)) throw new Error(`the bare window's field is not focused: ${JSON.stringify(state)}`);
    return { grid: await measure(driverPid, 'bench_bare_wind') };
  } finally {
    await stop();
  }
}

const results = Object.fromEntries([...names, 'bare'].map((n) => [n, []]));
for (let i = 0; i < ROUNDS; i++) {
  const all = [...names, 'bare'];
  const order = i % 2 ? all.reverse() : all;
  for (const which of order) results[which].push(which === 'bare' ? await runBare() : await run(programs[which]));
}

const pc = (x) => `${(x * 100).toFixed(1)} %`;
const total = (m) => m.shares.reduce((a, b) => a + b, 0);
function line(label, ms) {
  const totals = ms.map(total);
  const part = (k) => pc(median(ms.map((m) => m.shares[k])));
  return (
    `  ${label} ${pc(median(totals))} (min ${pc(Math.min(...totals))}, max ${pc(Math.max(...totals))}; ` +
    `app ${part(0)}, web ${part(1)}, network ${part(2)})`
  );
}
console.log(`idle, app + web processes, share of one core over ${SECONDS} s, medians of ${ROUNDS} starts each, in turn:`);
for (const n of names) {
  console.log(`${n === 'app' ? APP : programs[n]}:`);
  console.log(line('first screen:          ', results[n].map((r) => r.screen)));
  console.log(line(`${String(CELLS).padStart(2)} idle terminal cells:`, results[n].map((r) => r.grid)));
}
console.log(line('bare window, focused field (anchor):', results.bare.map((r) => r.grid)));
for (const n of names) {
  const ratios = results[n].map((r, i) => total(r.grid) / total(results.bare[i].grid));
  console.log(
    `ratio ${n === 'app' ? '' : `(${programs[n]}) `}${CELLS} terminal cells / bare window: median of the rounds ${median(ratios).toFixed(2)} ` +
      `(${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})`,
  );
}
if (programs.base) {
  const ratio = (k) => (median(results.app.map((r) => total(r[k]))) / median(results.base.map((r) => total(r[k])))).toFixed(2);
  console.log(`ratio to the other build: first screen ${ratio('screen')}, ${CELLS} terminal cells ${ratio('grid')}`);
}
const loads = [...names.flatMap((n) => results[n].flatMap((r) => [r.screen.load, r.grid.load])), ...results.bare.map((r) => r.grid.load)];
console.log(`load average (1 min) during the windows: ${Math.min(...loads).toFixed(2)}–${Math.max(...loads).toFixed(2)}`);
