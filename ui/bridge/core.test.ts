import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  COMMAND_NAMES,
  confirm,
  createWebviewWindow,
  getCurrentWindow,
  invoke,
  isDesktopHost,
  listen,
  openDialog,
  readText,
  type BridgeEvent,
} from './core';

// A stand-in for the host's bridge object: records calls, keeps listeners, answers from a table.
function installHost(answers: Record<string, unknown> = {}) {
  const listeners = new Map<string, Map<number, (e: BridgeEvent<unknown>) => void>>();
  let next = 1;
  const host = {
    invoke: vi.fn((cmd: string) => (cmd in answers ? Promise.resolve(answers[cmd]) : Promise.resolve(null))),
    listen: vi.fn((event: string, handler: (e: BridgeEvent<unknown>) => void) => {
      const id = next++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event)!.set(id, handler);
      return id;
    }),
    unlisten: (event: string, id: number) => listeners.get(event)?.delete(id),
    convertFileSrc: (p: string) => `qvfile://localhost/${encodeURIComponent(p)}`,
    windowLabel: 'quorvale-17',
    os: 'linux',
    emit: (event: string, payload: unknown) =>
      Array.from(listeners.get(event)?.entries() ?? []).forEach(([id, h]) => h({ event, id, payload, windowLabel: 'quorvale-17' })),
  };
  (window as unknown as { __QUORVALE_INTERNALS__?: unknown }).__QUORVALE_INTERNALS__ = host;
  return host;
}

afterEach(() => {
  delete (window as unknown as { __QUORVALE_INTERNALS__?: unknown }).__QUORVALE_INTERNALS__;
});

describe('command table', () => {
  it('the generated command types are current with config/commands.json', async () => {
    const gen = await import('../../tools/gen-command-types.mjs' as string);
    const table = JSON.parse(readFileSync('config/commands.json', 'utf8'));
    expect(readFileSync('ui/bridge/commands.gen.ts', 'utf8')).toBe(gen.generateCommandTypes(table));
    expect(COMMAND_NAMES).toHaveLength(table.commands.length);
  });

  it('invoke takes only table names with their own argument objects', () => {
    // Checked by the type checker (npm run build); never run.
    const typeChecks = () => {
      void invoke<string>('create_pty', { rows: 24, cols: 80 });
      void invoke('create_pty', { shell: null, cwd: '/tmp', rows: 24, cols: 80 });
      void invoke('get_app_version');
      void invoke('plugin:window|minimize');
      // @ts-expect-error unknown command
      void invoke('create_ptyy', {});
      // @ts-expect-error rows is a number
      void invoke('resize_pty', { sessionId: 'a', rows: '24', cols: 80 });
      // @ts-expect-error sessionId is required
      void invoke('close_pty', {});
      // @ts-expect-error bytes travel as an array of numbers
      void invoke('save_binary_to_downloads', { filename: 'a', data: 'AAEC' });
    };
    expect(typeof typeChecks).toBe('function');
  });
});

describe('outside the desktop host', () => {
  it('commands and subscriptions reject', async () => {
    expect(isDesktopHost()).toBe(false);
    await expect(invoke('get_app_version')).rejects.toThrow('The desktop bridge is not available.');
    await expect(listen('pty-output', () => {})).rejects.toThrow('The desktop bridge is not available.');
  });
});

describe('inside the desktop host', () => {
  let host: ReturnType<typeof installHost>;
  beforeEach(() => {
    host = installHost({ 'plugin:clipboard-manager|read_text': null, 'plugin:dialog|confirm': true });
  });

  it('passes command names and arguments through unchanged', async () => {
    await invoke('resize_pty', { sessionId: 's', rows: 24, cols: 80 });
    expect(host.invoke).toHaveBeenCalledWith('resize_pty', { sessionId: 's', rows: 24, cols: 80 });
    await openDialog({ directory: true, multiple: true });
    expect(host.invoke).toHaveBeenLastCalledWith('plugin:dialog|open', { directory: true, multiple: true });
    await createWebviewWindow('quorvale-5', { url: '/', width: 1400, height: 900, center: true, decorations: false });
    expect(host.invoke).toHaveBeenLastCalledWith('plugin:webview|create_webview_window', {
      label: 'quorvale-5', url: '/', width: 1400, height: 900, center: true, decorations: false,
    });
  });

  it('answers the clipboard text, and the empty text for an empty clipboard', async () => {
    expect(await readText()).toBe('');
    expect(await confirm('Sure?')).toBe(true);
  });

  it('an unlistened subscription receives nothing more', async () => {
    const seen: unknown[] = [];
    const stop = await listen<number>('sysmon-update', (e) => seen.push(e.payload));
    host.emit('sysmon-update', 1);
    stop();
    host.emit('sysmon-update', 2);
    expect(seen).toEqual([1]);
  });

  it('a close request destroys the window unless the handler prevents it or fails', async () => {
    const w = getCurrentWindow();
    expect(w.label).toBe('quorvale-17');
    let mode: 'hold' | 'fail' | 'let go' = 'hold';
    await w.onCloseRequested(async (e) => {
      if (mode === 'hold') e.preventDefault();
      if (mode === 'fail') throw new Error('teardown failed');
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.emit('window:close-requested', null);
    mode = 'fail';
    host.emit('window:close-requested', null);
    await vi.waitFor(() => expect(logged).toHaveBeenCalled());
    expect(host.invoke).not.toHaveBeenCalledWith('plugin:window|destroy', expect.anything());
    mode = 'let go';
    host.emit('window:close-requested', null);
    await vi.waitFor(() => expect(host.invoke).toHaveBeenCalledWith('plugin:window|destroy', {}));
    logged.mockRestore();
  });
});
