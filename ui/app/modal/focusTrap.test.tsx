import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useRef, useState } from 'react';
import { usePopover } from '../overlay/usePopover';
import { isModalOpen, useModalFocus } from './useModalFocus';

function Dialog({ name, onEscape, onConfirm }: { name: string; onEscape?: () => void; onConfirm?: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useModalFocus(ref, { onEscape });
  return (
    <div ref={ref} role="dialog" aria-label={name}>
      <button type="button">{`${name} first`}</button>
      <button type="button" data-autofocus>{`${name} cancel`}</button>
      <button type="button" onClick={onConfirm}>{`${name} confirm`}</button>
    </div>
  );
}

// A terminal's input behind the dialogs, and a window listener installed after the trap (as
// every view's is), which must see nothing while a dialog is open.
function Page({ dialogs, onEscape }: { dialogs: string[]; onEscape?: () => void }) {
  return (
    <>
      <textarea aria-label="terminal" />
      {dialogs.map((d) => (
        <Dialog key={d} name={d} onEscape={onEscape} />
      ))}
    </>
  );
}

const active = () => (document.activeElement as HTMLElement | null)?.textContent || document.activeElement?.getAttribute('aria-label');
const key = (key: string, init: KeyboardEventInit = {}, target: Element = document.activeElement ?? document.body) =>
  fireEvent.keyDown(target, { key, bubbles: true, cancelable: true, ...init });

let behind: string[];
const onWindowKey = (e: KeyboardEvent) => behind.push(e.key);

beforeEach(() => {
  behind = [];
  window.addEventListener('keydown', onWindowKey, true);
});
afterEach(() => {
  window.removeEventListener('keydown', onWindowKey, true);
  cleanup();
});

describe('modal dialogs own the keyboard', () => {
  it('take the focus on their safe button, keep Tab inside, give Escape to the dialog alone, and hand the focus back', () => {
    const onEscape = vi.fn();
    const { rerender } = render(<Page dialogs={[]} onEscape={onEscape} />);
    const terminal = document.querySelector('textarea')!;
    terminal.focus();
    rerender(<Page dialogs={['close']} onEscape={onEscape} />);
    expect(isModalOpen()).toBe(true);
    expect(active()).toBe('close cancel');

    for (const [k, shift, expected] of [
      ['Tab', false, 'close confirm'],
      ['Tab', false, 'close first'],
      ['Tab', true, 'close confirm'],
      ['Tab', true, 'close cancel'],
    ] as const) {
      expect(key(k, { shiftKey: shift })).toBe(false);
      expect(active()).toBe(expected);
    }
    expect(behind).toEqual([]);

    key('Escape');
    expect(onEscape).toHaveBeenCalledTimes(1);
    expect(behind).toEqual([]);

    rerender(<Page dialogs={[]} onEscape={onEscape} />);
    expect(isModalOpen()).toBe(false);
    expect(document.activeElement).toBe(terminal);
    key('x');
    expect(behind).toEqual(['x']);
  });

  it('keep keys and the focus from reaching what lies behind them', () => {
    render(<Page dialogs={['close']} />);
    const terminal = document.querySelector('textarea')!;
    // Something behind tries to take the focus: it comes straight back.
    act(() => terminal.focus());
    expect(active()).toBe('close cancel');
    // A key aimed behind the dialog is dropped, with what it would produce.
    for (const type of ['keyDown', 'keyPress', 'keyUp'] as const) {
      expect(fireEvent[type](terminal, { key: 'e', bubbles: true, cancelable: true })).toBe(false);
    }
    expect(fireEvent.input(terminal, { bubbles: true, cancelable: true })).toBe(false);
    expect(behind).toEqual([]);
    // Keys inside the dialog go on to its controls.
    const inside = vi.fn();
    document.querySelector('[role="dialog"]')!.addEventListener('keydown', inside);
    key('Enter');
    expect(inside).toHaveBeenCalledTimes(1);
  });

  it('give Escape to a menu open over them first, and the next one to the dialog', () => {
    const onEscape = vi.fn();
    function Menu({ onDismiss }: { onDismiss: () => void }) {
      const ref = useRef<HTMLDivElement>(null);
      usePopover(ref, { onDismiss });
      return <div ref={ref} role="menu" />;
    }
    function Over() {
      const [menu, setMenu] = useState(true);
      return (
        <>
          <Dialog name="setup" onEscape={onEscape} />
          {menu ? <Menu onDismiss={() => setMenu(false)} /> : null}
        </>
      );
    }
    render(<Over />);
    act(() => void key('Escape'));
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(onEscape).not.toHaveBeenCalled();
    key('Escape');
    expect(onEscape).toHaveBeenCalledTimes(1);
    expect(behind).toEqual([]);
  });

  it('stack: only the top dialog has the keys, and closing it returns the focus to the one below', () => {
    function Stack() {
      const [top, setTop] = useState(true);
      return (
        <>
          <Dialog name="lower" />
          {top ? <Dialog name="upper" onEscape={() => setTop(false)} /> : null}
        </>
      );
    }
    render(<Stack />);
    expect(active()).toBe('upper cancel');
    key('Tab');
    key('Tab');
    expect(active()).toBe('upper first');
    act(() => void key('Escape'));
    expect(active()).toBe('lower cancel');
    expect(isModalOpen()).toBe(true);
  });
});
