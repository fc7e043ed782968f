import { initQuietCaret, resetQuietCaretForTests } from './quietCaret';

describe('quiet caret', () => {
  let posted: unknown[];
  let windowFocused: boolean;

  beforeEach(() => {
    vi.useFakeTimers();
    posted = [];
    windowFocused = true;
    vi.spyOn(document, 'hasFocus').mockImplementation(() => windowFocused);
    (window as unknown as { webkit: unknown }).webkit = { messageHandlers: { quietCaret: { postMessage: (v: unknown) => posted.push(v) } } };
    resetQuietCaretForTests();
    document.body.innerHTML =
      '<textarea class="xterm-helper-textarea" id="t1"></textarea><textarea class="xterm-helper-textarea" id="t2"></textarea>' +
      '<input id="field"><textarea id="notes"></textarea>';
    initQuietCaret();
  });

  afterEach(() => {
    delete (window as unknown as { webkit?: unknown }).webkit;
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  const focus = (id: string) => {
    document.getElementById(id)!.focus();
    vi.runAllTimers();
  };

  it('tells the host when a terminal takes or gives up the focus, once per change', () => {
    vi.runAllTimers();
    focus('t1');
    focus('t2'); // from one terminal to another: still a terminal
    focus('field');
    focus('notes'); // an ordinary text area keeps its blinking caret
    focus('t2');
    expect(posted).toEqual([true, false, true]);
  });

  it('lets the caret blink again when the window loses the keyboard, and holds it when it comes back', () => {
    focus('t1');
    windowFocused = false;
    window.dispatchEvent(new Event('blur'));
    vi.runAllTimers();
    windowFocused = true;
    window.dispatchEvent(new Event('focus'));
    vi.runAllTimers();
    expect(posted.slice(-3)).toEqual([true, false, true]);
  });

  it('tells nothing outside the desktop host', () => {
    delete (window as unknown as { webkit?: unknown }).webkit;
    expect(() => focus('t1')).not.toThrow();
    expect(posted).toEqual([]);
  });
});
