import { afterEach, describe, expect, it, vi } from 'vitest';
import { replaceRange } from './rangeEdit';

// The engine's typing, as the page sees it: the selection replaced and an input event.
function engine(ta: HTMLTextAreaElement, refuse = false) {
  const calls: string[] = [];
  const exec = vi.fn((command: string, _ui?: boolean, text = '') => {
    calls.push(command === 'delete' ? 'delete' : text);
    if (refuse) return false;
    ta.setRangeText(command === 'delete' ? '' : text, ta.selectionStart, ta.selectionEnd, 'end');
    ta.dispatchEvent(new Event('input'));
    return true;
  });
  Object.defineProperty(document, 'execCommand', { value: exec, configurable: true });
  return calls;
}

afterEach(() => {
  delete (document as { execCommand?: unknown }).execCommand;
  document.body.innerHTML = '';
});

describe('replaceRange', () => {
  it.each([
    // [text, from, to, put in, text after, typed by the engine]
    ['hello world', 5, 5, ',', 'hello, world', true],
    ['hello world', 0, 6, '', 'world', true],
    ['hello world', 6, 11, 'there', 'hello there', true],
    // A stretch of lines is never typed line by line: one replacement, no input event.
    ['hello world', 5, 5, '\none\ntwo\n', 'hello\none\ntwo\n world', false],
    ['a\nb\nc', 1, 3, '\nB\nB', 'a\nB\nB\nc', false],
  ])('%j [%i, %i) with %j', (text, from, to, put, after, typed) => {
    const ta = document.body.appendChild(document.createElement('textarea'));
    ta.value = text;
    const calls = engine(ta);
    let inputs = 0;
    ta.addEventListener('input', () => inputs++);
    expect(replaceRange(ta, from, to, put)).toBe(typed);
    expect(ta.value).toBe(after);
    expect([ta.selectionStart, ta.selectionEnd]).toEqual([from + put.length, from + put.length]);
    expect(inputs).toBe(typed ? 1 : 0);
    if (put.includes('\n')) expect(calls).toEqual([]);
  });

  it('sets the text right when the engine refuses to type it', () => {
    const ta = document.body.appendChild(document.createElement('textarea'));
    ta.value = 'abc';
    engine(ta, true);
    expect(replaceRange(ta, 1, 2, 'XY')).toBe(false);
    expect(ta.value).toBe('aXYc');
    expect([ta.selectionStart, ta.selectionEnd]).toEqual([3, 3]);
  });
});
