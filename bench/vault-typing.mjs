// Vault add form under typing, in the real window: keys sent through the X server every 20 ms
// into the name, variable and secret fields (a click on each field first, right after the last
// key into the field before), each key's time from the moment the server has it until the frame
// that shows its character has been painted; the anchor is a plain text field put into the same
// card and typed into the same way.
// Optionally with busy shells in other workspaces (their output keeps the page working). Prints
// the median, the 90th percentile and the largest time per field, the load averages, and whether
// every text landed in its own field. Fails on nothing but text in the wrong field.
// Usage (inside Xvfb with a window manager): node bench/vault-typing.mjs [busy shells] [rounds]
import { loadavg } from 'node:os';
import { invoke, launch, waitFor } from '../tests/e2e/app.mjs';
import { pointer } from '../tests/e2e/xtest.mjs';
import { median } from './procs.mjs';

const BUSY = Number(process.argv[2] ?? 0);
const ROUNDS = Number(process.argv[3] ?? 3);
const TEXTS = { name: 'MyTokenName', env: 'QV_TOKEN_NAME', value: 'sk-bench-typing-0123456789' };

function keysFor(ch) {
  if (/[a-z0-9]/.test(ch)) return ch;
  if (/[A-Z]/.test(ch)) return `shift+${ch.toLowerCase()}`;
  return { _: 'shift+minus', '-': 'minus' }[ch];
}

const pct = (list, p) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(p * s.length))];
};

const { driver, stop } = await launch();
const mouse = pointer();
try {
  await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
  for (let i = 0; i < BUSY; i++) {
    const id = (await invoke(driver, 'create_pty', { shell: null, cwd: null, rows: 30, cols: 100 })).ok;
    await invoke(driver, 'write_pty', { sessionId: id, data: 'while :; do date; ls -la /usr/bin | head -40; sleep 0.05; done\r' });
  }
  await driver.executeScript('window.__quorvaleTest.app.getState().openSettings("vault")');
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-vault-add-name]")'), 'the add form');
  const origin = (await invoke(driver, 'plugin:window|inner_position')).ok;
  // Each input event's value and the wall-clock time after the frame that shows it was painted
  // (a timer from the frame's callback: a MessageChannel would cost the engine milliseconds a post).
  await driver.executeScript(`
    window.__typed = [];
    document.addEventListener('input', (e) => {
      const entry = { field: e.target.id === 'bench-anchor' ? 'anchor' : e.target.getAttribute('data-vault-add-name') !== null ? 'name' : e.target.hasAttribute('data-vault-add-env') ? 'env' : 'value', length: e.target.value.length, at: 0 };
      window.__typed.push(entry);
      requestAnimationFrame(() => setTimeout(() => { entry.at = Date.now(); }, 0));
    }, true);`);
  const spot = async (f) => {
    const css = f === 'anchor' ? '#bench-anchor' : `[data-vault-add-${f}]`;
    const [x, y] = await driver.executeScript('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];', css);
    return [origin.x + x, origin.y + y];
  };
  await driver.executeScript(`const a = document.createElement('input'); a.id = 'bench-anchor'; a.style.cssText = 'width:100%;height:32px;box-sizing:border-box';
    document.querySelector('[data-vault-add-name]').closest('section').appendChild(a);`);
  // Typing into a field starts once the click has given it the focus: the click itself comes
  // right after the last key into the field before. (A window manager that grabs clicks can hand
  // the window a click after keys typed later, which no program can put back in order.)
  const focused = (f) =>
    waitFor(() => driver.executeScript('return document.activeElement === document.querySelector(arguments[0])', f === 'anchor' ? '#bench-anchor' : `[data-vault-add-${f}]`), `the ${f} field focused`, 60000);
  const times = { name: [], env: [], value: [], anchor: [] };
  let misplaced = 0;
  for (let round = 0; round < ROUNDS; round++) {
    await driver.executeScript('window.__typed.length = 0');
    const sent = [];
    for (const [field, text] of Object.entries(TEXTS)) {
      const [x, y] = await spot(field);
      await mouse.press(x, y);
      await mouse.release();
      await focused(field);
      for (let i = 0; i < text.length; i++) {
        await mouse.key(keysFor(text[i]));
        sent.push({ field, length: i + 1, at: Date.now() });
        await new Promise((r) => setTimeout(r, 20));
      }
    }
    const [ax, ay] = await spot('anchor');
    await mouse.press(ax, ay);
    await mouse.release();
    await focused('anchor');
    for (let i = 0; i < TEXTS.value.length; i++) {
      await mouse.key(keysFor(TEXTS.value[i]));
      sent.push({ field: 'anchor', length: i + 1, at: Date.now() });
      await new Promise((r) => setTimeout(r, 20));
    }
    const total = Object.values(TEXTS).reduce((n, t) => n + t.length, 0) + TEXTS.value.length;
    await waitFor(() => driver.executeScript('return window.__typed.length >= arguments[0] && window.__typed.every((e) => e.at > 0)', total), 'every key shown', 120000).catch(() => {});
    const typed = await driver.executeScript('return window.__typed');
    for (const s of sent) {
      const shown = typed.find((t) => t.field === s.field && t.length === s.length && t.at > 0);
      if (shown) times[s.field].push(shown.at - s.at);
    }
    const values = await driver.executeScript('return ["name", "env", "value"].map((f) => document.querySelector(`[data-vault-add-${f}]`).value)');
    if (values.join('|') !== [TEXTS.name, TEXTS.env, TEXTS.value].join('|')) {
      misplaced++;
      console.log(`round ${round + 1}: fields hold ${JSON.stringify(values)}`);
    }
    // Empty the form for the next round.
    await driver.executeScript(`for (const f of ['name', 'env', 'value', 'anchor']) {
      const el = document.querySelector(f === 'anchor' ? '#bench-anchor' : '[data-vault-add-' + f + ']');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, '');
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }`);
  }
  const all = [...times.name, ...times.env, ...times.value];
  console.log(`vault add form, ${BUSY} busy shells, ${ROUNDS} rounds, load averages ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
  for (const [field, list] of Object.entries({ name: times.name, env: times.env, value: times.value, all, anchor: times.anchor })) {
    if (list.length) console.log(`  ${field.padEnd(6)} per key ms: median ${median(list)}  p90 ${pct(list, 0.9)}  max ${Math.max(...list)}  (${list.length} keys)`);
  }
  console.log(`  text in the wrong field: ${misplaced} of ${ROUNDS} rounds`);
  if (misplaced) process.exitCode = 1;
} finally {
  await mouse.close();
  await stop();
}
