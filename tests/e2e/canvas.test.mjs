import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, launch, makeHome, waitFor } from './app.mjs';
import { pointer, xtest } from './xtest.mjs';

// A stand-in agent: shows its name and waits.
const FAKE_AGENT = `#!/bin/sh
printf 'FAKE-AGENT %s\\n' "$(basename "$0")"
exec sleep 600
`;
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');

const state = (driver, expr) => driver.executeScript(`const s = window.__quorvaleTest.app.getState(); return ${expr};`);
const text = (driver, css) => driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', css);
const rectOf = (driver, css) =>
  driver.executeScript(
    `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
     return r ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;`,
    css,
  );
const terminalText = (driver, sessionId) =>
  driver.executeScript(`const v = [...(window.__quorvaleTerminalViews ?? [])].find((x) => x.sessionId === arguments[0]); return v ? v.bufferText() : '';`, sessionId);

test('agents on the canvas: menu, pan, zoom, box selection, group move, font zoom, delete, drops, replay', async () => {
  const home = makeHome();
  const project = join(home, 'proj');
  const bin = join(home, 'fake-bin');
  mkdirSync(project, { recursive: true });
  mkdirSync(bin);
  for (const name of ['claude', 'codex']) writeFileSync(join(bin, name), FAKE_AGENT, { mode: 0o755 });
  writeFileSync(join(home, '.profile'), `PATH="${bin}:$PATH"\nexport PATH\n`);
  const pictures = ['a.png', 'b.png', 'c.png'].map((n) => join(project, n));
  for (const p of pictures) writeFileSync(p, PNG);

  const { driver, stop } = await launch({ home, env: { PATH: `${bin}:${process.env.PATH}` } });
  const mouse = pointer();
  try {
    await driver.executeScript(`const a = window.__quorvaleTest.app.getState(); a.openStudio(); window.__quorvaleTest.app.getState().setStudioWorkingDirectory(arguments[0]);`, project);
    await waitFor(async () => (await driver.findElements({ css: '[data-canvas-empty]' })).length > 0, 'the empty canvas');
    const origin = (await invoke(driver, 'plugin:window|inner_position')).ok;
    const at = (x, y) => [origin.x + x, origin.y + y];
    const click = async (x, y, button = 1) => {
      await mouse.press(...at(x, y), button);
      await mouse.release(button);
    };
    const drag = async (from, to, button = 1) => {
      await mouse.press(...at(...from), button);
      for (let i = 1; i <= 5; i++) await mouse.move(...at(from[0] + ((to[0] - from[0]) * i) / 5, from[1] + ((to[1] - from[1]) * i) / 5));
      await mouse.release(button);
    };

    // Two agents from the right-click menu, each where the menu opened.
    // The press and the release reach the server at once, as a quick finger makes them.
    for (const [x, y, preset] of [[200, 200, 'claude'], [800, 200, 'codex']]) {
      await mouse.click(...at(x, y), 3);
      await waitFor(async () => (await driver.findElements({ css: '[data-canvas-menu]' })).length > 0, 'the menu');
      await (await driver.findElement({ css: '[data-menu-item="agent"]' })).click();
      await (await driver.findElement({ css: `[data-menu-preset="${preset}"]` })).click();
    }
    await waitFor(() => state(driver, 's.studioNodes.length === 2 && s.studioNodes.every((n) => n.sessionId)'), 'two agent nodes with sessions');
    const nodes = await state(driver, 's.studioNodes.map((n) => ({ id: n.id, x: n.x, y: n.y, sessionId: n.sessionId }))');
    assert.deepEqual(nodes.map((n) => [n.x, n.y]), [[200, 160], [800, 160]]);
    await waitFor(async () => (await terminalText(driver, nodes[0].sessionId)).includes('FAKE-AGENT claude'), 'the agent in its node');

    // Pan by a left drag on the empty canvas.
    await drag([1500, 900], [1600, 950]);
    await waitFor(() => state(driver, 's.studioViewport.x === 100 && s.studioViewport.y === 50'), 'the panned viewport');

    // Zoom with "+" in 5 % steps, then reset.
    await (await driver.findElement({ css: '[data-canvas-tool="zoom-in"]' })).click();
    assert.equal(await text(driver, '[data-canvas-zoom]'), '105%');
    await (await driver.findElement({ css: '[data-canvas-tool="zoom-in"]' })).click();
    assert.equal(await text(driver, '[data-canvas-zoom]'), '110%');
    await (await driver.findElement({ css: '[data-canvas-tool="reset"]' })).click();
    await waitFor(() => state(driver, 's.studioViewport.zoom === 1 && s.studioViewport.x === 0'), 'the reset viewport');

    // Box-select both with the right button (no menu follows), then move them together by one header.
    await drag([150, 150], [1400, 700], 3);
    await waitFor(async () => (await driver.findElements({ css: '[data-studio-node-id][data-selected]' })).length === 2, 'both selected');
    assert.equal((await driver.findElements({ css: '[data-canvas-menu]' })).length, 0);
    const header = await rectOf(driver, `[data-studio-node-id="${nodes[0].id}"] [data-node-header]`);
    await drag([header.x + header.w - 40, header.y + 12], [header.x + header.w + 20, header.y + 52]);
    await waitFor(() => state(driver, `s.studioNodes.map((n) => n.x + ',' + n.y).join(' ') === '260,200 860,200'`), 'both nodes moved by the drag');

    // Ctrl+wheel over the active node enlarges its font, not the viewport.
    const body = await rectOf(driver, `[data-studio-node-id="${nodes[0].id}"]`);
    await click(body.x + body.w / 2, body.y + body.h / 2);
    await waitFor(() => state(driver, `s.studioActiveNode?.id === '${nodes[0].id}'`), 'the node active');
    await xtest('wheel', ...at(body.x + body.w / 2, body.y + body.h / 2), 'up', 'ctrl');
    await waitFor(() => state(driver, `(s.studioNodes[0].fontSize ?? 0) > window.__quorvaleTest.settings.getState().appFontSize`), 'a larger node font');
    assert.equal(await state(driver, 's.studioViewport.zoom'), 1);

    // Select the second node alone and delete it with the Delete key; its session closes.
    await drag([1500, 150], [900, 700], 3);
    await waitFor(async () => (await driver.findElements({ css: '[data-studio-node-id][data-selected]' })).length === 1, 'one selected');
    await driver.executeScript('document.activeElement?.blur()');
    await xtest('key', 'Delete');
    await waitFor(() => state(driver, 's.studioNodes.length === 1'), 'the node removed');
    await waitFor(
      () => driver.executeScript('return !window.__quorvaleTest.liveSessions().includes(arguments[0])', nodes[1].sessionId),
      'its session closed',
    );

    // Three pictures dropped from another program land 30 units apart.
    await xtest('drag', ...at(900, 600), ...pictures);
    await waitFor(() => state(driver, 's.studioMedia.length === 3'), 'three media items');
    const placed = await state(driver, 's.studioMedia.map((m) => [m.x, m.y, m.src])');
    placed.sort((a, b) => a[0] - b[0]);
    assert.deepEqual(placed.map((p) => p[2]).sort(), [...pictures].sort());
    assert.equal(placed[1][0] - placed[0][0], 30);
    assert.equal(placed[2][1] - placed[1][1], 30);

    // The remaining node's terminal shows its output again after a switch to another tab and back.
    const studioId = await state(driver, 's.activeWorkspaceId');
    await driver.executeScript('window.__quorvaleTest.app.getState().addWorkspace()');
    await waitFor(async () => (await driver.findElements({ css: '[data-studio-canvas]' })).length === 0, 'the other tab');
    await driver.executeScript('window.__quorvaleTest.app.getState().switchWorkspace(arguments[0])', studioId);
    await waitFor(async () => (await terminalText(driver, nodes[0].sessionId)).includes('FAKE-AGENT claude'), 'the replayed output');
  } finally {
    await mouse.close();
    await stop();
  }
});
