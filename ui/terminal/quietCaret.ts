// Tells the desktop host whether a terminal's input field holds the focus of this window. The
// terminal draws its own cursor; the field under it is invisible, yet the engine blinks its
// caret, and every blink redraws the page and keeps the display timer running for a good many
// frames. Knowing this, the host holds that caret still while the focus stays there.

import { isTerminalInput } from './terminalInput';

const CHANNEL = 'quietCaret';

type Channel = { postMessage(value: unknown): void };

function channel(): Channel | undefined {
  return (window as unknown as { webkit?: { messageHandlers?: Record<string, Channel> } }).webkit?.messageHandlers?.[CHANNEL];
}

function terminalHasFocus(): boolean {
  return document.hasFocus() && isTerminalInput(document.activeElement);
}

// The host starts each page with the caret blinking as usual.
let told = false;
let pending = false;

function check(): void {
  pending = false;
  const quiet = terminalHasFocus();
  if (quiet === told) return;
  const target = channel();
  if (!target) return;
  told = quiet;
  try {
    target.postMessage(quiet);
  } catch {
    told = !quiet;
  }
}

// Focus moves in pairs (out of one element, into another, or out of the window): one look after
// the last of them is enough.
function schedule(): void {
  if (pending) return;
  pending = true;
  setTimeout(check, 0);
}

let installed = false;

/** Follows the focus for the life of the page. */
export function initQuietCaret(): void {
  if (installed) return;
  installed = true;
  // Captured: focus and blur do not bubble, and the window's own arrive when it gains or loses
  // the keyboard.
  document.addEventListener('focus', schedule, true);
  document.addEventListener('blur', schedule, true);
  window.addEventListener('focus', schedule);
  window.addEventListener('blur', schedule);
  schedule();
}

/** For tests: forgets what was told. */
export function resetQuietCaretForTests(): void {
  told = false;
  pending = false;
}
