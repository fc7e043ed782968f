// Puts a grid of shells on the real page through the application store's own actions.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../tests/e2e/app.mjs';

function act(driver, action, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(window.__quorvaleTest.app.getState()[arguments[0]](...arguments[1])).then(() => done(null), (e) => done(String(e)));`,
    action,
    args,
  );
}

/** Launches `count` shells in one grid workspace; answers their session ids once each shows a prompt. */
export async function launchShells(driver, home, count) {
  await waitFor(() => driver.executeScript('return !!window.__quorvaleTest'), 'the test hooks');
  const folder = join(home, 'project');
  mkdirSync(folder, { recursive: true });
  await act(driver, 'dismissWelcome');
  await act(driver, 'setCellsFromInventory', { terminal: count });
  await act(driver, 'setWorkingDirectory', folder);
  const err = await act(driver, 'launch');
  if (err) throw new Error(`launch: ${err}`);
  const ids = await waitFor(
    () =>
      driver.executeScript(
        `const s = window.__quorvaleTest.app.getState();
         const ids = Object.values(s.sessions);
         return s.view === 'grid' && ids.length === arguments[0] ? ids : null;`,
        count,
      ),
    'the grid',
    60000,
  );
  await waitFor(
    () =>
      driver.executeScript(
        `return arguments[0].every((id) => /[$#] *$/.test(window.__quorvaleTest.sessionBuffer(id).trimEnd()));`,
        ids,
      ),
    'a prompt in every shell',
    60000,
  );
  return ids;
}
