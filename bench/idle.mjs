// Idle benchmark: what the application and its web processes spend while nothing happens,
// sampled from /proc: on the launch screen, then with a grid of idle shells (default
// settings, cursor blinking, one terminal focused). Prints shares of one core, in total and
// split into the application process and its web processes, with the load average.
// Usage (inside Xvfb): node bench/idle.mjs [cells] [seconds]
import { launch } from '../tests/e2e/app.mjs';
import { launchShells } from './grid.mjs';
import { readFileSync } from 'node:fs';
import { appProcesses, cpuShares } from './procs.mjs';

const CELLS = Number(process.argv[2] ?? 16);
const SECONDS = Number(process.argv[3] ?? 30);
const settle = () => new Promise((r) => setTimeout(r, 3000));

const { driver, home, stop, driverPid } = await launch();
try {
  await settle();
  const measure = async () => {
    const [app, ...web] = appProcesses(driverPid);
    const [a, w] = await cpuShares([[app], web], SECONDS * 1000);
    return { a, w, load: readFileSync('/proc/loadavg', 'utf8').split(' ')[0] };
  };
  const screen = await measure();
  await launchShells(driver, home, CELLS);
  await driver.executeScript('document.querySelector(".xterm-helper-textarea")?.focus()');
  await settle();
  const grid = await measure();
  const pct = ({ a, w, load }) =>
    `${((a + w) * 100).toFixed(1)} % of one core (app ${(a * 100).toFixed(1)} %, web ${(w * 100).toFixed(1)} %; load ${load})`;
  console.log(`idle, app + web processes, averaged over ${SECONDS} s:`);
  console.log(`  first screen:             ${pct(screen)}`);
  console.log(`  ${String(CELLS).padStart(2)} idle terminal cells:   ${pct(grid)}`);
} finally {
  await stop();
}
