// Flood benchmark: `yes` in several terminal cells of the real window for a while. Prints how
// much the application and its web processes grew, bridge round trips during the flood against
// the same round trips with the shells idle (measured before and after the flood, in the same
// run), how long after Ctrl+C, sent to all floods at once, each program ended and each terminal
// showed its prompt again (the output still on its way, parsed), and the memory and processor
// time of the quiet app afterwards, scrollback full; then, as the anchor for memory, the same
// floods in plain terminal windows (xterm). Prints the machine's load averages, which move
// every figure. Checks that every shell is still usable afterwards. Fails on nothing but that
// check.
// Usage (inside Xvfb): node bench/flood.mjs [cells] [seconds]
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { launch, waitFor } from '../tests/e2e/app.mjs';
import { launchShells } from './grid.mjs';
import { appProcesses, cpuMs, median, quantile, rssMiB, sessionProcesses } from './procs.mjs';

const CELLS = Number(process.argv[2] ?? 4);
const SECONDS = Number(process.argv[3] ?? 60);

// Round trips of a trivial command from the page, one after the other, until stopped; beside
// them, how long a task the page posts to itself waits to run (its event loop's backlog), which
// tells a slow answer of the page's own work from one of the host.
const START_PROBE = `
  const p = window.__qvRtt = { samples: [], queue: [], stop: false };
  (async () => {
    while (!p.stop) {
      const t = performance.now();
      await window.__QUORVALE_INTERNALS__.invoke('get_app_version', {});
      p.samples.push(performance.now() - t);
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  const channel = new MessageChannel();
  let posted = performance.now();
  channel.port1.onmessage = () => {
    p.queue.push(performance.now() - posted);
    if (!p.stop) setTimeout(() => { posted = performance.now(); channel.port2.postMessage(0); }, 20);
  };
  channel.port2.postMessage(0);
  // Frames each terminal drew, and the output events and characters the page took in.
  p.t0 = performance.now();
  p.drawn = [];
  p.offs = [];
  for (const view of window.__quorvaleTerminalViews ?? []) {
    const entry = { focused: view.container.contains(document.activeElement), frames: 0 };
    p.drawn.push(entry);
    const sub = view.term.onRender(() => entry.frames++);
    p.offs.push(() => sub.dispose());
  }
  p.events = 0;
  p.chars = 0;
  const internals = window.__QUORVALE_INTERNALS__;
  const id = internals.listen('pty-output', (e) => { p.events++; p.chars += e.payload.data.length; });
  p.offs.push(() => internals.unlisten('pty-output', id));`;
const STOP_PROBE = `const p = window.__qvRtt; p.stop = true; p.offs.forEach((off) => off());
  const s = (performance.now() - p.t0) / 1000;
  return [p.samples, p.queue, { seconds: s, drawn: p.drawn.map((d) => ({ focused: d.focused, perSecond: d.frames / s })), events: p.events / s, chars: p.chars / s }];`;

async function roundTrips(driver, ms) {
  await driver.executeScript(START_PROBE);
  await new Promise((r) => setTimeout(r, ms));
  return driver.executeScript(STOP_PROBE);
}

const write = (driver, id, data) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__QUORVALE_INTERNALS__.invoke('write_pty', { sessionId: arguments[0], data: arguments[1] }).then(done, done);`,
    id,
    data,
  );

const loadAverages = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// The native anchor: the same floods in plain terminal windows (xterm), the same time; the
// windows' own memory (not the programs in them) before and at most.
async function nativeFloods() {
  const windows = [];
  for (let i = 0; i < CELLS; i++)
    windows.push(spawn('xterm', ['-geometry', '120x32', '-e', 'sh', '-c', 'sleep 3; exec yes'], { stdio: 'ignore' }));
  try {
    await new Promise((r) => setTimeout(r, 2000));
    const pids = windows.map((w) => w.pid);
    if (windows.some((w) => w.exitCode !== null)) throw new Error('xterm did not start');
    const before = rssMiB(pids);
    let most = before;
    const end = Date.now() + 2000 + SECONDS * 1000;
    while (Date.now() < end) {
      await new Promise((r) => setTimeout(r, 1000));
      most = Math.max(most, rssMiB(pids));
    }
    return { before, most };
  } finally {
    for (const w of windows) w.kill();
  }
}

const t00 = Date.now();
const step = (what) => process.env.BENCH_VERBOSE && console.error(`[${((Date.now() - t00) / 1000).toFixed(1)} s] ${what}`);

const loadBefore = loadAverages();
const { driver, home, stop, driverPid } = await launch();
try {
  await driver.manage().setTimeouts({ script: 120000 });
  const ids = await launchShells(driver, home, CELLS);
  step('shells ready');
  const pids = appProcesses(driverPid);
  const before = await roundTrips(driver, 5000);
  const rss0 = rssMiB(pids);
  const app0 = rssMiB(pids.slice(0, 1));

  for (const id of ids) await write(driver, id, 'yes\r');
  await waitFor(() => ids.every((id) => sessionProcesses(id, 'yes').length > 0), 'yes in every shell', 30000);
  step('flooding');
  await driver.executeScript(START_PROBE);
  let rssMax = rss0;
  const end = Date.now() + SECONDS * 1000;
  while (Date.now() < end) {
    await new Promise((r) => setTimeout(r, 1000));
    rssMax = Math.max(rssMax, rssMiB(pids));
    step(`rss ${rssMiB(pids).toFixed(0)} MiB`);
  }
  const [during, queueDuring, pace] = await driver.executeScript(STOP_PROBE);
  const rssEnd = rssMiB(pids);
  const appEnd = rssMiB(pids.slice(0, 1));

  // What the sessions' scrollback buffers keep (the live part of the pages' growth).
  const held = await driver.executeScript(
    'return arguments[0].map((id) => window.__quorvaleTest.sessionBuffer(id).length)',
    ids,
  );

  // Ctrl+C to every flood at once, as a user's broadcast sends it; the page times, from just
  // before it sends it, when each terminal has parsed its way to its prompt again (the output
  // already read when the programs ended is still shown first), and this process when each
  // `yes` has ended.
  // The page ends the wait itself once no terminal has parsed anything for a while.
  await driver.manage().setTimeouts({ script: 3600000 });
  const promptsBack = driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const ids = arguments[0];
     const back = {};
     const views = ids.map((id) => window.__quorvaleTerminalTest.view(id));
     const showsPrompt = (v) => {
       const b = v.term.buffer.active;
       return /[$#] *$/.test((b.getLine(b.baseY + b.cursorY)?.translateToString(true) ?? '').trimEnd());
     };
     const t0 = performance.now();
     const subs = [];
     let finished = false;
     const finish = () => {
       if (finished) return;
       finished = true;
       clearInterval(stalled);
       subs.forEach((s) => s.dispose());
       done({ back: ids.map((id) => back[id] ?? null) });
     };
     // A prompt not back once no terminal has parsed anything for two minutes is reported as
     // such: the output left on its way when the programs ended is shown first, and on a busy
     // machine that takes its time, but it goes on.
     let parsed = performance.now();
     const stalled = setInterval(() => { if (performance.now() - parsed > 120000) finish(); }, 1000);
     const look = () => {
       if (finished) return true;
       ids.forEach((id, i) => { if (!(id in back) && showsPrompt(views[i])) back[id] = performance.now() - t0; });
       if (ids.every((id) => id in back)) finish();
       return finished;
     };
     for (const v of views) subs.push(v.term.onWriteParsed(() => { parsed = performance.now(); look(); }));
     const frame = () => { if (!look()) requestAnimationFrame(frame); };
     window.__QUORVALE_INTERNALS__.invoke('write_pty_batch', { sessionIds: ids, data: '\x03' })
       .then(() => requestAnimationFrame(frame), (e) => done({ error: String(e) }));`,
    ids,
  );
  const sent = performance.now();
  const interrupt = ids.map(() => null);
  await waitFor(() => {
    ids.forEach((id, i) => {
      if (interrupt[i] === null && sessionProcesses(id, 'yes').length === 0) interrupt[i] = performance.now() - sent;
    });
    return interrupt.every((x) => x !== null);
  }, 'every yes to end', 600000);
  const prompts = await promptsBack;
  if (prompts.error) throw new Error(`Ctrl+C: ${prompts.error}`);
  if (prompts.back.includes(null)) throw new Error(`not every prompt came back after Ctrl+C, no terminal parsing anything for two minutes: ${JSON.stringify(prompts.back)}`);
  step('every prompt back');
  const after = await roundTrips(driver, 5000);

  // Every shell answers again once its flood has ended.
  for (const [i, id] of ids.entries()) await write(driver, id, `echo flood-over-$((${i}+1000))\r`);
  await waitFor(
    () =>
      driver.executeScript(
        'return arguments[0].every((id, i) => window.__quorvaleTest.sessionBuffer(id).includes(`flood-over-${i + 1000}`))',
        ids,
      ),
    'every shell to answer after its flood',
    600000,
  );

  // The cost of what the pages now hold (full scrollback, full widgets) once all is quiet:
  // processor time and memory over 20 s with every shell idle.
  const cpu0 = cpuMs(pids);
  const quiet0 = performance.now();
  await new Promise((r) => setTimeout(r, 20000));
  const quietCpu = (100 * (cpuMs(pids) - cpu0)) / (performance.now() - quiet0);
  const rssQuiet = rssMiB(pids);

  const idle = [...before[0], ...after[0]];
  const queueIdle = [...before[1], ...after[1]];
  const fmt = (x) => x.toFixed(1).padStart(8);
  console.log(`flood: yes in ${CELLS} terminal cells for ${SECONDS} s (load averages ${loadBefore} before, ${loadAverages()} after)`);
  console.log(`  app + web processes: ${rss0.toFixed(0)} MiB before, ${rssMax.toFixed(0)} MiB at most, ${rssEnd.toFixed(0)} MiB at the end: grew ${(rssMax - rss0).toFixed(0)} MiB`);
  console.log(`    of which the application process: ${app0.toFixed(0)} MiB before, ${appEnd.toFixed(0)} MiB at the end; the web processes: ${(rss0 - app0).toFixed(0)} MiB before, ${(rssEnd - appEnd).toFixed(0)} MiB at the end`);
  console.log(`    scrollback held per session: ${held.map((n) => (n / 1048576).toFixed(1)).join(', ')} Mi characters`);
  console.log(`    20 s after the flood, shells idle: ${rssQuiet.toFixed(0)} MiB (${(rssQuiet - rss0).toFixed(0)} MiB above before), processor ${quietCpu.toFixed(1)} % of a core`);
  console.log(`  bridge round trip, ms      median      p99   (samples)`);
  console.log(`    shells idle (anchor) ${fmt(median(idle))} ${fmt(quantile(idle, 0.99))}   (${idle.length})`);
  console.log(`    during the flood     ${fmt(median(during))} ${fmt(quantile(during, 0.99))}   (${during.length})`);
  // The flood's samples in six consecutive parts, each part's p99 against the idle one.
  const parts = Array.from({ length: 6 }, (_, k) => during.slice(Math.floor((k * during.length) / 6), Math.floor(((k + 1) * during.length) / 6)));
  const p99s = parts.filter((x) => x.length).map((x) => quantile(x, 0.99));
  console.log(`    p99 of each sixth of the flood: median ${median(p99s).toFixed(1)} ms (${Math.min(...p99s).toFixed(1)}-${Math.max(...p99s).toFixed(1)}); ratio to the idle p99: ${(median(p99s) / quantile(idle, 0.99)).toFixed(2)}`);
  console.log(`  the page's own task delay, ms (its event loop's backlog)`);
  console.log(`    shells idle          ${fmt(median(queueIdle))} ${fmt(quantile(queueIdle, 0.99))}   (${queueIdle.length})`);
  console.log(`    during the flood     ${fmt(median(queueDuring))} ${fmt(quantile(queueDuring, 0.99))}   (${queueDuring.length})`);
  const drawn = pace.drawn.map((d) => `${d.perSecond.toFixed(1)}${d.focused ? ' (focused)' : ''}`).join(', ');
  console.log(`  during the flood: frames drawn per second by each terminal ${drawn}; output taken in ${(pace.chars / 1048576).toFixed(2)} Mi characters/s in ${pace.events.toFixed(0)} events/s (all sessions)`);
  console.log(`  Ctrl+C sent to all ${CELLS} floods at once: yes ended after ${interrupt.map((x) => x.toFixed(0)).join(', ')} ms (polled); every prompt back after ${prompts.back.map((x) => x.toFixed(0)).join(', ')} ms (max ${Math.max(...prompts.back).toFixed(0)})`);
  console.log('  every shell answered after its flood');
} finally {
  await stop();
}
const native = await nativeFloods();
console.log(`  the same floods in ${CELLS} plain terminal windows (xterm, anchor): ${native.before.toFixed(0)} MiB before, ${native.most.toFixed(0)} MiB at most: grew ${(native.most - native.before).toFixed(0)} MiB (load averages ${loadAverages()})`);
