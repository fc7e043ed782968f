// The anchor window: a bare GTK + WebKitGTK window (bench_bare_window) showing one of the plain
// pages in bench/pages, driven by WebKitWebDriver as the application is.
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchWindow, waitFor } from '../tests/e2e/app.mjs';

export const BARE = resolve(
  process.env.QUORVALE_BARE_WINDOW ?? join(dirname(process.env.QUORVALE_APP ?? 'build/test/quorvale'), 'bench', 'bench_bare_window'),
);

/** The file address of a page in bench/pages. */
export const pageUrl = (name) => pathToFileURL(resolve(dirname(new URL(import.meta.url).pathname), 'pages', name)).href;

/**
 * Starts the bare window on `page`, at `at` ([x, y]) when given; answers as launchWindow does,
 * once the page has loaded.
 */
export async function launchBare(page, at = null) {
  const args = [pageUrl(page), ...(at ? at.map(String) : [])];
  const w = await launchWindow({ binary: BARE, args, browserName: 'bare-window' });
  await waitFor(() => w.driver.executeScript('return document.readyState === "complete"'), 'the plain page', 60000);
  return w;
}
