// Helpers for running the real terminal widget under jsdom in unit tests, with the bridge
// mocked at its module boundary (`vi.mock('../bridge/core')` in the test file).

import { FitAddon } from '@xterm/addon-fit';
import { invoke, isDesktopHost, listen } from '../bridge/core';
import { dispatchPtyOutput, resetPtyBridgeForTests } from './ptyBridge';

/** The rows and columns the fit add-on proposes for every container; undefined for none. */
export const layout: { proposal: { rows: number; cols: number } | undefined } = { proposal: undefined };

/** What the mocked back end answers per command; a function gets the arguments. */
export const answers = new Map<string, unknown>();

export const FAKED_TIMERS = [
  'setTimeout',
  'clearTimeout',
  'setInterval',
  'clearInterval',
  'requestAnimationFrame',
  'cancelAnimationFrame',
  'Date',
] as const;

export function installTerminalTestEnv(): void {
  // The widget watches the device pixel ratio through a media query, which jsdom lacks.
  window.matchMedia ??= ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addListener() {},
    removeListener() {},
    addEventListener() {},
    removeEventListener() {},
    dispatchEvent: () => false,
  })) as typeof window.matchMedia;

  beforeEach(() => {
    resetPtyBridgeForTests();
    answers.clear();
    layout.proposal = undefined;
    vi.spyOn(FitAddon.prototype, 'proposeDimensions').mockImplementation(() => layout.proposal);
    vi.mocked(isDesktopHost).mockReturnValue(true);
    vi.mocked(listen).mockImplementation(async () => () => {});
    vi.mocked(invoke).mockImplementation(async (cmd: string, args?: unknown) => {
      const a = answers.get(cmd);
      if (typeof a === 'function') return a(args);
      if (a instanceof Error) throw a.message;
      return a ?? null;
    });
  });

  afterEach(() => {
    vi.mocked(invoke).mockReset();
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });
}

/** Delivers a "pty-output" event as the back end would. */
export function emitOutput(sessionId: string, data: string): void {
  dispatchPtyOutput({ sessionId, data });
}

/** The mocked bridge calls of one command, by their arguments. */
export function callsOf(cmd: string): Record<string, unknown>[] {
  return vi
    .mocked(invoke)
    .mock.calls.filter((c) => c[0] === cmd)
    .map((c) => (c[1] ?? {}) as Record<string, unknown>);
}

/** The acknowledgements sent, one row per session of each "ack_pty_output" call, in order. */
export function acksSent(): { sessionId: string; chars: number }[] {
  return callsOf('ack_pty_output').flatMap((a) =>
    (a.sessionIds as string[]).map((sessionId, i) => ({ sessionId, chars: (a.chars as number[])[i] })),
  );
}

/** The sizes sent with "resize_pty", as [rows, cols]. */
export function resizesSent(): [number, number][] {
  return callsOf('resize_pty').map((a) => [a.rows as number, a.cols as number]);
}

/** The texts sent with "write_pty". */
export function writesSent(): string[] {
  return callsOf('write_pty').map((a) => a.data as string);
}

/** A container of the given size in CSS pixels, placed at the page's origin. */
export function sizedContainer(width = 800, height = 480): HTMLDivElement {
  const el = document.createElement('div');
  document.body.append(el);
  Object.defineProperty(el, 'clientWidth', { configurable: true, get: () => width });
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => height });
  el.getBoundingClientRect = () => new DOMRect(0, 0, width, height);
  return el;
}
