// Start-up benchmark: time from process start to the page's first frame, for the application and
// for its anchor, a bare GTK + WebKitGTK window showing a plain page, started the same way
// (under WebKitWebDriver, same display) in turn, the order swapping each run. Prints medians
// and the median of the runs' ratios with their spread; fails on nothing. With QUORVALE_APP_BASE
// naming another build of the application (an earlier one, to compare with), that build takes
// its turn in the same rotation.
// Usage (inside Xvfb): node bench/startup.mjs [runs]
import { readFileSync, readdirSync } from 'node:fs';
import { launchWindow, APP, waitFor } from '../tests/e2e/app.mjs';
import { BARE, pageUrl } from './bare.mjs';
import { median } from './procs.mjs';

const runs = Number(process.argv[2] ?? 7);
const TICK_MS = 10; // USER_HZ is 100 on Linux

// The wall-clock time of boot, to within a tick: now less the uptime. (The boot time in
// /proc/stat is cut to whole seconds, which put up to a second on every figure.)
function bootMs() {
  return Date.now() - Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
}

// When the program that the driver started began, as wall-clock time.
function childStartMs(driverPid) {
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) !== driverPid) continue;
      return bootMs() + Number(fields[19]) * TICK_MS;
    } catch {}
  }
  throw new Error('the started program was not found');
}

// `shown`: what must be in the document once the first frame is marked (the application's main
// area holds its first screen, and no part of it still waits for its code; the plain page its
// paragraph).
const APP_SHOWN =
  'return (document.querySelector("main[data-view]")?.childElementCount ?? 0) > 0 && !document.querySelector("[data-explorer-loading]")';
const programs = {
  app: { binary: APP, args: [], browserName: 'quorvale', shown: APP_SHOWN },
  bare: { binary: BARE, args: [pageUrl('plain.html')], browserName: 'bare-window', shown: 'return !!document.querySelector("p")' },
};
if (process.env.QUORVALE_APP_BASE) programs.base = { binary: process.env.QUORVALE_APP_BASE, args: [], browserName: 'quorvale', shown: APP_SHOWN };
const names = Object.keys(programs);

async function firstPaintMs(which) {
  const w = await launchWindow(programs[which]);
  try {
    await waitFor(
      () => w.driver.executeScript('return window.__quorvaleFirstPaint !== undefined'),
      'the first frame',
      60000,
    );
    const [origin, paint, docEnd, scriptsDone] = await w.driver.executeScript(
      'const n = performance.getEntriesByType("navigation")[0];' +
        'return [performance.timeOrigin, window.__quorvaleFirstPaint, n.responseEnd, n.domContentLoadedEventStart]',
    );
    const start = childStartMs(w.driverPid);
    if (!(await w.driver.executeScript(programs[which].shown))) throw new Error(`${which}: first frame marked without its first screen`);
    return { total: origin + paint - start, page: paint, phases: [docEnd, scriptsDone - docEnd, paint - scriptsDone] };
  } finally {
    await w.stop();
  }
}

const figures = Object.fromEntries(names.map((n) => [n, []]));
const pageMs = Object.fromEntries(names.map((n) => [n, []]));
const phaseMs = Object.fromEntries(names.map((n) => [n, []]));
for (let i = 0; i < runs; i++) {
  // Each program starts first, in the middle and last equally often.
  const order = names.map((_, k) => names[(i + k) % names.length]);
  if (i % 2) order.reverse();
  for (const which of order) {
    const r = await firstPaintMs(which);
    figures[which].push(r.total);
    pageMs[which].push(r.page);
    phaseMs[which].push(r.phases);
  }
}
const fmt = (xs) => `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;
// The page's share: from the start of the page's navigation to its first frame.
// Within it: the document's arrival, from there until its scripts have run (DOMContentLoaded), and
// from there to the first frame.
const page = (which) => {
  const p = (k) => median(phaseMs[which].map((x) => x[k])).toFixed(0);
  return `${median(pageMs[which]).toFixed(0)} ms of it in the page (document ${p(0)}, scripts ${p(1)}, to the frame ${p(2)})`;
};
console.log(`start-up to first frame, ${runs} runs each, in turn:`);
console.log(`  bare window, plain page (anchor): ${fmt(figures.bare)}, ${page('bare')}`);
console.log(`  application:                      ${fmt(figures.app)}, ${page('app')}`);
if (programs.base) console.log(`  application (${programs.base.binary}): ${fmt(figures.base)}, ${page('base')}`);
// Each run's program against the bare window of the same run: the median of those ratios.
const ratio = (name) => {
  const r = figures[name].map((x, i) => x / figures.bare[i]);
  return `${median(r).toFixed(2)} of the bare window (${Math.min(...r).toFixed(2)}-${Math.max(...r).toFixed(2)})`;
};
console.log(`  ratio, median of the runs' ratios: ${ratio('app')}`);
if (programs.base) console.log(`  ratio of the other build: ${ratio('base')}`);
console.log(`  load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
