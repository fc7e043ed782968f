// Local files in the application's page: how long a 40 MB picture takes to show and a 60 MB
// sound to be read and decoded, side by side with the same files loaded by a plain page in the
// bare window (its own process, the two taking turns, each round on fresh addresses so that no
// engine cache answers); how long a 5 MB file asked for during a large transfer takes, and the
// bridge's slowest answer while a 1.5 GB file streams through the page.
// Usage (inside Xvfb): node bench/local_files.mjs [rounds]
import { closeSync, linkSync, mkdtempSync, openSync, rmSync, writeSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch } from '../tests/e2e/app.mjs';
import { wavHead } from '../tests/e2e/mediafiles.mjs';
import { launchBare } from './bare.mjs';
import { median } from './procs.mjs';

const rounds = Number(process.argv[2] ?? 5);

const dir = mkdtempSync(join(tmpdir(), 'quorvale-bench-files-'));

// An uncompressed 24-bit picture of about 40 MB, in stripes so that it is not one colour.
function writeBmp(path, w, h) {
  const row = Math.ceil((w * 3) / 4) * 4;
  const size = 54 + row * h;
  const head = Buffer.alloc(54);
  head.write('BM', 0);
  head.writeUInt32LE(size, 2);
  head.writeUInt32LE(54, 10);
  head.writeUInt32LE(40, 14);
  head.writeInt32LE(w, 18);
  head.writeInt32LE(h, 22);
  head.writeUInt16LE(1, 26);
  head.writeUInt16LE(24, 28);
  head.writeUInt32LE(row * h, 34);
  const fd = openSync(path, 'w');
  writeSync(fd, head);
  const line = Buffer.alloc(row);
  for (let y = 0; y < h; y++) {
    line.fill(y % 256);
    writeSync(fd, line);
  }
  closeSync(fd);
  return size;
}

// 16-bit stereo at 44.1 kHz, a tone, about 60 MB.
function writeWav(path, bytes) {
  const frames = Math.floor(bytes / 4);
  const data = Buffer.alloc(frames * 4);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(Math.sin(i / 20) * 12000);
    data.writeInt16LE(v, i * 4);
    data.writeInt16LE(v, i * 4 + 2);
  }
  const fd = openSync(path, 'w');
  writeSync(fd, wavHead(44100, 2, data.length));
  writeSync(fd, data);
  closeSync(fd);
}

const picture = join(dir, 'picture.bmp');
const sound = join(dir, 'sound.wav');
const small = join(dir, 'small.bin');
const large = join(dir, 'large.bin');
const pictureBytes = writeBmp(picture, 3650, 3650);
writeWav(sound, 60e6);
execFileSync('truncate', ['-s', String(5e6), small]);
const largeBytes = Number(process.env.BENCH_LARGE_MIB ?? 1500) * 1024 * 1024;
execFileSync('truncate', ['-s', String(largeBytes), large]);

// Reads the picture until it can be drawn, then the sound until it is decoded, as the media
// views do; the same script in both windows, handed the two addresses.
const MEDIA = `const done = arguments[arguments.length - 1];
  const [picture, sound] = arguments;
  (async () => {
    await new Promise((ok) => setTimeout(ok, 500));
    let t0 = performance.now();
    const img = new Image();
    img.src = picture;
    await img.decode();
    const pictureMs = performance.now() - t0;
    await new Promise((ok) => setTimeout(ok, 500));
    t0 = performance.now();
    const bytes = await new Promise((ok, fail) => {
      const x = new XMLHttpRequest();
      x.open('GET', sound);
      x.responseType = 'arraybuffer';
      x.onload = () => ok(x.response);
      x.onerror = () => fail(new Error('the sound did not load'));
      x.send();
    });
    const ctx = new AudioContext();
    const decoded = await ctx.decodeAudioData(bytes);
    const soundMs = performance.now() - t0;
    await ctx.close();
    return { pictureMs, soundMs, pictureWidth: img.naturalWidth, soundSeconds: decoded.duration };
  })().then(done, (e) => done(String(e)));`;

const app = await launch();
let bare = await launchBare('plain.html');
const { driver, stop } = app;
let failed = false;
try {
  await driver.manage().setTimeouts({ script: 900000 });
  await bare.driver.manage().setTimeouts({ script: 900000 });
  const addresses = {
    app: (p) => driver.executeScript('return window.__QUORVALE_INTERNALS__.convertFileSrc(arguments[0])', p),
    bare: async (p) => pathToFileURL(p).href,
  };
  const figures = { app: { pictureMs: [], soundMs: [] }, bare: { pictureMs: [], soundMs: [] } };
  for (let i = 0; i < rounds; i++) {
    for (const which of i % 2 ? ['bare', 'app'] : ['app', 'bare']) {
      const p = join(dir, `picture-${which}-${i}.bmp`);
      const a = join(dir, `sound-${which}-${i}.wav`);
      linkSync(picture, p);
      linkSync(sound, a);
      const w = which === 'app' ? driver : bare.driver;
      const r = await w.executeAsyncScript(MEDIA, await addresses[which](p), await addresses[which](a));
      if (typeof r !== 'object') throw new Error(`${which}: ${r}`);
      if (r.pictureWidth !== 3650 || !(r.soundSeconds > 300)) throw new Error(`${which}: a file was not read whole`);
      figures[which].pictureMs.push(r.pictureMs);
      figures[which].soundMs.push(r.soundMs);
    }
  }
  // Stopped before the large transfer, so that only the application runs then.
  await bare.stop();
  bare = null;
  const side = (key) => {
    const ratios = figures.app[key].map((x, k) => x / figures.bare[key][k]);
    return `${median(figures.app[key]).toFixed(0)} ms, bare window ${median(figures.bare[key]).toFixed(0)} ms, ` +
      `${median(ratios).toFixed(2)} of the bare window (${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})`;
  };
  const r = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [small, large] = arguments;
     const bridge = window.__QUORVALE_INTERNALS__;
     const url = (p) => bridge.convertFileSrc(p);
     const settle = () => new Promise((ok) => setTimeout(ok, 500));
     (async () => {
       const out = {};
       // The bridge's slowest answer over 3 s with nothing on its way: what this machine gives anyway.
       out.bridgeIdleMs = 0;
       for (const end = performance.now() + 3000; performance.now() < end; ) {
         const c0 = performance.now();
         await bridge.invoke('get_app_version');
         out.bridgeIdleMs = Math.max(out.bridgeIdleMs, performance.now() - c0);
         await new Promise((ok) => setTimeout(ok, 20));
       }
       // The 1.5 GB file read as a stream, the bridge called every 20 ms all along, and the
       // small file asked for once 200 MB have come.
       await settle();
       const state = { finished: false, slowest: 0, answers: 0 };
       const calls = (async () => {
         while (!state.finished) {
           const c0 = performance.now();
           await bridge.invoke('get_app_version');
           state.slowest = Math.max(state.slowest, performance.now() - c0);
           state.answers++;
           await new Promise((ok) => setTimeout(ok, 20));
         }
       })();
       const t0 = performance.now();
       const reader = (await fetch(url(large))).body.getReader();
       let received = 0, smallAsked = false, smallDone = null;
       for (;;) {
         const { value, done: end } = await reader.read();
         if (end) break;
         received += value.length;
         if (!smallAsked && received > 200e6) {
           smallAsked = true;
           const s0 = performance.now();
           smallDone = fetch(url(small)).then((r) => r.arrayBuffer()).then((b) => [b.byteLength, performance.now() - s0]);
         }
       }
       out.largeMs = performance.now() - t0;
       out.largeReceived = received;
       state.finished = true;
       await calls;
       [out.smallBytes, out.smallMs] = await smallDone;
       out.bridgeSlowestMs = state.slowest;
       out.bridgeAnswers = state.answers;
       return out;
     })().then(done, (e) => done(String(e)));`,
    small,
    large,
  );
  if (typeof r !== 'object') throw new Error(String(r));
  const f = (n) => n.toFixed(0);
  console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.log(`picture of ${(pictureBytes / 1e6).toFixed(1)} MB decoded (median of ${rounds}): ${side('pictureMs')}`);
  console.log(`sound of 60 MB read and decoded (median of ${rounds}): ${side('soundMs')}`);
  console.log(`5 MB asked for during the large transfer: ${f(r.smallMs)} ms`);
  console.log(`${(largeBytes / 2 ** 20).toFixed(0)} MiB streamed through the page: ${(r.largeMs / 1000).toFixed(1)} s; ` +
    `bridge slowest ${r.bridgeSlowestMs.toFixed(1)} ms over ${r.bridgeAnswers} answers ` +
    `(${r.bridgeIdleMs.toFixed(1)} ms with nothing on its way)`);
  if (r.largeReceived !== largeBytes || r.smallBytes !== 5e6) {
    console.error('a file did not arrive whole');
    failed = true;
  }
} finally {
  await bare?.stop();
  await stop();
  rmSync(dir, { recursive: true, force: true });
}
if (failed) process.exit(1);
