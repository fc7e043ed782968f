// The application ends without its page's teardown: every session's jobs end with it, also
// those started with nohup or setsid.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { endOwnWindow, launch, invoke, waitFor, APP, processesOfHome } from './app.mjs';

// Live processes whose command line is exactly `argv` (zombies left out).
function running(argv) {
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmd = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      if (cmd === argv && stat[stat.lastIndexOf(')') + 2] !== 'Z') pids.push(Number(name));
    } catch {}
  }
  return pids;
}

// The application process started for `home`.
function appProcess(home) {
  for (const pid of processesOfHome(home)) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === APP) return pid;
    } catch {}
  }
  return null;
}

const alive = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0] !== 'Z';
  } catch {
    return false;
  }
};

async function startJobs(driver) {
  const base = 100000 + Math.floor(Math.random() * 800000);
  const jobs = [`sleep ${base + 1}`, `sleep ${base + 2}`];
  const id = (await invoke(driver, 'create_pty', { shell: '/bin/sh', cwd: null, rows: 24, cols: 80 })).ok;
  assert.ok(id, 'a session');
  await invoke(driver, 'write_pty', { sessionId: id, data: `nohup ${jobs[0]} >/dev/null 2>&1 & setsid ${jobs[1]} &\r` });
  await waitFor(() => jobs.every((j) => running(j).length > 0), 'the jobs running');
  return jobs;
}

for (const [how, end] of [
  ['SIGTERM', async ({ home }) => process.kill(appProcess(home), 'SIGTERM')],
  ['a destroyed window', async ({ driver }) => endOwnWindow(driver)],
]) {
  test(`nohup and setsid jobs end with the application: ${how}`, async () => {
    const app = await launch();
    try {
      const jobs = await startJobs(app.driver);
      const pid = appProcess(app.home);
      assert.ok(pid, 'the application process');
      await end(app);
      await waitFor(() => !alive(pid), 'the application gone', 30000);
      await waitFor(() => jobs.every((j) => running(j).length === 0), 'every job gone', 30000);
    } finally {
      await app.stop();
    }
  });
}
