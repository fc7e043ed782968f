// What the application's processes spend, read from /proc: the application itself and its web
// processes (not the programs running in its terminals).
import { readFileSync, readdirSync } from 'node:fs';

const TICK_MS = 10; // USER_HZ is 100 on Linux

function stat(pid) {
  const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const comm = s.slice(s.indexOf('(') + 1, s.lastIndexOf(')'));
  const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
  return { pid: Number(pid), comm, ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]), start: Number(f[19]) };
}

function allStats() {
  const out = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      out.push(stat(d));
    } catch {}
  }
  return out;
}

/**
 * The application started under `parentPid` (the driver), and its web processes; `name` is the
 * start of another program's process name (the bare window's).
 */
export function appProcesses(parentPid, name = 'quorvale') {
  const stats = allStats();
  const app = stats.find((s) => s.ppid === parentPid && s.comm.startsWith(name));
  if (!app) return [];
  return [app.pid, ...stats.filter((s) => s.ppid === app.pid && s.comm.startsWith('WebKit')).map((s) => s.pid)];
}

/** Processor time of the processes so far, in milliseconds. */
export function cpuMs(pids) {
  let t = 0;
  for (const p of pids) {
    try {
      t += stat(p).ticks * TICK_MS;
    } catch {}
  }
  return t;
}

/** Resident memory of the processes, in MiB. */
export function rssMiB(pids) {
  let kb = 0;
  for (const p of pids) {
    try {
      kb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p}/status`, 'utf8'))?.[1] ?? 0);
    } catch {}
  }
  return kb / 1024;
}

/** Shares of one core that each group of processes used over the same `ms` milliseconds. */
export async function cpuShares(groups, ms) {
  const c0 = groups.map(cpuMs);
  const t0 = performance.now();
  await new Promise((r) => setTimeout(r, ms));
  const dt = performance.now() - t0;
  return groups.map((g, i) => (cpuMs(g) - c0[i]) / dt);
}

/** Live processes whose environment marks them as belonging to the terminal session `id`. */
export function sessionProcesses(id, command) {
  const out = [];
  for (const s of allStats()) {
    if (command && s.comm !== command) continue;
    try {
      if (readFileSync(`/proc/${s.pid}/stat`, 'utf8').includes(') Z ')) continue;
      const env = readFileSync(`/proc/${s.pid}/environ`, 'utf8');
      if (env.includes(`QUORVALE_SESSION=${id}\0`)) out.push(s.pid);
    } catch {}
  }
  return out;
}

/** Median of a list of numbers. */
export const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
/** The value below which `q` (0..1) of the list lies. */
export const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
