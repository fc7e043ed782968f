// Makes the README's picture of the main window: a grid of two shells, a browser cell showing a
// local page and a task board with a few cards, on a made-up project in a throwaway home.
// Run by scripts/screenshot.sh, inside an X display with a window manager and a session bus.
// usage: node scripts/screenshot.mjs out.png
import { mkdirSync, writeFileSync, chmodSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { crc32, deflateSync, inflateSync } from 'node:zlib';
import { invoke, launch, storeAction, waitFor } from '../tests/e2e/app.mjs';

const out = resolve(process.argv[2] ?? 'docs/main-window.png');

const PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>Lantern Books</title>
<style>
  body { margin: 0; font: 15px/1.5 "DejaVu Sans", sans-serif; background: #f6f3ee; color: #2b2622; }
  header { padding: 18px 28px; background: #2f4858; color: #fff; display: flex; align-items: baseline; gap: 24px; }
  header h1 { margin: 0; font-size: 22px; }
  header nav { font-size: 14px; opacity: 0.85; display: flex; gap: 16px; }
  main { padding: 6px 28px 18px; }
  .grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(150px, 1fr)); gap: 16px; }
  .book { background: #fff; border-radius: 8px; padding: 12px; box-shadow: 0 1px 3px rgba(0,0,0,.12); }
  .cover { height: 72px; border-radius: 4px; margin-bottom: 10px; }
  .book b { display: block; font-size: 14px; }
  .book span { font-size: 13px; color: #6b625a; }
  button { margin-top: 8px; border: 0; border-radius: 4px; padding: 5px 10px; background: #e07a5f; color: #fff; font: inherit; font-size: 13px; }
</style></head>
<body>
<header><h1>Lantern Books</h1><nav><span>New</span><span>Fiction</span><span>Travel</span><span>Cart (2)</span></nav></header>
<main>
  <p>Hand-picked reads, shipped within two days.</p>
  <div class="grid">
    <div class="book"><div class="cover" style="background:#81b29a"></div><b>The Quiet Harbour</b><span>€14.90</span><br><button>Add to cart</button></div>
    <div class="book"><div class="cover" style="background:#f2cc8f"></div><b>Maps of Summer</b><span>€11.50</span><br><button>Add to cart</button></div>
    <div class="book"><div class="cover" style="background:#3d405b"></div><b>Night Trains</b><span>€16.00</span><br><button>Add to cart</button></div>
    <div class="book"><div class="cover" style="background:#e07a5f"></div><b>Salt and Stone</b><span>€12.40</span><br><button>Add to cart</button></div>
  </div>
</main>
</body></html>
`;

const BOARD = {
  version: 1,
  cards: [
    { id: 'k7q2mf', title: 'Gift cards at checkout', description: '', priority: 'medium', status: 'backlog' },
    { id: 'p3x9ta', title: 'Wish list page', description: '', priority: 'low', status: 'backlog' },
    { id: 'r8c1vn', title: 'Cart total rounds VAT twice', description: '', priority: 'high', status: 'in-progress' },
    { id: 'd5h6wy', title: 'Search by author', description: '', priority: 'medium', status: 'review' },
    { id: 'b2n4se', title: 'Book covers load lazily', description: '', priority: 'low', status: 'done' },
  ],
};

const TESTS = `#!/bin/sh
# A stand-in for the project's test run.
for t in "cart adds a book" "cart removes a book" "totals include VAT" "search finds titles" "checkout needs an address"; do
  printf '  \\033[32mok\\033[0m  %s\\n' "$t"
done
printf '\\n5 passed, 0 failed\\n'
`;

// The made-up project: a git history, the shop's page, the board file, a test script.
function makeProject(home) {
  // Terminal sessions read the login profile: a short prompt.
  writeFileSync(join(home, '.profile'), "PS1='\\[\\e[36m\\]\\W\\[\\e[0m\\] $ '\n");
  const project = join(home, 'lantern-books');
  mkdirSync(join(project, 'preview'), { recursive: true });
  mkdirSync(join(project, 'src'), { recursive: true });
  writeFileSync(join(project, 'preview', 'index.html'), PAGE);
  writeFileSync(join(project, 'kanban.json'), JSON.stringify(BOARD, null, 2));
  writeFileSync(join(project, 'run-tests.sh'), TESTS);
  chmodSync(join(project, 'run-tests.sh'), 0o755);
  const git = (...args) =>
    execFileSync('git', ['-c', 'user.name=Dev', '-c', 'user.email=dev@example.com', '-c', 'init.defaultBranch=main', ...args], {
      cwd: project,
      env: { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' },
      stdio: 'ignore',
    });
  git('init', '-q');
  const steps = ['Shop page with the first four books', 'Cart with add and remove', 'Totals with VAT', 'Search by title'];
  steps.forEach((message, i) => {
    writeFileSync(join(project, 'src', `step${i}.js`), `// ${message}\n`);
    git('add', '-A');
    git('commit', '-q', '-m', message);
  });
  writeFileSync(join(project, 'src', 'cart.js'), '// work in progress\n');
  return project;
}

// What a PNG filter predicts for a byte from its left (a), upper (b) and upper-left (c) neighbours.
function predict(filter, a, b, c) {
  if (filter === 0) return 0;
  if (filter === 1) return a;
  if (filter === 2) return b;
  if (filter === 3) return (a + b) >> 1;
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A PNG of 8-bit RGBA rows (what the capture answers) back to its rows, whatever the filters.
function decodePng(png) {
  let pos = 8;
  let width = 0;
  let height = 0;
  const data = [];
  while (pos < png.length) {
    const len = png.readUInt32BE(pos);
    const type = png.toString('latin1', pos + 4, pos + 8);
    const body = png.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 6 || body[12] !== 0) throw new Error('expected a plain 8-bit RGBA PNG');
    } else if (type === 'IDAT') data.push(body);
    pos += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 4;
  const rows = [];
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const row = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      row[i] = (row[i] + predict(filter, i >= 4 ? row[i - 4] : 0, prev[i], i >= 4 ? prev[i - 4] : 0)) & 0xff;
    }
    rows.push(row);
    prev = row;
  }
  return { width, height, rows };
}

// The rows as an RGB PNG, each row with the filter that leaves the smallest sum, at the
// strongest compression: a screen shot of flat colours and text shrinks a good deal.
function encodePng({ width, height, rows }) {
  const stride = width * 3;
  const out = Buffer.alloc(height * (stride + 1));
  let prev = Buffer.alloc(stride);
  const candidate = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(stride);
    for (let x = 0; x < width; x++) rows[y].copy(row, x * 3, x * 4, x * 4 + 3);
    let bestSum = Infinity;
    for (let f = 0; f < 5; f++) {
      let sum = 0;
      for (let i = 0; i < stride; i++) {
        const v = (row[i] - predict(f, i >= 3 ? row[i - 3] : 0, prev[i], i >= 3 ? prev[i - 3] : 0)) & 0xff;
        candidate[i] = v;
        sum += v < 128 ? v : 256 - v;
      }
      if (sum < bestSum) {
        bestSum = sum;
        out[y * (stride + 1)] = f;
        candidate.copy(out, y * (stride + 1) + 1);
      }
    }
    prev = row;
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(body, crc32(head.subarray(4))), 0);
    return Buffer.concat([head, body, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(out, { level: 9, memLevel: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const app = await launch({ env: { SHELL: '/bin/bash' } });
const { driver, home } = app;
try {
  const project = makeProject(home);
  await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the page hooks');
  // The browser cell opens the shop's page. The processor and memory meters would show
  // whatever the machine is doing while the picture is taken: they are left out.
  await driver.executeScript(
    'window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0], showCpuMeter: false, showRamMeter: false })',
    `file://${project}/preview/index.html`,
  );
  await storeAction(driver, 'app', 'dismissWelcome');
  await storeAction(driver, 'app', 'setCellsFromInventory', { browser: 1, kanban: 1, terminal: 2 });
  await storeAction(driver, 'app', 'setWorkingDirectory', project);
  const failed = await storeAction(driver, 'app', 'launch');
  if (failed) throw new Error(`the workspace did not start: ${failed}`);
  // The explorer beside the grid would leave the board too narrow for its four columns.
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-kanban-cell]")'), 'the board cell');
  const wsId = await driver.executeScript('return window.__quorvaleTest.app.getState().activeWorkspaceId');
  await storeAction(driver, 'explorer', 'setSidebarOpen', wsId, false);

  const sessions = await waitFor(async () => {
    // The other cells' ids are made of their kind and a time; a terminal's is a UUID.
    const ids = await driver.executeScript('return Object.values(window.__quorvaleTest.app.getState().sessions)');
    const shells = ids.filter((id) => /^[0-9a-f]{8}-/.test(id));
    return ids.length === 4 && shells.length === 2 ? shells : null;
  }, 'two shells');
  const buffer = (id) => driver.executeScript('return window.__quorvaleTest.sessionBuffer(arguments[0])', id);
  const commands = [
    ['git log --oneline', 'git status --short'],
    ['./run-tests.sh'],
  ];
  for (const [i, id] of sessions.entries()) {
    await waitFor(async () => (await buffer(id)).includes('$ '), 'a prompt').catch(async (e) => {
      throw new Error(`${e.message}; the terminal shows ${JSON.stringify(await buffer(id))}`);
    });
    for (const line of commands[i]) {
      const before = (await buffer(id)).length;
      const r = await invoke(driver, 'write_pty', { sessionId: id, data: `${line}\r` });
      if (r.err) throw new Error(`write_pty: ${r.err}`);
      await waitFor(async () => {
        const text = await buffer(id);
        return text.length > before && text.trimEnd().endsWith('$');
      }, `the output of ${line}`);
    }
  }

  await waitFor(() => driver.executeScript('return document.querySelectorAll("[data-kanban-cell] .kanban-card").length === arguments[0]', BOARD.cards.length), 'the cards');
  await waitFor(() => driver.executeScript('return document.querySelector("[data-browser-tab]")?.textContent === "Lantern Books"'), 'the shop page');
  await waitFor(async () => (await invoke(driver, 'plugin:window|is_maximized')).ok, 'the window maximised');
  // The page draws and the cells settle.
  await sleep(2000);

  const size = (await invoke(driver, 'plugin:window|inner_size')).ok;
  const shot = await invoke(driver, 'capture_screen_region', { x: 0, y: 0, w: size.width, h: size.height });
  if (shot.err) throw new Error(`capture_screen_region: ${shot.err}`);
  const png = encodePng(decodePng(Buffer.from(shot.ok)));
  mkdirSync(resolve(out, '..'), { recursive: true });
  writeFileSync(out, png);
  console.log(`${out}: ${size.width} x ${size.height}, ${Math.round(png.length / 1024)} KiB`);
} finally {
  await app.stop();
}
