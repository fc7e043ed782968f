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

/**
 * A w × h baseline JPEG of one grey, in one component: every block but the first holds no
 * difference, so even a picture of gigapixels is a few megabytes (half a byte a block).
 */
export function jpeg(w, h, shade = 0x80) {
  const seg = (marker, body) => {
    const head = Buffer.alloc(4);
    head.writeUInt16BE(marker);
    head.writeUInt16BE(body.length + 2, 2);
    return Buffer.concat([head, body]);
  };
  const u16 = (v) => [v >> 8, v & 255];
  // The first block's DC difference with every quantiser 1: eight times the level-shifted grey.
  const dc = 8 * (shade - 128);
  const cat = dc === 0 ? 0 : Math.floor(Math.log2(Math.abs(dc))) + 1;
  const counts = (n) => [0, n, ...Array(14).fill(0)]; // n codes of 2 bits
  const blocks = Math.ceil(w / 8) * Math.ceil(h / 8);
  // DC codes: 00 for no difference, 01 for the first block's; AC: 00 for the end of the block.
  const firstBits = [0, 1];
  const magnitude = dc < 0 ? dc + (1 << cat) - 1 : dc;
  for (let i = cat - 1; i >= 0; i--) firstBits.push((magnitude >> i) & 1);
  firstBits.push(0, 0);
  const totalBits = (dc === 0 ? 4 : firstBits.length) + (blocks - 1) * 4;
  const scan = Buffer.alloc(Math.ceil(totalBits / 8));
  if (dc !== 0) firstBits.forEach((b, i) => b && (scan[i >> 3] |= 0x80 >> (i & 7)));
  for (let i = totalBits; i < scan.length * 8; i++) scan[i >> 3] |= 0x80 >> (i & 7); // padded with ones
  // A 0xFF in the scan is followed by a 0x00.
  const parts = [];
  let from = 0;
  for (let at = scan.indexOf(0xff); at !== -1; at = scan.indexOf(0xff, at + 1)) {
    parts.push(scan.subarray(from, at + 1), Buffer.from([0]));
    from = at + 1;
  }
  parts.push(scan.subarray(from));
  return Buffer.concat([
    Buffer.from([0xff, 0xd8]),
    seg(0xffdb, Buffer.from([0, ...Array(64).fill(1)])),
    seg(0xffc0, Buffer.from([8, ...u16(h), ...u16(w), 1, 1, 0x11, 0])),
    seg(0xffc4, Buffer.from([0x00, ...counts(2), 0, Math.max(cat, 1)])),
    seg(0xffc4, Buffer.from([0x10, ...counts(1), 0])),
    seg(0xffda, Buffer.from([1, 1, 0x00, 0, 63, 0])),
    ...parts,
    Buffer.from([0xff, 0xd9]),
  ]);
}

/**
 * An animated w × h GIF of `frames` frames, 1/10 s each, played forever, each frame black or white
 * in turn. Its data holds each pixel as a code of its own, a clear code before every two.
 */
export function animatedGif(w, h, frames) {
  const le16 = (v) => [v & 255, v >> 8];
  const out = [Buffer.from('GIF89a'), Buffer.from([...le16(w), ...le16(h), 0x80, 0, 0, 0, 0, 0, 255, 255, 255])];
  out.push(Buffer.from('\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00', 'latin1'));
  for (let f = 0; f < frames; f++) {
    out.push(Buffer.from([0x21, 0xf9, 4, 0, 10, 0, 0, 0, 0x2c, 0, 0, 0, 0, ...le16(w), ...le16(h), 0, 2]));
    const data = [];
    let acc = 0;
    let bits = 0;
    const put = (code) => {
      acc |= code << bits;
      bits += 3;
      for (; bits >= 8; bits -= 8, acc >>= 8) data.push(acc & 255);
    };
    for (let i = 0; i < w * h; i++) {
      if (i % 2 === 0) put(4);
      put(f % 2);
    }
    put(5);
    if (bits > 0) data.push(acc & 255);
    for (let at = 0; at < data.length; at += 255) {
      const block = data.slice(at, at + 255);
      out.push(Buffer.from([block.length, ...block]));
    }
    out.push(Buffer.from([0]));
  }
  out.push(Buffer.from([0x3b]));
  return Buffer.concat(out);
}

/**
 * An animated 64 × 32 WebP of three lossless frames, 1/10 s each, played forever: red, green,
 * then blue (written by libwebp's animation encoder).
 */
export const animatedWebp = Buffer.from(
  'UklGRsYAAABXRUJQVlA4WAoAAAACAAAAPwAAHwAAQU5JTQYAAAD/////AABBTk1GLgAAAAAAAAAAAD8AAB8AAGQAAAJWUDhMFQAAAC8/wAcABxD9j/4HgITw/7wa0f/UBwBBTk1GLgAAAAAAAAAAAD8AAB8AAGQAAABWUDhMFQAAAC8/wAcAB9D/iP4HgITw/7wa0f/UBwBBTk1GLgAAAAAAAAAAAD8AAB8AAGQAAABWUDhMFQAAAC8/wAcABxDR//4HgITw/7wa0f/UBwA=',
  'base64',
);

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
