/** The invisible field that takes a terminal's keys. */
export function isTerminalInput(el: Element | null): boolean {
  return el instanceof HTMLTextAreaElement && el.classList.contains('xterm-helper-textarea');
}
