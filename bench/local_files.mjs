// Local files in the application's page: how long a 40 MB picture takes to show and a 60 MB
// sound to be read and decoded, how long a 5 MB file asked for during a large transfer takes,
// and the bridge's slowest answer while a 1.5 GB file streams through the page.
import { closeSync, mkdtempSync, openSync, rmSync, writeSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from '../tests/e2e/app.mjs';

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
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(2, 22);
  head.writeUInt32LE(44100, 24);
  head.writeUInt32LE(44100 * 4, 28);
  head.writeUInt16LE(4, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  const fd = openSync(path, 'w');
  writeSync(fd, head);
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

const { driver, stop } = await launch();
let failed = false;
try {
  await driver.manage().setTimeouts({ script: 900000 });
  const r = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [picture, sound, small, large] = arguments;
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
       // A picture: from the address set until it is decoded and can be drawn.
       await settle();
       let t0 = performance.now();
       const img = new Image();
       img.src = url(picture);
       await img.decode();
       out.pictureMs = performance.now() - t0;
       // A sound: read and decoded, as the waveform views do.
       await settle();
       t0 = performance.now();
       const ctx = new AudioContext();
       const bytes = await (await fetch(url(sound))).arrayBuffer();
       await ctx.decodeAudioData(bytes);
       out.soundMs = performance.now() - t0;
       await ctx.close();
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
       t0 = performance.now();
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
    picture,
    sound,
    small,
    large,
  );
  if (typeof r !== 'object') throw new Error(String(r));
  const f = (n) => n.toFixed(0);
  console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.log(`picture of ${(pictureBytes / 1e6).toFixed(1)} MB decoded: ${f(r.pictureMs)} ms`);
  console.log(`sound of 60 MB read and decoded: ${f(r.soundMs)} ms`);
  console.log(`5 MB asked for during the large transfer: ${f(r.smallMs)} ms`);
  console.log(`${(largeBytes / 2 ** 20).toFixed(0)} MiB streamed through the page: ${(r.largeMs / 1000).toFixed(1)} s; ` +
    `bridge slowest ${r.bridgeSlowestMs.toFixed(1)} ms over ${r.bridgeAnswers} answers ` +
    `(${r.bridgeIdleMs.toFixed(1)} ms with nothing on its way)`);
  if (r.largeReceived !== largeBytes || r.smallBytes !== 5e6) {
    console.error('a file did not arrive whole');
    failed = true;
  }
} finally {
  await stop();
  rmSync(dir, { recursive: true, force: true });
}
if (failed) process.exit(1);
