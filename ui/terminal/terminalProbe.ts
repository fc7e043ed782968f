// What automation sees of a terminal view: the end-to-end checks and the rendering benchmark
// read the widget and its text through this shape (the widget draws on a canvas).
import type { Terminal } from '@xterm/xterm';

export interface ProbedTerminalView {
  readonly term: Terminal;
  readonly container: HTMLElement;
  readonly sessionId: string | null;
  bufferText(): string;
}

declare global {
  interface Window {
    __quorvaleTerminalViews?: Set<ProbedTerminalView>;
  }
}
