// What pictures and sounds cost the application's page, and whether it is given back. Five
// cases, each in a fresh application: 12 SVG pictures declared 1×1 with 50,000 shapes each on one
// studio; six studios, each with three 2000×1500 PNG pictures and a 60 s sound; two studios of two
// black 16,000×16,000 PNG pictures (747 KB each on disk); the same with JPEG pictures (2 MB each);
// and three studios of six animated PNG pictures of 1024×1024 pixels and 60 frames. For each: the
// page's web process before anything is shown (the anchor) and at its highest while the studios
// show their media; for the first two, 60 s after every one of those studios closed (with the
// lowest figure in between); for the last three, when the first studio was shown again after the
// others, and how long until its pictures showed. Prints the machine's load averages, which move
// every figure. Checks that every picture loaded, every waveform was drawn, and no picture was
// shown from more than 4096 pixels a side (the page's largest fit); fails on nothing else.
// Usage (inside Xvfb): node bench/media_memory.mjs [svg] [mixed] [huge] [jpeg] [animated]   (all without)
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { appPid, launch, makeHome, storeAction, waitFor } from '../tests/e2e/app.mjs';
import { animatedPng, jpeg, largePng, png, wavHead } from '../tests/e2e/mediafiles.mjs';
import { rssMiB } from './procs.mjs';

const SVGS = 12;
const SHAPES = 50_000;
const STUDIOS = 6;
const SETTLE_MS = 60_000;
const LARGEST_FIT = 4096;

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

// Whether the shown screen's pictures are those named and have all loaded, and every waveform is
// drawn (`sounds` of them, when given): then the largest natural side among the pictures. A
// picture that failed to load (the element done without pixels) never will: its name is answered.
const SHOWN = `const imgs = [...document.querySelectorAll('[data-screen-shown] img[data-media-image]')];
  const names = arguments[0];
  const failed = imgs.find((i) => names.includes(i.alt) && i.complete && i.naturalWidth === 0);
  if (failed) return { failed: failed.alt };
  const done = imgs.length === names.length && imgs.every((i) => names.includes(i.alt) && i.complete && i.naturalWidth > 0) && (arguments[1] === null || document.querySelectorAll('[data-audio-canvas]').length === arguments[1]);
  return done ? Math.max(0, ...imgs.map((i) => Math.max(i.naturalWidth, i.naturalHeight))) : null;`;

// One case: `studios` is a list of studios, each a list of [path, name, type]. With `again`, the
// studios stay open and the first is shown again after the last; otherwise they are closed and
// the page watched for 60 s.
async function run(label, dir, studios, { again = false } = {}) {
  const home = makeHome();
  const { driver, stop } = await launch({ home });
  const act = (action, ...args) => storeAction(driver, 'app', action, ...args);
  try {
    const page = await waitFor(() => pageProcess(appPid(home)), 'the page process');
    await sleep(10_000);
    const before = rssMiB([page]);
    let peak = before;
    let largest = 0;
    const sample = () => (peak = Math.max(peak, rssMiB([page])));
    const shown = async (names, sounds) => {
      const side = await waitFor(
        async () => {
          sample();
          return driver.executeScript(SHOWN, names, sounds);
        },
        'every picture and waveform shown',
        600_000,
      );
      if (side.failed) throw new Error(`the picture ${side.failed} failed to load`);
      largest = Math.max(largest, side);
    };
    const opened = [];
    for (const items of studios) {
      await act('openStudio');
      opened.push(await driver.executeScript('return window.__quorvaleTest.app.getState().activeWorkspaceId'));
      await act('setStudioWorkingDirectory', dir);
      for (const [i, [path, name, type]] of items.entries()) await act('addStudioMedia', path, name, 40 + (i % 4) * 320, 40 + Math.floor(i / 4) * 320, 300, type === 'audio' ? 128 : 300, type);
      const pictures = items.filter(([, , t]) => t === 'image').map(([, name]) => name);
      const sounds = items.length - pictures.length;
      try {
        await shown(pictures, sounds);
      } catch (e) {
        bad = true;
        console.error(`${label}: ${e.message}`);
      }
      for (let i = 0; i < 20; i++) {
        sample();
        await sleep(250);
      }
    }
    if (largest > LARGEST_FIT) {
      bad = true;
      console.error(`${label}: a picture was shown from ${largest} pixels a side`);
    }
    if (again) {
      await act('switchWorkspace', opened[0]);
      const t0 = Date.now();
      let took = NaN;
      try {
        await shown(studios[0].filter(([, , t]) => t === 'image').map(([, name]) => name), null);
        took = (Date.now() - t0) / 1000;
      } catch (e) {
        bad = true;
        console.error(`${label}: shown again: ${e.message}`);
      }
      for (let i = 0; i < 20; i++) {
        sample();
        await sleep(250);
      }
      const now = rssMiB([page]);
      console.log(
        `${label}: page ${before.toFixed(0)} MiB before (anchor), ${peak.toFixed(0)} MiB at most (+${(peak - before).toFixed(0)}), ` +
          `${now.toFixed(0)} MiB with the first studio shown again (+${(now - before).toFixed(0)}), shown again in ${took.toFixed(1)} s; ` +
          `largest side shown ${largest} px; load ${load()}`,
      );
      return;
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

const only = new Set(process.argv.slice(2));
const wanted = (name) => only.size === 0 || only.has(name);
const dir = join(makeHome(), 'media');
mkdirSync(dir);
if (wanted('svg')) {
  const svgs = [];
  for (let i = 0; i < SVGS; i++) {
    const path = join(dir, `shapes-${i}.svg`);
    writeFileSync(path, svg(i));
    svgs.push([path, `shapes-${i}.svg`, 'image']);
  }
  await run(`${SVGS} SVG pictures of ${SHAPES} shapes`, dir, [svgs]);
}
if (wanted('mixed')) {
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
  await run(`${STUDIOS} studios of pictures and a sound`, dir, mixed);
}
if (wanted('huge')) {
  const huge = await largePng(16_000, 16_000);
  const studios = [0, 1].map((s) =>
    [0, 1].map((p) => {
      const path = join(dir, `huge-${s}-${p}.png`);
      writeFileSync(path, huge);
      return [path, `huge-${s}-${p}.png`, 'image'];
    }),
  );
  await run(`2 studios of two 16000x16000 PNG pictures (${(huge.length / 1000).toFixed(0)} KB each)`, dir, studios, { again: true });
}
if (wanted('jpeg')) {
  const huge = jpeg(16_000, 16_000, 0);
  const studios = [0, 1].map((s) =>
    [0, 1].map((p) => {
      const path = join(dir, `huge-${s}-${p}.jpg`);
      writeFileSync(path, huge);
      return [path, `huge-${s}-${p}.jpg`, 'image'];
    }),
  );
  await run(`2 studios of two 16000x16000 JPEG pictures (${(huge.length / 1000).toFixed(0)} KB each)`, dir, studios, { again: true });
}
if (wanted('animated')) {
  const moving = animatedPng(1024, 1024, 60);
  const studios = [0, 1, 2].map((s) =>
    Array.from({ length: 6 }, (_, p) => {
      const path = join(dir, `moving-${s}-${p}.png`);
      writeFileSync(path, moving);
      return [path, `moving-${s}-${p}.png`, 'image'];
    }),
  );
  await run(`3 studios of six animated 1024x1024 PNG pictures of 60 frames (${(moving.length / 1000).toFixed(0)} KB each)`, dir, studios, { again: true });
}
if (bad) process.exit(1);
