// Start-up benchmark: time from process start to the page's first paint, median of
// several runs under the same display. Prints figures; fails on nothing.
// Usage (inside Xvfb): node bench/startup.mjs [runs]
import { readFileSync, readdirSync } from 'node:fs';
import { launch } from '../tests/e2e/app.mjs';

const runs = Number(process.argv[2] ?? 7);
const TICK_MS = 10; // USER_HZ is 100 on Linux

// The wall-clock time of boot, to within a tick: now less the uptime. (The boot time in
// /proc/stat is cut to whole seconds, which put up to a second on every figure.)
function bootMs() {
  return Date.now() - Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
}

function appStartMs() {
  // The newest process running our executable.
  let best = null;
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmd.split('\0')[0].endsWith('/quorvale')) continue;
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const start = bootMs() + Number(fields[19]) * TICK_MS;
      if (best === null || start > best) best = start;
    } catch {}
  }
  return best;
}

const figures = [];
for (let i = 0; i < runs; i++) {
  const { driver, stop } = await launch();
  try {
    await driver.wait(() => driver.executeScript('return window.__quorvaleFirstPaint !== undefined'), 10000);
    const paint = await driver.executeScript('return performance.timeOrigin + window.__quorvaleFirstPaint');
    figures.push(paint - appStartMs());
  } finally {
    await stop();
  }
}
figures.sort((a, b) => a - b);
console.log(`start-up to first paint over ${runs} runs: median ${figures[runs >> 1].toFixed(0)} ms ` +
  `(min ${figures[0].toFixed(0)}, max ${figures[runs - 1].toFixed(0)})`);
