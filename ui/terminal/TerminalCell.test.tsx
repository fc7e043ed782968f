import { Suspense } from 'react';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useSettingsStore } from '../app/settingsStore';
import { useAppStore } from '../app/appStore';
import { TerminalCell, type TerminalCellRecord } from './TerminalCell';
import { FAKED_TIMERS, installTerminalTestEnv } from './testSupport';
import { loadTerminalView } from './XTerminal';

vi.mock('../bridge/core', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  invoke: vi.fn(),
  listen: vi.fn(),
  isDesktopHost: vi.fn(),
}));

installTerminalTestEnv();

const claude: TerminalCellRecord = { cellIndex: 2, preset: { id: 'claude', name: 'Claude Code', color: '#d97757' } };

function setup(cell: TerminalCellRecord = claude, focusCellIndex: number | null = null) {
  const store = {
    clearFocusCellIndex: vi.fn(),
    setLastFocusedCellIndex: vi.fn(),
    setCellLabel: vi.fn(),
    closeAgent: vi.fn(async () => {}),
  };
  useAppStore.setState({ ...store, focusCellIndex });
  const onTabMouseDown = vi.fn();
  const view = render(
    <TerminalCell
      cell={cell}
      sessionId="s1"
      isDragging={false}
      isDragOver={false}
      cellIndex={cell.cellIndex}
      onTabMouseDown={onTabMouseDown}
    />,
  );
  return { store, onTabMouseDown, view };
}

const initialAppState = useAppStore.getState();

// The widget's script is in before any cell mounts, as it is once the first screen is drawn.
beforeAll(async () => {
  await loadTerminalView();
});

// The widget's own frame callbacks must not outlive it, so the frames are the fake clock's.
beforeEach(() => {
  vi.useFakeTimers({ toFake: [...FAKED_TIMERS] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useAppStore.setState(initialAppState, true);
  useSettingsStore.setState({ fontSize: 14 });
});

const labelField = () => document.querySelector<HTMLInputElement>('.terminal-cell-header input')!;

describe('TerminalCell header', () => {
  it('shows the preset name, or the custom label, in lower case', () => {
    setup();
    expect(screen.getByText('claude code')).toHaveAttribute('title', 'Double-click to rename');
    setup({ ...claude, customLabel: 'Reviewer' });
    expect(screen.getByText('reviewer')).toBeInTheDocument();
  });

  it.each([
    ['a new name, saved with Enter', 'api work', 'Enter', 'api work'],
    ['the preset’s own name with blanks around it, stored as empty', '  Claude Code ', 'Enter', ''],
    ['a name left by moving the focus away', 'docs', 'blur', 'docs'],
  ])('renames to %s', (_name, typed, finish, stored) => {
    const { store } = setup({ ...claude, customLabel: 'Old' });
    fireEvent.doubleClick(screen.getByText('old'));
    const field = labelField();
    expect(field).toHaveValue('Old');
    expect(field).toHaveAttribute('maxLength', '32');
    fireEvent.change(field, { target: { value: typed } });
    if (finish === 'blur') fireEvent.blur(field);
    else fireEvent.keyDown(field, { key: finish });
    expect(store.setCellLabel).toHaveBeenCalledTimes(1);
    expect(store.setCellLabel).toHaveBeenCalledWith(2, stored);
    expect(document.querySelector('.terminal-cell-header input')).toBeNull();
  });

  it('Escape cancels the rename', () => {
    const { store } = setup();
    fireEvent.doubleClick(screen.getByText('claude code'));
    fireEvent.change(labelField(), { target: { value: 'nope' } });
    fireEvent.keyDown(labelField(), { key: 'Escape' });
    expect(store.setCellLabel).not.toHaveBeenCalled();
    expect(screen.getByText('claude code')).toBeInTheDocument();
  });

  it('starts a cell drag from the header, but not from the close button or while renaming', () => {
    const { store, onTabMouseDown } = setup();
    fireEvent.mouseDown(screen.getByText('claude code'));
    expect(onTabMouseDown).toHaveBeenCalledWith(2);
    const close = screen.getByRole('button', { name: 'Close agent' });
    fireEvent.mouseDown(close);
    fireEvent.click(close);
    expect(store.closeAgent).toHaveBeenCalledWith(2);
    fireEvent.doubleClick(screen.getByText('claude code'));
    fireEvent.mouseDown(labelField());
    fireEvent.mouseDown(document.querySelector('.terminal-cell-header')!);
    expect(onTabMouseDown).toHaveBeenCalledTimes(1);
  });
});

describe('TerminalCell font size and focus', () => {
  function wheel(target: Element, init: WheelEventInit): WheelEvent {
    const e = new WheelEvent('wheel', { bubbles: true, cancelable: true, ...init });
    act(() => {
      target.dispatchEvent(e);
    });
    return e;
  }

  it('Ctrl + wheel changes the terminal font size within 8 to 32 instead of scrolling, and the terminals refit', () => {
    setup();
    const term = document.querySelector('.xterm')!;
    const refits = vi.fn();
    window.addEventListener('quorvale-refit', refits);
    useSettingsStore.setState({ fontSize: 31 });
    expect(wheel(term, { deltaY: -100, ctrlKey: true }).defaultPrevented).toBe(true);
    expect(useSettingsStore.getState().fontSize).toBe(32);
    const setFontSize = vi.spyOn(useSettingsStore.getState(), 'setFontSize');
    wheel(term, { deltaY: -100, ctrlKey: true });
    expect(setFontSize).not.toHaveBeenCalled();
    wheel(term, { deltaY: 100, metaKey: true });
    wheel(term, { deltaY: 100, ctrlKey: true, shiftKey: true });
    wheel(term, { deltaY: 100, ctrlKey: true, altKey: true });
    wheel(term, { deltaY: 100 });
    expect(useSettingsStore.getState().fontSize).toBe(31);
    useSettingsStore.setState({ fontSize: 8 });
    wheel(term, { deltaY: 100, ctrlKey: true });
    expect(useSettingsStore.getState().fontSize).toBe(8);
    expect(refits).toHaveBeenCalled();
    window.removeEventListener('quorvale-refit', refits);
  });

  it('takes the focus when the store asks for this cell, and records itself as focused', () => {
    const { store } = setup(claude, 2);
    expect(store.clearFocusCellIndex).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(document.querySelector('.xterm-helper-textarea'));
    expect(store.setLastFocusedCellIndex).toHaveBeenCalledWith(2);
  });
});

describe('TerminalCell under a suspending screen', () => {
  // A workspace switch can suspend the screen while a lazily loaded view arrives: the grid is
  // hidden meanwhile and shown again as it was, which re-runs only layout effects.
  it('comes back bound to its session after being hidden and shown again', async () => {
    Object.defineProperty(navigator, 'webdriver', { value: true, configurable: true });
    try {
      let release = () => {};
      const pending = new Promise<void>((r) => (release = r));
      let waiting = false;
      function Gate() {
        if (waiting) throw pending;
        return null;
      }
      const tree = () => (
        <Suspense fallback={null}>
          <Gate />
          <TerminalCell cell={claude} sessionId="s1" isDragging={false} isDragOver={false} cellIndex={2} onTabMouseDown={() => {}} />
        </Suspense>
      );
      const bound = () => [...(window.__quorvaleTerminalViews ?? [])].map((v) => v.sessionId);
      const { rerender } = render(tree());
      expect(bound()).toEqual(['s1']);

      waiting = true;
      act(() => rerender(tree()));
      expect(bound()).toEqual([]);

      waiting = false;
      await act(async () => {
        release();
        await pending;
      });
      expect(bound()).toEqual(['s1']);
    } finally {
      Reflect.deleteProperty(navigator, 'webdriver');
    }
  });
});
