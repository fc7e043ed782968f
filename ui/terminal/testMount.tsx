// Lets the end-to-end checks and the rendering benchmark put a terminal cell on the page
// for a session they opened themselves. Loaded only while automation drives the page.

import { createRoot, type Root } from 'react-dom/client';
import { presetMap } from '../agents/presets';
import { TerminalCell } from './TerminalCell';
import type { ProbedTerminalView } from './terminalProbe';

let root: Root | null = null;
let host: HTMLDivElement | null = null;

function unmount(): void {
  root?.unmount();
  host?.remove();
  root = null;
  host = null;
}

function resize(width: number, height: number): void {
  if (!host) return;
  host.style.width = `${width}px`;
  host.style.height = `${height}px`;
}

/** Shows one terminal cell for `sessionId`, `width` × `height` CSS pixels at the page's origin. */
function mount(sessionId: string, width = 900, height = 500): void {
  unmount();
  host = document.createElement('div');
  Object.assign(host.style, { position: 'fixed', left: '0', top: '0', zIndex: '1000' });
  document.body.append(host);
  resize(width, height);
  root = createRoot(host);
  root.render(
    <TerminalCell
      cell={{ cellIndex: 0, preset: presetMap.terminal }}
      sessionId={sessionId}
      isDragging={false}
      isDragOver={false}
      cellIndex={0}
      onTabMouseDown={() => {}}
    />,
  );
}

function view(sessionId: string): ProbedTerminalView | undefined {
  return [...(window.__quorvaleTerminalViews ?? [])].find((v) => v.sessionId === sessionId);
}

Object.assign(window, { __quorvaleTerminalTest: { mount, unmount, resize, view } });
