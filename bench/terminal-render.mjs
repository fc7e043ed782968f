// Terminal rendering benchmark. The anchor is the same terminal widget (same package, options,
// add-ons, renderer and size) in a plain page of the same WebKit, in a bare GTK window. Measured
// in turn, the order rotating each round, in one run:
//   plain page:   text written straight into the widget of the plain page;
//   app, direct:  the same text written straight into the widget of a terminal cell of the real
//                 window (what the application's page costs around the widget);
//   app, output:  a shell in a real session `cat`s a file of the same lines: back end, output
//                 events and the terminal view, first event to the last byte parsed.
// The text is what agents print: numbered lines in colour, prose with accents and dashes, wide
// characters and emoji. Prints each rate and its ratio to the plain page (the median of the
// rounds' ratios, with their spread). Checks that every run really was parsed (the last line
// the widget holds) and that the cat arrived whole and in order (a hash of everything the view
// parsed). Fails on nothing but lost or reordered output.
// Usage (inside Xvfb with a 3840×1080 screen): node bench/terminal-render.mjs [megabytes per run] [rounds]
import { openSync, readFileSync, writeSync, closeSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from '../tests/e2e/app.mjs';
import { launchBare } from './bare.mjs';
import { launchShells } from './grid.mjs';
import { median } from './procs.mjs';

const MB = Number(process.argv[2] ?? 16);
const ROUNDS = Number(process.argv[3] ?? 7);
const START = 'QVBENCH-START-7f3a';
const END = 'QVBENCH-END-7f3a';
// Line k of the text (without its line end), the same in this process and in the pages.
const LINE_SOURCE = `(k) => {
  const n = String(k).padStart(9, '0');
  switch (k % 4) {
    case 0: return n + ' \\x1b[32mINFO\\x1b[0m request \\x1b[1mdone\\x1b[0m in ' + (k % 997) + ' ms \\u2014 ok';
    case 1: return n + ' Ich \\u00fcberpr\\u00fcfe die \\u00c4nderungen, le r\\u00e9sum\\u00e9 est pr\\u00eat: na\\u00efve caf\\u00e9';
    case 2: return n + ' \\u5909\\u66f4\\u3092\\u78ba\\u8a8d\\u3057\\u3066\\u3044\\u307e\\u3059 \\u4fee\\u6539\\u5df2\\u5b8c\\u6210 \\ud83d\\ude80 \\u2705 \\u6f22\\u5b57';
    default: return n + ' \\x1b[38;5;' + (k % 256) + 'mcolour ' + (k % 256) + '\\x1b[0m the quick brown fox jumps over the lazy dog';
  }
}`;
const lineOf = eval(LINE_SOURCE);
// What the widget shows of a line: its text without the colour sequences.
const VISIBLE_SOURCE = `(s) => s.replace(/\\x1b\\[[0-9;]*m/g, '')`;

// FNV-1a over UTF-16 code units; the page computes the same over what it received.
function fnv(h, s) {
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 16777619) >>> 0;
  return h;
}

// The lines between two marker lines. The terminal turns every line feed into carriage return
// and line feed, so the expected stream is hashed that way.
function writeFixture(path) {
  const fd = openSync(path, 'w');
  const target = MB * 1024 * 1024;
  let bytes = 0;
  let chars = 0;
  let hash = 2166136261;
  let n = 0;
  let chunk = `${START}\n`;
  let expected = '';
  while (bytes < target) {
    const line = lineOf(n++);
    chunk += `${line}\n`;
    expected += `${line}\r\n`;
    bytes += Buffer.byteLength(line) + 1;
    chars += line.length + 2;
    if (chunk.length > 1 << 20) {
      writeSync(fd, chunk);
      hash = fnv(hash, expected);
      chunk = '';
      expected = '';
    }
  }
  writeSync(fd, `${chunk}${END}\n`);
  hash = fnv(hash, expected);
  closeSync(fd);
  return { lines: n, bytes, chars, hash };
}

// Runs in either page: writes the first `lines` lines straight into a widget, in 64 KiB
// pieces with four in flight (the widget's own flow control), and answers the time from the
// first write to the last piece parsed, and whether the widget's last line is the last line
// written.
const WRITER = `
  window.__qvWrite = (term, lines, done) => {
    const line = ${LINE_SOURCE};
    const visible = ${VISIBLE_SOURCE};
    let n = 0, inflight = 0;
    const t0 = performance.now();
    const finish = () => {
      const ms = performance.now() - t0;
      const b = term.buffer.active;
      const last = b.getLine(b.baseY + b.cursorY - 1)?.translateToString(true) ?? '';
      done({ ms, intact: last === visible(line(lines - 1)) });
    };
    const pump = () => {
      while (inflight < 4 && n < lines) {
        let chunk = '';
        while (chunk.length < 65536 && n < lines) chunk += line(n++) + '\\r\\n';
        inflight++;
        term.write(chunk, () => {
          inflight--;
          if (n >= lines && inflight === 0) finish();
          else pump();
        });
      }
    };
    pump();
  };`;

// Runs in the app's page: hashes what the terminal view parsed between the two markers.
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
        s.phase = 1; t = t.slice(i + START.length + 2);
      }
      if (s.phase !== 1) return;
      const j = t.indexOf(END);
      if (j >= 0) { s.hash = fnv(s.hash, t.slice(0, j)); s.chars += j; s.phase = 2; s.last = now; s.carry = ''; return; }
      const keep = Math.min(t.length, END.length - 1);
      const body = t.slice(0, t.length - keep);
      s.hash = fnv(s.hash, body); s.chars += body.length; s.carry = t.slice(t.length - keep); s.last = now;
    };
    return s;
  };`;

const runWriter = (driver, termExpr, lines) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]; window.__qvWrite(${termExpr}, arguments[0], done);`,
    lines,
  );

const app = await launch();
let bare = null;
try {
  // Beside the application's window (run on a screen wide enough for both), so that neither
  // covers the other and both draw in full.
  bare = await launchBare('terminal.html', [1920, 0]);
  for (const d of [app.driver, bare.driver]) await d.manage().setTimeouts({ script: Math.max(300000, MB * 20000) });
  const file = join(app.home, 'bench.txt');
  const fixture = writeFixture(file);

  const [id] = await launchShells(app.driver, app.home, 1);
  await app.driver.executeScript(WRITER + PROBE);
  await app.driver.executeScript(
    `const id = arguments[0];
     const first = { t: 0 };
     window.__qvBench = { first, parsed: null };
     // Where the widget sits idle during a cat: from its last parse until output arrives
     // (waiting for the session), and from then until it is written (waiting for a frame).
     const idle = (window.__qvIdle = { on: false, inflight: 0, since: 0, arrived: 0, supply: 0, frame: 0 });
     window.__QUORVALE_INTERNALS__.listen('pty-output', (e) => {
       if (e.payload.sessionId !== id) return;
       const now = performance.now();
       if (!first.t) {
         first.t = now;
         Object.assign(idle, { on: true, since: now, arrived: now, supply: 0, frame: 0 });
       } else if (idle.on && idle.inflight === 0 && !idle.arrived) idle.arrived = now;
     });
     const view = window.__quorvaleTerminalTest.view(id);
     const write = view.term.write.bind(view.term);
     view.term.write = (data, done) => {
       const now = performance.now();
       if (idle.on && idle.inflight === 0) {
         const arrived = idle.arrived || now;
         idle.supply += arrived - idle.since;
         idle.frame += now - arrived;
       }
       idle.inflight++;
       write(data, () => {
         if (--idle.inflight === 0) Object.assign(idle, { since: performance.now(), arrived: 0 });
         done?.();
       });
     };
     view.onParsed = (d) => window.__qvBench.parsed?.feed(d);`,
    id,
  );

  // The plain page's widget gets the app widget's options and size.
  const look = await app.driver.executeScript(
    `const v = window.__quorvaleTerminalTest.view(arguments[0]);
     const o = v.term.options;
     const options = {};
     for (const k of ['cursorBlink', 'cursorStyle', 'fontSize', 'fontFamily', 'lineHeight', 'theme', 'allowTransparency',
                      'scrollback', 'convertEol', 'fastScrollSensitivity', 'smoothScrollDuration', 'logLevel'])
       options[k] = o[k];
     const box = v.term.element.parentElement;
     return { options, width: box.clientWidth, height: box.clientHeight, rows: v.term.rows, cols: v.term.cols };`,
    id,
  );
  await bare.driver.executeScript(WRITER);
  const plainSize = await bare.driver.executeScript(
    'return window.__qvOpenTerminal(arguments[0], arguments[1], arguments[2])',
    look.options,
    look.width,
    look.height,
  );
  if (plainSize[0] !== look.rows || plainSize[1] !== look.cols)
    await bare.driver.executeScript('window.__qvTerm.resize(arguments[0], arguments[1])', look.cols, look.rows);

  const idleShares = { supply: [], frame: [] };
  const modes = {
    plain: () => runWriter(bare.driver, 'window.__qvTerm', fixture.lines),
    direct: () => runWriter(app.driver, `window.__quorvaleTerminalTest.view(${JSON.stringify(id)}).term`, fixture.lines),
    output: async () => {
      await app.driver.executeScript(
        'window.__qvBench.first.t = 0; window.__qvBench.parsed = window.__qvBenchProbe(arguments[0], arguments[1]);',
        START,
        END,
      );
      await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__QUORVALE_INTERNALS__.invoke('write_pty', { sessionId: arguments[0], data: arguments[1] }).then(done, done);`,
        id,
        `cat ${file}\r`,
      );
      await app.driver.wait(
        () => app.driver.executeScript('return window.__qvBench.parsed.phase === 2'),
        Math.max(300000, MB * 20000),
      );
      const r = await app.driver.executeScript(
        `const { first, parsed } = window.__qvBench; const idle = window.__qvIdle; idle.on = false;
         return { ms: parsed.last - first.t, chars: parsed.chars, hash: parsed.hash, supply: idle.supply, frame: idle.frame };`,
      );
      idleShares.supply.push(r.supply / r.ms);
      idleShares.frame.push(r.frame / r.ms);
      return { ms: r.ms, intact: r.chars === fixture.chars && r.hash === fixture.hash };
    },
  };
  const names = Object.keys(modes);
  const rates = Object.fromEntries(names.map((n) => [n, []]));
  let ok = true;
  for (let round = 0; round < ROUNDS; round++) {
    for (let k = 0; k < names.length; k++) {
      const name = names[(round + k) % names.length];
      const r = await modes[name]();
      if (!r.intact) {
        ok = false;
        console.log(`  ${name}, round ${round + 1}: MISMATCH, the output did not arrive whole and in order`);
      }
      rates[name].push(fixture.bytes / (1024 * 1024) / (r.ms / 1000));
    }
  }
  const row = (label, name) => {
    const ratios = rates[name].map((x, i) => x / rates.plain[i]);
    const share = name === 'plain' ? '' : `   ${median(ratios).toFixed(2)} of the plain page (${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})`;
    console.log(`  ${label.padEnd(46)} ${median(rates[name]).toFixed(1).padStart(6)} MiB/s${share}`);
  };
  console.log(
    `terminal rendering, ${MB} MiB of mixed text per run (colours, UTF-8, wide characters), ${ROUNDS} rounds in turn, ` +
      `medians (${look.cols}×${look.rows} cells; load averages ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}):`,
  );
  row('plain page, written into the widget (anchor)', 'plain');
  row('app window, written into its widget', 'direct');
  row('app window, a cat through the session', 'output');
  console.log(
    `    widget idle during the cat: ${(median(idleShares.supply) * 100).toFixed(0)} % of the time waiting for output, ` +
      `${(median(idleShares.frame) * 100).toFixed(0)} % waiting for a frame`,
  );
  console.log(ok ? '  every run parsed whole; the cat arrived whole and in order' : '  MISMATCH in some run');
  if (!ok) process.exitCode = 1;
} finally {
  await bare?.stop();
  await app.stop();
}
