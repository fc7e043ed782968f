// Terminal rendering benchmark: a shell in a real session `cat`s a 100 MB file into a terminal
// cell of the real page. Prints, from the same run, the rate at which the back end took the
// output from the program (the time `cat` needed, measured by the shell), the rate at which
// the page received the output events, and the rate at which the terminal widget parsed them;
// and checks that both page-side streams hold exactly the file's bytes, in order. Fails on
// nothing but lost or reordered output.
// Usage (inside Xvfb): node bench/terminal-render.mjs [megabytes]
import { openSync, writeSync, closeSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from '../tests/e2e/app.mjs';
import { openTerminal, waitForText } from '../tests/e2e/terminal.mjs';

const MB = Number(process.argv[2] ?? 100);
const START = 'QVBENCH-START-7f3a';
const END = 'QVBENCH-END-7f3a';

// FNV-1a over UTF-16 code units; the page computes the same over what it received.
function fnv(h, s) {
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 16777619) >>> 0;
  return h;
}

// Numbered lines of printable text between two marker lines. The terminal turns every line
// feed into carriage return and line feed, so the expected stream is hashed that way.
function writeFixture(path) {
  const fd = openSync(path, 'w');
  const target = MB * 1024 * 1024;
  let bytes = 0;
  let hash = 2166136261;
  let n = 0;
  const put = (line) => {
    writeSync(fd, `${line}\n`);
    bytes += line.length + 1;
  };
  put(START);
  let chunk = '';
  let expected = '';
  while (bytes < target) {
    const line = `${String(n++).padStart(9, '0')} the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ`;
    chunk += `${line}\n`;
    expected += `${line}\r\n`;
    bytes += line.length + 1;
    if (chunk.length > 1 << 20) {
      writeSync(fd, chunk);
      hash = fnv(hash, expected);
      chunk = '';
      expected = '';
    }
  }
  writeSync(fd, chunk);
  hash = fnv(hash, expected);
  put(END);
  closeSync(fd);
  return { bytes, hash, lines: n };
}

// Runs in the page: watches one stream (the output events, or the widget's parse callback)
// and hashes what lies between the two markers.
const PROBE = `
  window.__qvBenchProbe = (START, END) => {
    const s = { phase: 0, carry: '', hash: 2166136261, chars: 0, first: 0, last: 0 };
    const fnv = (h, t) => { for (let i = 0; i < t.length; i++) h = Math.imul(h ^ t.charCodeAt(i), 16777619) >>> 0; return h; };
    s.feed = (data) => {
      const now = performance.now();
      let t = s.carry + data;
      if (s.phase === 0) {
        const i = t.indexOf(START + '\\r\\n');
        if (i < 0) { s.carry = t.slice(-START.length - 2); return; }
        s.phase = 1; s.first = now; t = t.slice(i + START.length + 2);
      }
      if (s.phase !== 1) return;
      const j = t.indexOf(END);
      if (j >= 0) { s.hash = fnv(s.hash, t.slice(0, j)); s.chars += j; s.phase = 2; s.last = now; s.carry = ''; return; }
      const keep = Math.min(t.length, END.length - 1);
      const body = t.slice(0, t.length - keep);
      s.hash = fnv(s.hash, body); s.chars += body.length; s.carry = t.slice(t.length - keep); s.last = now;
    };
    return s;
  };
`;

const { driver, home, stop } = await launch();
try {
  const file = join(home, 'bench.txt');
  const fixture = writeFixture(file);
  const expectedChars = fixture.bytes - START.length - END.length - 2 + fixture.lines; // CR added per line

  const id = await openTerminal(driver, { cwd: home, width: 1200, height: 700 });
  await waitForText(driver, id, (t) => /[$#] *$/m.test(t), 15000, 'the prompt');
  await driver.executeScript(PROBE);
  await driver.executeScript(
    `const id = arguments[0];
     const events = window.__qvBenchProbe(arguments[1], arguments[2]);
     const parsed = window.__qvBenchProbe(arguments[1], arguments[2]);
     window.__qvBench = { events, parsed };
     window.__QUORVALE_INTERNALS__.listen('pty-output', (e) => { if (e.payload.sessionId === id) events.feed(e.payload.data); });
     window.__quorvaleTerminalTest.view(id).onParsed = (d) => parsed.feed(d);`,
    id,
    START,
    END,
  );
  const t0 = Date.now();
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__QUORVALE_INTERNALS__.invoke('write_pty', { sessionId: arguments[0], data: arguments[1] }).then(done, done);`,
    id,
    `s=$(date +%s%N); cat ${file}; e=$(date +%s%N); echo $((e - s)) > ${file}.ns\r`,
  );
  await driver.wait(
    () => driver.executeScript('return window.__qvBench.parsed.phase === 2 && window.__qvBench.events.phase === 2'),
    Math.max(120000, MB * 3000),
  );
  const r = await driver.executeScript(
    `const { events, parsed } = window.__qvBench;
     return { events: { hash: events.hash, chars: events.chars, ms: events.last - events.first },
              parsed: { hash: parsed.hash, chars: parsed.chars, ms: parsed.last - events.first } };`,
  );
  const mbps = (chars, ms) => (chars / (1024 * 1024) / (ms / 1000)).toFixed(1);
  await driver.wait(async () => {
    try {
      return readFileSync(`${file}.ns`, 'utf8').trim() !== '';
    } catch {
      return false;
    }
  }, 30000);
  const catMs = Number(readFileSync(`${file}.ns`, 'utf8')) / 1e6;
  console.log(`terminal rendering of a ${MB} MB cat (${((Date.now() - t0) / 1000).toFixed(1)} s end to end):`);
  const row = (label, chars, ms) => console.log(`  ${label.padEnd(58)} ${mbps(chars, ms).padStart(6)} MB/s (${ms.toFixed(0)} ms)`);
  row("back end: the program's output read and emitted", fixture.bytes, catMs);
  row('page: output events received', r.events.chars, r.events.ms);
  row('terminal view: rendered (first event to last byte parsed)', r.parsed.chars, r.parsed.ms);
  let ok = true;
  for (const [name, s] of Object.entries({ events: r.events, parsed: r.parsed })) {
    const intact = s.chars === expectedChars && s.hash === fixture.hash;
    ok &&= intact;
    console.log(`  ${name}: ${intact ? 'every byte, in order' : `MISMATCH: ${s.chars} of ${expectedChars} characters, hash ${s.hash} != ${fixture.hash}`}`);
  }
  if (!ok) process.exitCode = 1;
} finally {
  await stop();
}
