// Downloads that a page in a browser cell starts: asked in the cell before anything is written,
// saved under a free name beside the user's file of the same name, and a further download of the
// page refused while the question stands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor, storeAction } from './app.mjs';
import { pageServer } from './browserpages.mjs';

const attachment = (name, body) => (req, res) => {
  res.setHeader('Content-Type', 'application/octet-stream');
  res.setHeader('Content-Disposition', `attachment; filename="${name}"`);
  res.setHeader('Content-Length', Buffer.byteLength(body));
  res.end(body);
};

test('a page\'s download is asked first, keeps the user\'s file of its name, and refuses the next while asked', async () => {
  // The page clicks a download link as it loads, and frames a second download once the test lets it.
  let letSecond;
  const second = new Promise((r) => (letSecond = r));
  const { server, paths, base } = await pageServer({
    '/start': `<!doctype html><body><script>
      const a = document.createElement('a');
      a.href = '/file/report.txt';
      a.download = '';
      document.body.append(a);
      a.click();
      fetch('/second').then(() => {
        const f = document.createElement('iframe');
        f.src = '/file/other.bin';
        document.body.append(f);
      });
    </script></body>`,
    '/file/report.txt': attachment('report.txt', 'fresh bytes'),
    '/file/other.bin': attachment('other.bin', 'never written'),
    '/second': (req, res) => void second.then(() => res.end('go')),
  });
  const { driver, home, stop } = await launch({ env: { XDG_CONFIG_HOME: '' } });
  const folder = join(home, 'Downloads');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'report.txt'), 'the user\'s');
  const entries = () => readdirSync(folder).sort();
  const act = (action, ...args) => storeAction(driver, 'app', action, ...args);
  const question = () =>
    driver.executeScript(`const q = document.querySelector('[data-download-state="asked"]');
      return q && { text: q.textContent, refused: !!q.querySelector('[data-download-refused]') };`);
  try {
    await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
    await driver.executeScript('window.__quorvaleTest.settings.setState({ studioDefaultBrowserUrl: arguments[0] })', `${base}/start`);
    await act('dismissWelcome');
    await act('setCellsFromInventory', { browser: 1 });
    await act('setWorkingDirectory', home);
    await act('launch');

    // Asked in the cell, with the name, the size and the page's host; nothing written meanwhile.
    const asked = await waitFor(question, 'the question in the cell');
    assert.match(asked.text, /127\.0\.0\.1 wants to save report\.txt \(11 B\)/);
    assert.deepEqual(entries(), ['report.txt']);

    // A second download while it stands is refused: its response came, nothing of it was written.
    letSecond();
    await waitFor(async () => (await question())?.refused, 'the refusal shown on the question');
    assert.ok(paths.includes('/file/other.bin'));
    assert.deepEqual(entries(), ['report.txt']);

    // Saved beside the user's file, under a name that was free; the user's file is as it was.
    await driver.findElement({ css: '[data-download-save]' }).click();
    const saved = await waitFor(
      () => driver.executeScript('return document.querySelector(\'[data-download-state="saved"]\')?.textContent'),
      'the download saved',
    );
    assert.match(saved, /Saved report \(1\)\.txt/);
    assert.deepEqual(entries(), ['report (1).txt', 'report.txt']);
    assert.equal(readFileSync(join(folder, 'report.txt'), 'utf8'), 'the user\'s');
    assert.equal(readFileSync(join(folder, 'report (1).txt'), 'utf8'), 'fresh bytes');
  } finally {
    await stop();
    server.close();
  }
});
