// What pictures and sounds cost the application's page, and whether it is given back. Two cases,
// each in a fresh application: 12 SVG pictures declared 1×1 with 50,000 shapes each on one
// studio; and six studios, each with three 2000×1500 PNG pictures and a 60 s sound. For each:
// the page's web process before anything is shown (the anchor), at its highest while the studios
// show their media, and 60 s after every one of those studios closed (with the lowest figure in
// between). Prints the machine's load averages, which move every figure. Checks that every
// picture loaded and every waveform was drawn; fails on nothing else.
// Usage (inside Xvfb): node bench/media_memory.mjs
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { appPid, launch, makeHome, storeAction, waitFor } from '../tests/e2e/app.mjs';
import { png, wavHead } from '../tests/e2e/mediafiles.mjs';
import { rssMiB } from './procs.mjs';

const SVGS = 12;
const SHAPES = 50_000;
const STUDIOS = 6;
const SETTLE_MS = 60_000;

function svg(seed) {
  const parts = [`<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1" viewBox="0 0 1000 1000">`];
  for (let i = 0; i < SHAPES; i++) parts.push(`<rect x="${(i * 7 + seed) % 1000}" y="${(i * 13) % 1000}" width="3" height="3" fill="#${(i % 4096).toString(16).padStart(3, '0')}"/>`);
  parts.push('</svg>');
  return parts.join('');
}

// `seconds` of a rising and falling 440 Hz tone, 44.1 kHz 16-bit mono.
function wav(seconds) {
  const rate = 44100;
  const n = rate * seconds;
  const data = Buffer.alloc(n * 2);
  for (let i = 0; i < n; i++) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * Math.abs(Math.sin(i / rate)) * 30000), i * 2);
  return Buffer.concat([wavHead(rate, 1, data.length), data]);
}

// The application's page: its web process (no browser view is made here, so it is the only one).
function pageProcess(app) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const s = readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      if (Number(f[1]) === app && s.includes('(WebKitWebProces')) return Number(d);
    } catch {}
  }
  return null;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');
let bad = false;

// One case: `studios` is a list of studios, each a list of [path, name, type].
async function run(label, dir, studios) {
  const home = makeHome();
  const { driver, stop } = await launch({ home });
  const act = (action, ...args) => storeAction(driver, 'app', action, ...args);
  try {
    const page = await waitFor(() => pageProcess(appPid(home)), 'the page process');
    await sleep(10_000);
    const before = rssMiB([page]);
    let peak = before;
    const sample = () => (peak = Math.max(peak, rssMiB([page])));
    const opened = [];
    for (const items of studios) {
      await act('openStudio');
      opened.push(await driver.executeScript('return window.__quorvaleTest.app.getState().activeWorkspaceId'));
      await act('setStudioWorkingDirectory', dir);
      for (const [i, [path, name, type]] of items.entries()) await act('addStudioMedia', path, name, 40 + (i % 4) * 320, 40 + Math.floor(i / 4) * 320, 300, type === 'audio' ? 128 : 300, type);
      const pictures = items.filter(([, , t]) => t === 'image').length;
      const sounds = items.length - pictures;
      try {
        await waitFor(
          () => {
            sample();
            return driver.executeScript(
              `const imgs = [...document.querySelectorAll('[data-media-image]')];
               return imgs.length === arguments[0] && imgs.every((i) => i.complete && i.naturalWidth > 0) && document.querySelectorAll('[data-audio-canvas]').length === arguments[1]`,
              pictures,
              sounds,
            );
          },
          'every picture and waveform shown',
          600_000,
        );
      } catch (e) {
        bad = true;
        console.error(`${label}: ${e.message}`);
      }
      for (let i = 0; i < 20; i++) {
        sample();
        await sleep(250);
      }
    }
    // Another workspace to stay on, then every studio closed.
    await act('addWorkspace');
    for (const id of opened) await act('closeWorkspace', id);
    let lowest = Infinity;
    const t0 = Date.now();
    while (Date.now() - t0 < SETTLE_MS) {
      lowest = Math.min(lowest, rssMiB([page]));
      await sleep(500);
    }
    const after = rssMiB([page]);
    console.log(
      `${label}: page ${before.toFixed(0)} MiB before (anchor), ${peak.toFixed(0)} MiB at most while shown, ` +
        `${after.toFixed(0)} MiB 60 s after the studios closed (+${(after - before).toFixed(0)}; lowest meanwhile ${lowest.toFixed(0)}); load ${load()}`,
    );
  } finally {
    await stop();
  }
}

const dir = join(makeHome(), 'media');
mkdirSync(dir);
const svgs = [];
for (let i = 0; i < SVGS; i++) {
  const path = join(dir, `shapes-${i}.svg`);
  writeFileSync(path, svg(i));
  svgs.push([path, `shapes-${i}.svg`, 'image']);
}
const mixed = [];
for (let s = 0; s < STUDIOS; s++) {
  const items = [];
  for (let p = 0; p < 3; p++) {
    const path = join(dir, `picture-${s}-${p}.png`);
    writeFileSync(path, png(2000, 1500, 0x20 + s * 16 + p));
    items.push([path, `picture-${s}-${p}.png`, 'image']);
  }
  const sound = join(dir, `sound-${s}.wav`);
  writeFileSync(sound, wav(60 + s));
  items.push([sound, `sound-${s}.wav`, 'audio']);
  mixed.push(items);
}
await run(`${SVGS} SVG pictures of ${SHAPES} shapes`, dir, [svgs]);
await run(`${STUDIOS} studios of pictures and a sound`, dir, mixed);
if (bad) process.exit(1);
