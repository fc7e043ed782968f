// Hostile addresses: a page in a browser view that changes its fragment 800 times in 20 s, or
// pushes 100 history entries in 10 s, or changes the fragments of its 10 or 30 fresh empty frames
// (where no script of ours runs) 800 times in 20 s, with addresses of a given length (a table of lengths,
// under and over the longest address a page may use, 64 KiB). For each case: how much the
// application's own process grew while the page ran and what it still held 10 s after the page
// was left (the view sent elsewhere) and 10 s after its view was closed; the peak of the page's
// own web process; and bridge round trips meanwhile. The anchor is the same page with short
// addresses (100 characters), run in turns with the long ones in the same application. Prints the
// machine's load averages, which move every figure. Checks that each page really made its
// changes (or, over the limit, was refused or stopped). Fails on nothing but that check.
// Usage (inside Xvfb): node bench/hostile_addresses.mjs [rounds] [kind...] (the kinds to run; all by default)
import { readFileSync, readdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { appPid, launch, invoke, waitFor } from '../tests/e2e/app.mjs';
import { pageServer } from '../tests/e2e/browserpages.mjs';
import { median, quantile, rssMiB } from './procs.mjs';

const rounds = Number(process.argv[2] ?? 1);
const kinds = process.argv.slice(3);
const LIMIT = Number(process.env.QUORVALE_ADDRESS_LIMIT ?? 64 * 1024);

const LONG = 4096; // addresses over this many characters: at most 1 MiB of them in 10 s
// kind, address length in characters, changes, milliseconds between changes
const CASES = [
  ['fragment', 100, 800, 25],
  ['fragment', 4000, 800, 25],
  ['fragment', 32_000, 800, 25],
  ['fragment', LIMIT - 1000, 800, 25],
  ['fragment', 100_000, 800, 25],
  ['fragment', 250_000, 800, 25],
  ['push', 100, 100, 100],
  ['push', LIMIT - 1000, 100, 100],
  ['push', 250_000, 100, 100],
  ['frames10', 100, 800, 25],
  ['frames10', 60_000, 800, 25],
  ['frames30', 60_000, 800, 25],
];

// The page: `n` changes of its own address (or of its frames' in turn) to `len` characters, then
// a report of how many the engine took (the address really is that long) and how many were refused.
const HOSTILE = `<!doctype html><title>hostile</title><body><script>
  const q = new URLSearchParams(location.search);
  const kind = q.get('kind'), len = Number(q.get('len')), n = Number(q.get('n')), every = Number(q.get('every'));
  const frames = [];
  for (let k = 0; k < Number(kind.slice(6)); k++) frames.push(document.body.appendChild(document.createElement('iframe')).contentWindow);
  let i = 0, taken = 0, refused = 0;
  const timer = setInterval(() => {
    const where = frames.length ? frames[i % frames.length].location : location;
    const head = where.href.split('#')[0] + '#' + i + '-';
    const url = head + 'x'.repeat(Math.max(0, len - head.length));
    try {
      if (kind === 'push') history.pushState(null, '', url);
      else where.hash = url.slice(url.indexOf('#') + 1);
    } catch (e) { refused++; }
    if (where.href.length >= len - 1 && where.href.includes('#' + i + '-')) taken++;
    if (++i >= n) {
      clearInterval(timer);
      fetch('/report', { method: 'POST', body: JSON.stringify({ done: q.toString(), taken, refused }) });
    }
  }, every);
</script>`;

const PROBE = `
  const p = window.__qvHostile = { rtts: [], stop: false };
  window.__qvStopped ??= {};
  if (!window.__qvListening) {
    window.__qvListening = true;
    window.__QUORVALE_INTERNALS__.listen('browser-page', (e) => {
      if (e.payload.title === 'Page stopped') window.__qvStopped[e.payload.webviewId] = true;
    });
  }
  (async () => {
    while (!p.stop) {
      const t = performance.now();
      await window.__QUORVALE_INTERNALS__.invoke('get_app_version', {});
      p.rtts.push(performance.now() - t);
      await new Promise((r) => setTimeout(r, 20));
    }
  })();`;

// The web processes the application started.
function webProcesses(app) {
  const out = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const s = readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      if (Number(f[1]) === app && s.includes('(WebKitWebProces')) out.push(Number(d));
    } catch {}
  }
  return out;
}

// Samples `fn` every 100 ms for `ms`, answering the last value and the highest.
async function watch(fn, ms) {
  let peak = -Infinity;
  let last = 0;
  const end = Date.now() + ms;
  while (Date.now() < end) {
    last = fn();
    peak = Math.max(peak, last);
    await new Promise((r) => setTimeout(r, 100));
  }
  return { last, peak };
}

const { server, reports, base } = await pageServer({ '/hostile': HOSTILE });
const { driver, home, stop } = await launch();
let bad = false;
const rows = [];
try {
  const app = appPid(home);
  // The first view starts the browser views' engine processes: not counted.
  await invoke(driver, 'create_browser_webview', { id: 'warm-tab-0', url: `${base}/colour/0000ff`, x: 0, y: 0, w: 400, h: 300 });
  await new Promise((r) => setTimeout(r, 5000));
  await invoke(driver, 'close_browser_webview', { id: 'warm-tab-0' });
  await new Promise((r) => setTimeout(r, 5000));
  let serial = 0;
  for (let round = 0; round < rounds; round++) {
    for (const [kind, len, n, every] of CASES) {
      if (kinds.length && !kinds.includes(kind)) continue;
      const label = `hostile${serial++}-tab-0`;
      const query = `kind=${kind}&len=${len}&n=${n}&every=${every}`;
      const before = rssMiB([app]);
      const webBefore = new Set(webProcesses(app));
      await driver.executeScript(PROBE);
      await invoke(driver, 'create_browser_webview', { id: label, url: `${base}/hostile?${query}`, x: 0, y: 0, w: 400, h: 300 });
      let peak = before;
      let webPeak = 0;
      // Over the limit, or long addresses in frames the guard does not hold, a page may be stopped.
      const over = len > LIMIT || (kind.startsWith('frames') && len > LONG);
      await waitFor(async () => {
        peak = Math.max(peak, rssMiB([app]));
        const fresh = webProcesses(app).filter((p) => !webBefore.has(p));
        webPeak = Math.max(webPeak, rssMiB(fresh));
        if (reports.some((r) => r.done === query)) return true;
        // A page stopped over the limit never reports.
        return over && (await driver.executeScript(`return !!window.__qvStopped?.[arguments[0]]`, label));
      }, `the page's ${n} changes`, 600000).catch(() => {});
      const rtts = await driver.executeScript('const p = window.__qvHostile; p.stop = true; return p.rtts;');
      const stopped = await driver.executeScript(`return !!window.__qvStopped?.[arguments[0]]`, label);
      const report = reports.find((r) => r.done === query);
      // Long addresses are held to 1 MiB of them in 10 s: at least that much was taken.
      const ok = kind.startsWith('frames') && over ? true : over ? !report || report.taken === 0 : report && report.taken >= (len > LONG ? Math.min(n, Math.floor((1 << 20) / len)) : n);
      if (!ok) {
        bad = true;
        console.error(`${kind} ${len}: the page took ${report?.taken} of ${n} changes (refused ${report?.refused})`);
      }
      await invoke(driver, 'navigate_browser_webview', { id: label, url: `${base}/colour/00ff00` });
      const left = await watch(() => rssMiB([app]), 10000);
      await invoke(driver, 'close_browser_webview', { id: label });
      const closed = await watch(() => rssMiB([app]), 10000);
      rows.push({ kind, len, round, grew: peak - before, held: left.last - before, closed: closed.last - before, web: webPeak,
        p50: quantile(rtts, 0.5), p99: quantile(rtts, 0.99), max: quantile(rtts, 1), taken: report?.taken ?? 0, refused: report?.refused ?? 0 });
      const r = rows[rows.length - 1];
      console.log(`${kind.padEnd(8)} ${String(len).padStart(7)} chars: app +${r.grew.toFixed(0)} MiB at most, +${r.held.toFixed(0)} 10 s after the page was left, ` +
        `+${r.closed.toFixed(0)} 10 s after its view closed; page's process ${r.web.toFixed(0)} MiB at most; bridge p50 ${r.p50.toFixed(1)} ms, ` +
        `p99 ${r.p99.toFixed(1)} ms, max ${r.max.toFixed(1)} ms; ${r.taken} changes taken, ${r.refused} refused${stopped ? ', page stopped' : ''}; load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    }
  }
  // Against the anchor: the same kind of page with short addresses, round by round.
  for (const [kind, len] of CASES) {
    if (len === 100 || (kinds.length && !kinds.includes(kind))) continue;
    const ratios = rows.filter((r) => r.kind === kind && r.len === len).map((r) => {
      const a = rows.find((x) => x.kind === (kind.startsWith('frames') ? 'frames10' : kind) && x.len === 100 && x.round === r.round);
      return r.p99 / a.p99;
    });
    console.log(`${kind} ${len} chars: bridge p99 ${median(ratios).toFixed(2)}x the short-address page's (median of ${ratios.length} rounds)`);
  }
} finally {
  await stop();
  server.close();
}
if (bad) process.exit(1);
