// Pages for browser-view checks: a loopback server and the screen's colours.
import { createServer } from 'node:http';
import { invoke, waitFor } from './app.mjs';
import { xtest } from './xtest.mjs';

export const USER_AGENT =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36';

// A loopback server: /colour/<hex> is a page of one colour, `extra` maps paths to pages, /probe tries what a page must not
// reach, POST /report collects what pages report. `reports`, `agents` and `paths` fill as requests come.
export async function pageServer(extra = {}) {
  const reports = [];
  const agents = [];
  const paths = [];
  const server = createServer((req, res) => {
    agents.push(req.headers['user-agent']);
    paths.push(req.url);
    if (req.method === 'POST' && req.url === '/report') {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        reports.push(JSON.parse(body));
        res.end();
      });
      return;
    }
    const colour = /^\/colour\/([0-9a-f]{6})/.exec(req.url);
    res.setHeader('Content-Type', 'text/html');
    if (colour) {
      res.end(`<!doctype html><html style="margin:0;height:100%;background:#${colour[1]}"><body></body></html>`);
      return;
    }
    // Extra pages by path (the query is the page's own); a function answers by itself.
    const page = extra[req.url.split('?')[0]];
    if (typeof page === 'function') {
      page(req, res);
      return;
    }
    if (page) {
      res.end(page);
      return;
    }
    res.statusCode = 404;
    res.end('no such page');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, reports, agents, paths, base: `http://127.0.0.1:${server.address().port}` };
}

export async function screenOrigin(driver) {
  await waitFor(async () => (await invoke(driver, 'plugin:window|is_maximized')).ok, 'maximised');
  await waitFor(() => driver.executeScript('return window.innerWidth === screen.width'), 'the page at the screen size');
  return (await invoke(driver, 'plugin:window|inner_position')).ok;
}

export async function colourAt(x, y) {
  return (await xtest('pixel', Math.round(x), Math.round(y))).split(' ').map(Number);
}

export const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);

export async function waitForColour(x, y, rgb, what, timeout = 30000) {
  await waitFor(async () => near(await colourAt(x, y), rgb), what, timeout);
}
