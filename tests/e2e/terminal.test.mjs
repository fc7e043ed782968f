import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { By, Key } from 'selenium-webdriver';
import { launch, invoke, makeHome, waitFor } from './app.mjs';
import { hasLine, openTerminal, terminalInput, terminalSize, terminalText, waitForText } from './terminal.mjs';
import { pointer, xtest } from './xtest.mjs';

// One application for the whole file; each test opens its own session and terminal cell.
let app;
const PROMPT = 'qv$';
// How many prompts the terminal has shown: one more once the shell reads a new line.
const prompts = (text) => text.split(PROMPT).length - 1;

before(async () => {
  const home = makeHome();
  const profile = `PS1='${PROMPT} '\nunset PROMPT_COMMAND\n`;
  writeFileSync(join(home, '.bash_profile'), profile);
  writeFileSync(join(home, '.bashrc'), profile);
  // At twice the scale, so that drop positions (physical pixels) must be converted.
  app = await launch({ home, env: { SHELL: '/bin/bash', GDK_SCALE: '2' } });
});

after(async () => {
  await app?.stop();
});

async function shell() {
  const { driver, home } = app;
  const id = await openTerminal(driver, { cwd: home });
  await waitForText(driver, id, (t) => t.includes(PROMPT), 30000, 'the prompt');
  const input = await terminalInput(driver);
  return { driver, id, input };
}

async function type(driver, id, text) {
  await invoke(driver, 'write_pty', { sessionId: id, data: text });
}

test('typing into the terminal reaches the shell and its output is shown', async () => {
  const { driver, id, input } = await shell();
  await input.sendKeys('echo hi', Key.ENTER);
  await waitForText(driver, id, hasLine('hi'), 30000, 'the line "hi"');
  await invoke(driver, 'close_pty', { sessionId: id });
});

test('Ctrl+C copies a selection and leaves the program running; without a selection it interrupts', async () => {
  const { driver, id, input } = await shell();
  // Keys typed before the shell has handed the terminal over are read by its line editor, which
  // does not echo them: type only once the program that becomes cat has said it is running.
  await input.sendKeys("sh -c 'echo cat-rea''dy; exec cat'", Key.ENTER);
  await waitForText(driver, id, hasLine('cat-ready'), 30000, 'cat started');
  await input.sendKeys('first-line', Key.ENTER);
  // The line is shown twice: the terminal's echo, then cat's copy of it.
  await waitForText(driver, id, (t) => t.split('\n').filter((l) => l === 'first-line').length === 2, 30000, 'cat echoing');

  await driver.executeScript(`
    const v = window.__quorvaleTerminalTest.view(arguments[0]);
    const b = v.term.buffer.active;
    for (let y = 0; y < b.length; y++) if (b.getLine(y).translateToString(true) === 'first-line') { v.term.select(0, y, 10); break; }
  `, id);
  await input.sendKeys(Key.chord(Key.CONTROL, 'c'));
  await driver.wait(async () => (await invoke(driver, 'plugin:clipboard-manager|read_text')).ok === 'first-line', 30000);
  assert.equal(await driver.executeScript('return window.__quorvaleTerminalTest.view(arguments[0]).term.hasSelection()', id), false);

  // cat is still reading: another line comes back twice.
  await input.sendKeys('second-line', Key.ENTER);
  await waitForText(driver, id, (t) => t.split('\n').filter((l) => l === 'second-line').length === 2, 30000, 'cat still running');

  // A line typed before cat has died may still be read by it: wait for the next prompt.
  const before = prompts(await terminalText(driver, id));
  await input.sendKeys(Key.chord(Key.CONTROL, 'c'));
  await waitForText(driver, id, (t) => prompts(t) > before, 30000, 'the prompt after the interrupt');
  await input.sendKeys('echo interrupted-$?', Key.ENTER);
  await waitForText(driver, id, hasLine('interrupted-130'), 30000, 'the shell after the interrupt');
  await invoke(driver, 'close_pty', { sessionId: id });
});

test('Ctrl+V pastes the clipboard once, as one bracketed paste the shell accepts', async () => {
  const { driver, id, input } = await shell();
  await invoke(driver, 'plugin:clipboard-manager|write_text', { text: 'echo pasted-$((40 + 2))' });
  await input.sendKeys(Key.chord(Key.CONTROL, 'v'));
  await waitForText(driver, id, (t) => t.includes('echo pasted-'), 30000, 'the pasted command');
  await input.sendKeys(Key.ENTER);
  const text = await waitForText(driver, id, hasLine('pasted-42'), 30000, 'the pasted command run');
  assert.equal(text.split('echo pasted-').length - 1, 1, `pasted once:\n${text}`);
  await invoke(driver, 'close_pty', { sessionId: id });
});

test('a new size of the cell reaches the program once the resizing settles', async () => {
  const { driver, id } = await shell();
  const [rows, cols] = await terminalSize(driver, id);
  assert.ok(cols > 20 && rows > 4, `fitted to the cell: ${rows} x ${cols}`);
  await type(driver, id, 'stty size\r');
  await waitForText(driver, id, hasLine(`${rows} ${cols}`), 30000, `stty size "${rows} ${cols}"`);

  await driver.executeScript('window.__quorvaleTerminalTest.resize(520, 300)');
  await driver.wait(async () => (await terminalSize(driver, id))[1] < cols, 30000);
  const [rows2, cols2] = await terminalSize(driver, id);
  // The session hears of the size 50 ms after the last change; ask until it answers with it.
  await driver.wait(async () => {
    await type(driver, id, 'clear; stty size\r');
    return waitForText(driver, id, hasLine(`${rows2} ${cols2}`), 1000).then(() => true, () => false);
  }, 30000, `stty size "${rows2} ${cols2}"`);
  await invoke(driver, 'close_pty', { sessionId: id });
});
test('a file dropped on the terminal from another program arrives as one quoted word', async () => {
  const { driver, id } = await shell();
  const name = join(app.home, "it's a $(file) `name`;.txt");
  writeFileSync(name, '');
  await type(driver, id, "printf '<%s>\\n' ");
  await waitForText(driver, id, (t) => t.includes("printf '<%s>\\n'"), 30000, 'the typed command');
  // A real drag from a window of another program onto the terminal, at a point that a drop
  // position taken as CSS pixels would miss: screen positions are physical pixels, and the
  // page starts at the window's inner position.
  const origin = (await invoke(driver, 'plugin:window|inner_position')).ok;
  const { x, y, scale } = await driver.executeScript(`
    const r = document.querySelector('[data-terminal-root]').getBoundingClientRect();
    return { x: r.left + r.width * 0.7, y: r.top + r.height * 0.7, scale: window.devicePixelRatio };`);
  assert.equal(scale, 2);
  await xtest('drag', Math.round(origin.x + x * scale), Math.round(origin.y + y * scale), name);
  await waitForText(driver, id, (t) => t.includes('.txt'), 30000, 'the dropped path');
  await type(driver, id, '\r');
  await waitForText(driver, id, hasLine(`<${name}>`), 30000, 'the path as one argument');
  await invoke(driver, 'close_pty', { sessionId: id });
});

test('a focused terminal holds the engine caret of its invisible input field still; other fields blink again', async () => {
  const { driver, id } = await shell();
  const caret = () =>
    driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      fetch('quorvale://localhost/__test__/caret-blink', { method: 'POST',
        headers: { 'Quorvale-Invoke-Key': window.__QUORVALE_TEST__.invokeKey }, body: '{}' })
        .then((r) => r.json()).then(done, (e) => done(String(e)));`);
  const normal = await caret();
  await driver.executeScript('window.__quorvaleTerminalTest.view(arguments[0]).term.textarea.focus()', id);
  await driver.wait(async () => (await caret()).quiet, 30000, 'the caret held still');
  const held = await caret();
  assert.equal(held.blink, true);
  assert.ok(held.blinkTime >= 3600 * 1000, `blink time ${held.blinkTime}`);

  await driver.executeScript(`const f = document.createElement('input'); f.id = 'caret-probe';
    document.body.append(f); f.focus();`);
  await driver.wait(async () => !(await caret()).quiet, 30000, 'the caret blinking again');
  const back = await caret();
  assert.deepEqual([back.blink, back.blinkTime], [normal.blink, normal.blinkTime]);
  await driver.executeScript('document.getElementById("caret-probe").remove()');
  await invoke(driver, 'close_pty', { sessionId: id });
});

test("a focused terminal blinks a stand-in over its hidden cursor layer, looking as the steady cursor in every style", async () => {
  const { driver, id } = await shell();
  await driver.executeScript('window.__quorvaleTerminalTest.view(arguments[0]).term.textarea.focus()', id);
  const screen = await driver.executeScript(
    'return window.__quorvaleTerminalTest.view(arguments[0]).container.querySelector(".xterm-screen")',
    id,
  );
  // 'steady': the renderer's own layer shows the cursor; 'shown'/'hidden': the phase of the blink,
  // the layer hidden, with the widget's own (frame-driven) blink off throughout.
  const phase = () =>
    driver.executeScript(
      `const v = window.__quorvaleTerminalTest.view(arguments[0]);
       const layer = getComputedStyle(v.container.querySelector('.xterm-cursor-layer')).visibility;
       const cell = v.container.querySelector('.cursor-blink-cell');
       if (v.term.options.cursorBlink) return 'widget';
       if (!cell) return layer === 'visible' ? 'steady' : 'layer hidden alone';
       return layer === 'hidden' ? (cell.style.visibility || 'shown') : 'both shown';`,
      id,
    );
  const frames = () =>
    driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
    );
  // The screen in a phase that holds still: seen on both sides of the shot.
  const shotIn = async (want) => {
    let shot = null;
    await driver.wait(
      async () => {
        if ((await phase()) !== want) return false;
        const image = await screen.takeScreenshot();
        if ((await phase()) !== want) return false;
        shot = image;
        return true;
      },
      30000,
      `a screenshot in the phase "${want}"`,
    );
    return shot;
  };
  // The real timer runs the blink (see below); for the screenshots its phases are stepped by
  // hand, so that a shot never straddles a change however slow the machine: the blink's
  // interval is taken over and its callback called by the test. A screenshot waits for the
  // page's next frame, and with the blink held nothing else need change (on a machine whose
  // load stays at 100 %, not even the meters), so a pixel in the corner, outside the shots,
  // changes meanwhile.
  await driver.executeScript(`
    const real = window.setInterval;
    window.__blinkRealSetInterval = real;
    window.__blinkTick = null;
    window.setInterval = function (fn, ms, ...rest) {
      if (ms !== 600) return real.call(window, fn, ms, ...rest);
      window.__blinkTick = fn;
      return real.call(window, () => {}, 2 ** 30);
    };
    const pixel = document.createElement('div');
    pixel.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;z-index:2147483647;pointer-events:none';
    document.body.appendChild(pixel);
    let odd = false;
    const ticker = real.call(window, () => { odd = !odd; pixel.style.background = odd ? '#010101' : '#020202'; }, 50);
    window.__blinkFrames = () => { clearInterval(ticker); pixel.remove(); };`);
  const step = async (want) => {
    await driver.wait(async () => {
      if ((await phase()) === want) return true;
      await driver.executeScript('window.__blinkTick?.()');
      await frames();
      return false;
    }, 30000, `the phase "${want}"`);
  };
  try {
    for (const style of ['block', 'bar', 'underline']) {
      await driver.executeScript('window.__quorvaleTerminalTest.view(arguments[0]).setCursor(arguments[1], false)', id, style);
      await frames();
      const steady = await shotIn('steady');
      await driver.executeScript('window.__blinkTick = null; window.__quorvaleTerminalTest.view(arguments[0]).setCursor(arguments[1], true)', id, style);
      await driver.wait(() => driver.executeScript('return window.__blinkTick !== null'), 30000, 'the blink started');
      await step('shown');
      assert.ok((await shotIn('shown')) === steady, `the shown phase of the ${style} cursor differs from the steady cursor`);
      await step('hidden');
      assert.ok((await shotIn('hidden')) !== steady, `the hidden phase of the ${style} cursor still shows it`);
    }
  } finally {
    await driver.executeScript('window.setInterval = window.__blinkRealSetInterval; window.__blinkFrames()');
  }
  // And the blink's own timer alternates the phases.
  await driver.executeScript('window.__quorvaleTerminalTest.view(arguments[0]).setCursor("block", false)', id);
  await driver.executeScript('window.__quorvaleTerminalTest.view(arguments[0]).setCursor("block", true)', id);
  for (const want of ['hidden', 'shown', 'hidden']) await driver.wait(async () => (await phase()) === want, 30000, `the timer's phase "${want}"`);
  await invoke(driver, 'close_pty', { sessionId: id });
});

const run = promisify(execFile);

// Another X program owning the clipboard, offering `data` only as `target` (xclip's own choice,
// UTF8_STRING, without one), until `stop`.
async function clipboardOwner(target, data) {
  const proc = spawn('xclip', ['-selection', 'clipboard', '-quiet', ...(target ? ['-t', target] : [])], { stdio: ['pipe', 'ignore', 'ignore'] });
  proc.stdin.end(data);
  const offered = ['TARGETS', target ?? 'UTF8_STRING'].sort().join(' ');
  const targets = () =>
    run('xclip', ['-selection', 'clipboard', '-o', '-t', 'TARGETS'], { timeout: 10000 }).then(
      (r) => r.stdout.split('\n').filter(Boolean).sort().join(' '),
      () => '',
    );
  await waitFor(async () => (await targets()) === offered, `xclip offering ${offered}`);
  return { stop: () => new Promise((r) => (proc.exitCode !== null ? r() : (proc.once('exit', r), proc.kill()))) };
}

// The three ways to paste, the clipboard held by another program in the targets X programs offer.
const NO_TEXT = 'Nothing pasted: the clipboard holds no text.';
const leftOut = (n) => `Pasted without the control characters it held (${n} left out), so that none acts as a key.`;
const notUtf8 = (n) => `The clipboard held bytes that are not UTF-8; they were pasted as \ufffd (${n}).`;
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');
const pastes = [
  // [case, target offered (null: xclip's default), data, gesture, text expected on the prompt line or the notice]
  ['UTF8_STRING alone (xclip without -t), Ctrl+Shift+V', null, 'echo from-xclip-ü', 'ctrl-shift-v', 'echo from-xclip-ü'],
  ['STRING alone, Ctrl+V', 'STRING', 'echo from-string', 'ctrl-v', 'echo from-string'],
  ['UTF8_STRING alone, the right click', 'UTF8_STRING', 'echo from-right-click', 'right-click', 'echo from-right-click'],
  ['a picture alone says that there is no text', 'image/png', PNG, 'ctrl-v', { notice: NO_TEXT }],
  // Ill-formed UTF-8 and a NUL: what decodes is pasted, the NUL left out and said so.
  ['bytes that are not UTF-8 and a NUL, Ctrl+V', null, Buffer.from('echo ok-\xff-bad\x00-tail', 'latin1'), 'ctrl-v', { text: 'echo ok-\ufffd-bad-tail', notice: `${leftOut(1)} ${notUtf8(1)}` }],
];

test('a paste runs nothing by itself: an interrupt inside it is left out, and the notice says so (real X keys)', async () => {
  const { driver, id, input } = await shell();
  // Any page can put this on the clipboard: without the interrupt left out, it ends the paste's
  // frame early and the rest arrives as typed keys, carriage return included.
  const owner = await clipboardOwner(null, 'echo harmless-looking text\x03  touch ~/pwned\r');
  try {
    await waitFor(() => driver.executeScript('return window.__quorvaleTerminalTest.view(arguments[0]).term.modes.bracketedPasteMode', id), 'bash asking for bracketed paste');
    await driver.executeScript('arguments[0].focus()', input);
    await xtest('key', 'ctrl+v');
    const notice = await waitFor(async () => (await driver.findElements(By.css('[data-paste-notice]')))[0], 'the notice');
    assert.equal(await notice.getText(), leftOut(1));
    await waitForText(driver, id, (t) => t.includes(`${PROMPT} echo harmless-looking text  touch ~/pwned`), 30000, 'the paste on the prompt line');
    // Dropped unrun; a command typed after it runs, and the pasted one never did.
    // The key comes through the window, the command straight to the session: wait for the
    // line to be dropped before typing the next one.
    const before = prompts(await terminalText(driver, id));
    await xtest('key', 'ctrl+c');
    await waitForText(driver, id, (t) => prompts(t) > before, 30000, 'the prompt after the dropped line');
    await type(driver, id, 'echo after-$((1 + 1))\r');
    await waitForText(driver, id, hasLine('after-2'), 30000, 'the next command');
    assert.equal(existsSync(join(app.home, 'pwned')), false);
  } finally {
    await owner.stop();
    await invoke(driver, 'close_pty', { sessionId: id });
  }
});

for (const [name, target, data, gesture, expected] of pastes) {
  test(`a paste from another X program: ${name}`, async () => {
    const { driver, id, input } = await shell();
    const owner = await clipboardOwner(target, data);
    try {
      if (gesture === 'right-click') {
        const origin = (await invoke(driver, 'plugin:window|inner_position')).ok;
        const { x, y, scale } = await driver.executeScript(`
          const r = document.querySelector('[data-terminal-root]').getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2, scale: window.devicePixelRatio };`);
        const mouse = pointer();
        try {
          await mouse.click(origin.x + x * scale, origin.y + y * scale, 3);
        } finally {
          await mouse.close();
        }
      } else {
        await input.sendKeys(gesture === 'ctrl-v' ? Key.chord(Key.CONTROL, 'v') : Key.chord(Key.CONTROL, Key.SHIFT, 'v'));
      }
      const want = typeof expected === 'string' ? { text: expected } : expected;
      if (want.text) await waitForText(driver, id, (t) => t.includes(`${PROMPT} ${want.text}`), 30000, 'the pasted text');
      if (want.notice) {
        const notice = await waitFor(async () => (await driver.findElements(By.css('[data-paste-notice]')))[0], 'the notice');
        assert.equal(await notice.getText(), want.notice);
      } else {
        assert.equal(await driver.findElements(By.css('[data-paste-notice]')).then((l) => l.length), 0);
      }
    } finally {
      await owner.stop();
      await invoke(driver, 'close_pty', { sessionId: id });
    }
  });
}
