// Pictures and sounds made on the spot for the tests and benchmarks that show them.
import { createDeflate, deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type), data]);
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc(body));
  return Buffer.concat([len, body, sum]);
}

// An 8-bit header of colour type 2 (RGB) or 6 (RGBA).
function header(w, h, colour = 2) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = colour;
  return chunk('IHDR', ihdr);
}

/** A w × h PNG of one grey. */
export function png(w, h, shade = 0x80) {
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(w * 3, shade)]);
  const raw = Buffer.concat(Array.from({ length: h }, () => row));
  return Buffer.concat([SIGNATURE, header(w, h), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

/** A w × h PNG of one grey, compressed row by row: a picture of gigabytes of pixels in a small file. */
export async function largePng(w, h, shade = 0) {
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(w * 3, shade)]);
  const deflate = createDeflate({ level: 9 });
  const parts = [];
  deflate.on('data', (d) => parts.push(d));
  const ended = new Promise((resolve, reject) => deflate.on('end', resolve).on('error', reject));
  for (let y = 0; y < h; y++) if (!deflate.write(row)) await new Promise((resolve) => deflate.once('drain', resolve));
  deflate.end();
  await ended;
  return Buffer.concat([SIGNATURE, header(w, h), chunk('IDAT', Buffer.concat(parts)), chunk('IEND', Buffer.alloc(0))]);
}

/**
 * An animated w × h PNG of `frames` frames, 1/30 s each, played forever: each frame one colour
 * with a band across it at a height of its own, so no two frames are alike.
 */
export function animatedPng(w, h, frames) {
  const u32 = (...v) => {
    const b = Buffer.alloc(4 * v.length);
    v.forEach((x, i) => b.writeUInt32BE(x, 4 * i));
    return b;
  };
  const out = [SIGNATURE, header(w, h, 6), chunk('acTL', u32(frames, 0))];
  let seq = 0;
  for (let f = 0; f < frames; f++) {
    // Sequence, size, offset, delay 1/30 s, no disposal, source blending.
    const fctl = Buffer.concat([u32(seq++, w, h, 0, 0), Buffer.from([0, 1, 0, 30, 0, 0])]);
    out.push(chunk('fcTL', fctl));
    const colour = Buffer.from([(f * 37) & 255, (f * 91) & 255, (f * 53) & 255, 255]);
    const rows = [];
    for (let y = 0; y < h; y++) {
      const band = Math.abs(y - Math.floor((f * h) / frames)) < 8;
      rows.push(Buffer.from([0]), Buffer.alloc(w * 4, band ? Buffer.from([255, 255, 255, 255]) : colour));
    }
    const data = deflateSync(Buffer.concat(rows));
    out.push(f === 0 ? chunk('IDAT', data) : chunk('fdAT', Buffer.concat([u32(seq++), data])));
  }
  out.push(chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(out);
}

/** The 44-byte head of a 16-bit PCM WAV file holding `dataBytes` of samples. */
export function wavHead(rate, channels, dataBytes) {
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + dataBytes, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(channels, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * channels * 2, 28);
  head.writeUInt16LE(channels * 2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(dataBytes, 40);
  return head;
}
