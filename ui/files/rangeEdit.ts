// The editor's own changes to its text area (undo, redo), made so that the engine's work stays in
// proportion to the change. The engine types a text with line breaks in line by line, each line
// a separate insertion that lays the rest of the text out again: a long stretch of lines typed
// into a large file holds the window for minutes. Such a stretch goes in with one replacement
// (one layout of the whole text); a stretch within a line is typed, which the engine lays out
// from the change on.

/**
 * Puts `text` in place of [from, to) of the text area's text, the caret after it. Answers true
 * when the engine typed it (its input event has run), false when it went in as one replacement,
 * which makes no input event: the caller then handles the input itself.
 */
export function replaceRange(ta: HTMLTextAreaElement, from: number, to: number, text: string): boolean {
  const expected = ta.value.slice(0, from) + text + ta.value.slice(to);
  if (!text.includes('\n')) {
    ta.setSelectionRange(from, to);
    const typed = text === '' ? document.execCommand?.('delete') : document.execCommand?.('insertText', false, text);
    if (typed && ta.value === expected) return true;
  }
  ta.setRangeText(text, from, to, 'end');
  // What the engine typed in part (a refused insertion can leave some) is set right whole.
  if (ta.value !== expected) {
    ta.value = expected;
    ta.setSelectionRange(from + text.length, from + text.length);
  }
  return false;
}
