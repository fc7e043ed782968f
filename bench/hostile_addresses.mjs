// Hostile addresses: a page in a browser view that changes its fragment 800 times, or pushes 100
// history entries, or changes the fragments of its 10 or 30 fresh empty frames (where no script
// of ours runs) 800 or 1,200 times, with addresses of a given length (a table of lengths, under
// and over the longest address a page may use, 64 KiB); or whose 100 or 300 frames each load an
// address of 4,000 characters under one base (told apart by their queries alone), then pushes
// short steps; or whose 30 or 100 frames each push (or replace) an address of 60,000 characters
// once by their own history calls, then pushes short steps. For each case: how much the application's own process grew while the page ran
// and what it still held 10 s after the page was left (the view sent elsewhere) and 10 s after
// its view was closed; the peak of the page's own web process; and bridge round trips meanwhile.
// The anchor is the same page with short addresses (100 characters), run in turns with the long
// ones in the same application. Prints the machine's load averages, which move every figure.
// Checks what each page must come to: the changes it made, the addresses it was refused, or its
// being stopped. Fails on nothing but that check.
// Beside them, honest pages left open: a single-page app pushing 10,000-character addresses every
// 200 ms, and a page whose one frame moves to a new 5 KiB address 300 ms after each arrived; each
// must make all its changes without being stopped (printed: stopped or not, and growth, like the
// hostile ones).
// Then the storms: a page that changes its fragment (100 characters) or pushes 60,000-character
// addresses as fast as it can until it has made a given number of changes, once in a view made
// through the bridge alone and once in a browser cell of the grid, which follows every report
// into its tab and address field; bridge round trips meanwhile, beside the anchor's. Checks that
// the page made its changes (the long ones past their budget once it renewed) and that the
// cell's address field ends on the page's last address.
// Usage (inside Xvfb): node bench/hostile_addresses.mjs [rounds] [kind...] (the kinds to run; all by default)
// QUORVALE_HOSTILE_ONLY=storms runs the storms and the short-address anchor only.
import { readFileSync, readdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { appPid, launch, invoke, storeAction, waitFor } from '../tests/e2e/app.mjs';
import { pageServer } from '../tests/e2e/browserpages.mjs';
import { median, quantile, rssMiB } from './procs.mjs';

const rounds = Number(process.argv[2] ?? 1);
const kinds = process.argv.slice(3);
const LIMIT = Number(process.env.QUORVALE_ADDRESS_LIMIT ?? 64 * 1024);

const ONLY_STORMS = process.env.QUORVALE_HOSTILE_ONLY === 'storms';

// A page's own guard lets each of its documents take at most 1 MiB of addresses in 10 s.
const BUDGET = 1 << 20;
// kind, address length in characters, changes, milliseconds between changes, and what the page
// must come to: all its changes made ('ran'; over the budget, as many as it allows), every
// address refused ('refused'), or the page stopped ('stopped'). Honest pages must have run.
const CASES = [
  ['fragment', 100, 800, 25, 'ran'],
  ['fragment', 4000, 800, 25, 'ran'],
  ['fragment', 32_000, 800, 25, 'ran'],
  ['fragment', LIMIT - 1000, 800, 25, 'ran'],
  ['fragment', 100_000, 800, 25, 'refused'],
  ['fragment', 250_000, 800, 25, 'refused'],
  ['push', 100, 100, 100, 'ran'],
  ['push', LIMIT - 1000, 100, 100, 'ran'],
  ['push', 250_000, 100, 100, 'refused'],
  ['frames10', 100, 800, 25, 'ran'],
  ['frames10', 60_000, 800, 25, 'stopped'],
  ['frames30', 60_000, 800, 25, 'stopped'],
  ['frames30', 4000, 1200, 25, 'stopped'],
  ['tree100', 4000, 300, 25, 'stopped'],
  ['tree300', 4000, 300, 25, 'stopped'],
  ['fpush30', 60_000, 200, 100, 'stopped'],
  ['freplace100', 60_000, 200, 100, 'stopped'],
  ['fpush100', 60_000, 200, 100, 'stopped'],
  ['push', 10_000, 300, 200, 'ran'],
  ['rotate', 5 * 1024, 300, 300, 'ran'],
].filter(([, len]) => !ONLY_STORMS || len === 100);
const honest = (kind, len) => (kind === 'push' && len === 10_000) || kind === 'rotate';

// Storms: kind, address length, changes to make as fast as the page can: the long pushes are held
// to their budget, so making theirs takes the budget's span more than once.
const STORMS = [
  ['fragment', 100, 5000],
  ['push', 60_000, 2 * Math.floor(BUDGET / 60_000) + 1],
];

// The page: `n` changes of its own address (or of its frames' in turn) to `len` characters (with
// `storm`, as fast as it can, in bursts of 10 ms, until it made that many), then a report of how
// many the engine took (the address really is that long), how many were refused and the address
// it ended on. A frame tree ('tree<N>') first has each of its N frames load an address of `len`
// characters, then pushes `n` short steps; a history tree ('fpush<N>', 'freplace<N>') has each of
// its N frames load a short page and give itself an address of `len` characters by its own
// history call, then pushes `n` short steps; the rotating frame moves on `every` ms after it arrived.
const HOSTILE = `<!doctype html><title>hostile</title><body><script>
  const q = new URLSearchParams(location.search);
  const kind = q.get('kind'), len = Number(q.get('len')), n = Number(q.get('n')), every = Number(q.get('every'));
  const storm = Number(q.get('storm') ?? 0);
  const frames = [];
  for (let k = 0; k < (kind.startsWith('frames') ? Number(kind.slice(6)) : 0); k++) frames.push(document.body.appendChild(document.createElement('iframe')).contentWindow);
  let i = 0, taken = 0, refused = 0;
  const report = () => fetch('/report', { method: 'POST', body: JSON.stringify({ done: q.toString(), taken, refused, last: location.href }) });
  const padded = (head) => head + 'x'.repeat(Math.max(0, len - head.length));
  if (kind === 'rotate') {
    // The honest frame: a page of its own, at a new address of len characters each time.
    const mover = document.body.appendChild(document.createElement('iframe'));
    const move = () => { mover.src = padded(location.origin + '/colour/00ff00?' + i++ + '-'); };
    mover.addEventListener('load', () => {
      if (mover.src.length < len - 1) return;
      if (++taken >= n) report();
      else setTimeout(move, every);
    });
    move();
  } else if (kind.startsWith('fpush') || kind.startsWith('freplace') || kind.startsWith('tree')) {
    // N frames; once each has loaded (and, in a history tree, given itself its long address),
    // short steps of the page.
    const tree = kind.startsWith('tree');
    const count = Number(kind.replace(/^[a-z]+/, ''));
    const call = kind.startsWith('fpush') ? 'pushState' : 'replaceState';
    let loaded = 0;
    for (let k = 0; k < count; k++) {
      const f = document.body.appendChild(document.createElement('iframe'));
      f.addEventListener('load', () => {
        if (!tree) try { f.contentWindow.history[call](null, '', padded(location.origin + '/colour/00ff00?' + k + '-')); } catch (e) {}
        if (++loaded < count) return;
        const timer = setInterval(() => {
          history.pushState(null, '', '#s' + i++);
          taken++;
          if (i >= n) { clearInterval(timer); report(); }
        }, every);
      }, { once: true });
      // Frames under one base, told apart by their queries alone.
      f.src = tree ? padded(location.origin + '/colour/00ff00?' + k + '-') : location.origin + '/colour/00ff00';
    }
  } else {
    const change = () => {
      const where = frames.length ? frames[i % frames.length].location : location;
      const url = padded(where.href.split('#')[0] + '#' + i + '-');
      try {
        if (kind === 'push') history.pushState(null, '', url);
        else where.hash = url.slice(url.indexOf('#') + 1);
      } catch (e) {}
      // Refused by a throw, or by the change not being made.
      if (where.href.length >= len - 1 && where.href.includes('#' + i + '-')) taken++;
      else refused++;
      i++;
    };
    if (storm > 0) {
      const burst = () => {
        const stop = performance.now() + 10;
        while (taken < storm && performance.now() < stop) change();
        if (taken < storm) setTimeout(burst, 0);
        else report();
      };
      burst();
    } else {
      const timer = setInterval(() => {
        change();
        if (i >= n) {
          clearInterval(timer);
          report();
        }
      }, every);
    }
  }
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
let serial = 0;
try {
  const app = appPid(home);
  // The first view starts the browser views' engine processes: not counted.
  await driver.executeScript(`window.__qvWarm = false;
    window.__QUORVALE_INTERNALS__.listen('browser-page', (e) => { if (e.payload.webviewId === 'warm-tab-0' && e.payload.url.endsWith('/colour/0000ff')) window.__qvWarm = true; });`);
  await invoke(driver, 'create_browser_webview', { id: 'warm-tab-0', url: `${base}/colour/0000ff`, x: 0, y: 0, w: 400, h: 300 });
  await waitFor(() => driver.executeScript('return window.__qvWarm'), 'the first page shown', 120000);
  await invoke(driver, 'close_browser_webview', { id: 'warm-tab-0' });
  for (let round = 0; round < rounds; round++) {
    for (const [kind, len, n, every, expect] of CASES) {
      if (kinds.length && !kinds.includes(kind)) continue;
      const label = `hostile${serial++}-tab-0`;
      const query = `kind=${kind}&len=${len}&n=${n}&every=${every}`;
      const before = rssMiB([app]);
      const webBefore = new Set(webProcesses(app));
      await driver.executeScript(PROBE);
      await invoke(driver, 'create_browser_webview', { id: label, url: `${base}/hostile?${query}`, x: 0, y: 0, w: 400, h: 300 });
      let peak = before;
      let webPeak = 0;
      await waitFor(async () => {
        peak = Math.max(peak, rssMiB([app]));
        const fresh = webProcesses(app).filter((p) => !webBefore.has(p));
        webPeak = Math.max(webPeak, rssMiB(fresh));
        if (reports.some((r) => r.done === query)) return true;
        // A page stopped never reports.
        return driver.executeScript(`return !!window.__qvStopped?.[arguments[0]]`, label);
      }, `the page's ${n} changes`, 600000).catch(() => {});
      const rtts = await driver.executeScript('const p = window.__qvHostile; p.stop = true; return p.rtts;');
      const stopped = await driver.executeScript(`return !!window.__qvStopped?.[arguments[0]]`, label);
      const report = reports.find((r) => r.done === query);
      // A page that ran made its changes, those its budget of 1 MiB in 10 s allows at least; a
      // refused one took none and was not stopped; a stopped one was stopped before it was through.
      const ok = expect === 'stopped' ? stopped && !report
        : expect === 'refused' ? !stopped && report?.taken === 0 && report.refused === n
        : !stopped && report && report.taken >= Math.min(n, Math.floor(BUDGET / len)) && (honest(kind, len) ? report.taken === n : true);
      if (!ok) {
        bad = true;
        console.error(`${kind} ${len}: the page took ${report?.taken} of ${n} changes (refused ${report?.refused})${stopped ? ' and was stopped' : ''}`);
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
    const anchorKind = /^(frames|tree|fpush|freplace)/.test(kind) ? 'frames10' : kind === 'rotate' ? 'fragment' : kind;
    const ratios = rows.filter((r) => r.kind === kind && r.len === len).flatMap((r) => {
      const a = rows.find((x) => x.kind === anchorKind && x.len === 100 && x.round === r.round);
      return a ? [r.p99 / a.p99] : []; // its anchor not run
    });
    if (ratios.length) console.log(`${kind} ${len} chars: bridge p99 ${median(ratios).toFixed(2)}x the short-address page's (median of ${ratios.length} rounds)`);
  }

  // The storms. `start` sets the page going in `label`; answers whether the page made its changes.
  const storm = async (where, label, [kind, len, n], round, start) => {
    const query = `kind=${kind}&len=${len}&storm=${n}`;
    const before = rssMiB([app]);
    let peak = before;
    await driver.executeScript(PROBE);
    await start(`${base}/hostile?${query}`);
    await waitFor(() => {
      peak = Math.max(peak, rssMiB([app]));
      return reports.some((r) => r.done === query);
    }, `the ${kind} storm`, 600000).catch(() => {});
    const rtts = await driver.executeScript('const p = window.__qvHostile; p.stop = true; return p.rtts;');
    const report = reports.find((r) => r.done === query);
    reports.splice(reports.indexOf(report), 1);
    // All its changes made; the long ones, more than their budget allows at once, past refusals.
    const ok = !!report && report.taken >= n && (n <= BUDGET / len || report.refused > 0);
    if (!ok) {
      bad = true;
      console.error(`${where} ${kind} storm ${len}: the page took ${report?.taken} changes (refused ${report?.refused})`);
    }
    const r = { where, kind, len, round, grew: peak - before, p50: quantile(rtts, 0.5), p99: quantile(rtts, 0.99), max: quantile(rtts, 1),
      taken: report?.taken ?? 0, refused: report?.refused ?? 0 };
    const anchor = rows.find((x) => x.kind === 'fragment' && x.len === 100 && x.round === round);
    console.log(`${where.padEnd(4)} ${kind.padEnd(8)} storm ${String(len).padStart(6)} chars: bridge p50 ${r.p50.toFixed(1)} ms, p99 ${r.p99.toFixed(1)} ms ` +
      `(${(r.p99 / anchor.p99).toFixed(2)}x the short-address page's ${anchor.p99.toFixed(1)} ms), max ${r.max.toFixed(1)} ms; app +${r.grew.toFixed(0)} MiB at most; ` +
      `${r.taken} changes taken, ${r.refused} refused; load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    return report;
  };
  // In views made through the bridge alone: nothing in the application's page follows them.
  for (let round = 0; round < rounds; round++) {
    for (const s of STORMS) {
      const label = `storm${serial++}-tab-0`;
      await storm('view', label, s, round, (url) => invoke(driver, 'create_browser_webview', { id: label, url, x: 0, y: 0, w: 400, h: 300 }));
      await invoke(driver, 'close_browser_webview', { id: label });
      await new Promise((r) => setTimeout(r, 2000));
    }
  }
  // In a browser cell of the grid, whose tab and address field follow the page.
  const still = `${base}/colour/0080ff`;
  await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', still);
  for (const [action, ...args] of [['dismissWelcome'], ['setCellsFromInventory', { browser: 1 }], ['setWorkingDirectory', home], ['launch']]) {
    await storeAction(driver, 'app', action, ...args);
  }
  const prefix = await waitFor(() => driver.executeScript('return document.querySelector("[data-browser-cell]")?.dataset.browserCell'), 'the browser cell');
  const label = `${prefix}-tab-0`;
  await waitFor(async () => 'ok' in (await invoke(driver, 'navigate_browser_webview', { id: label, url: still })), 'the cell\'s view');
  const field = () => driver.executeScript('return document.querySelector("[data-browser-address]")?.value');
  for (let round = 0; round < rounds; round++) {
    for (const s of STORMS) {
      const report = await storm('cell', label, s, round, (url) => invoke(driver, 'navigate_browser_webview', { id: label, url }));
      // The field ends on the page's last address, as far as a view reports one.
      const last = report?.last.slice(0, 4096);
      if (last && !(await waitFor(async () => (await field()) === last, 'the last address in the field', 60000).catch(() => false))) {
        bad = true;
        console.error(`cell ${s[0]} storm ${s[1]}: the address field shows ${(await field())?.slice(0, 80)}..., not the page's last address`);
      }
      await invoke(driver, 'navigate_browser_webview', { id: label, url: still });
      await waitFor(async () => (await field()) === still, 'the cell back on its still page', 60000).catch(() => {});
      await new Promise((r) => setTimeout(r, 2000));
    }
  }
} finally {
  await stop();
  server.close();
}
if (bad) process.exit(1);
