import { act, fireEvent, render, waitFor } from '@testing-library/react';
import { presetMap } from '../../agents/presets';
import { computeInitialState, useAppStore, type GridCell } from '../appStore';
import { provideShellServices, resetShellServices } from '../services';
import { useSettingsStore } from '../settingsStore';
import { AgentGrid } from './AgentGrid';

vi.mock('../../bridge/core', async () => (await import('../testBridge')).bridgeMock());

vi.mock('../../terminal/TerminalCell', () => ({ TerminalCell: () => null }));

const cellsOf = (n: number, id = 'kanban'): GridCell[] => Array.from({ length: n }, (_, cellIndex) => ({ cellIndex, preset: presetMap[id] }));

function showGrid(n: number, sessions?: Record<number, string>, width = 1400) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
  const all = sessions ?? Object.fromEntries(Array.from({ length: n }, (_, i) => [i, `s${i}`]));
  useAppStore.setState({ ...computeInitialState(null), view: 'grid', cells: cellsOf(n), gridSize: n, sessions: all, freeformColumns: [], freeformRows: [] });
  return render(<AgentGrid />);
}

const box = () => document.querySelector('[data-grid-box]') as HTMLElement;
const slot = (i: number) => document.querySelector(`[data-cell-slot="${i}"]`) as HTMLElement;
const header = (i: number) => slot(i).querySelector('[data-cell-header]') as HTMLElement;

beforeEach(() => {
  resetShellServices();
  localStorage.clear();
  useSettingsStore.setState({ freeformResize: false });
});

describe('layout', () => {
  it('draws only cells with a session', () => {
    showGrid(3, { 0: 'a', 2: 'c' });
    expect([...document.querySelectorAll('[data-cell-slot]')].map((e) => e.getAttribute('data-cell-slot'))).toEqual(['0', '2']);
  });

  it('lays three cells out by area below 900 px and in one row from 900 px', async () => {
    showGrid(3, undefined, 899);
    expect(box().style.gridTemplateAreas).toBe('"left-top right" "left-bottom right"');
    expect(slot(2).style.gridArea).toContain('right');
    act(() => {
      Object.defineProperty(window, 'innerWidth', { configurable: true, value: 900 });
      window.dispatchEvent(new Event('resize'));
    });
    await waitFor(() => expect(box().style.gridTemplateColumns).toBe('1fr 1fr 1fr'));
    expect(slot(2).style.gridArea).toBe('');
  });

  it('shows resize handles only with the setting, on layouts without areas, and resets on double click', () => {
    useSettingsStore.setState({ freeformResize: true });
    showGrid(3);
    expect(document.querySelectorAll('[data-grid-handle]')).toHaveLength(0);
    act(() => useAppStore.setState({ cells: cellsOf(6), gridSize: 6, sessions: Object.fromEntries([0, 1, 2, 3, 4, 5].map((i) => [i, `s${i}`])), freeformColumns: [1.5, 0.5, 1], freeformRows: [1, 1] }));
    expect([...document.querySelectorAll('[data-grid-handle]')].map((h) => h.getAttribute('data-grid-handle'))).toEqual(['column-0', 'column-1', 'row-0']);
    expect(box().style.gridTemplateColumns).toBe('1.5fr 0.5fr 1fr');
    fireEvent.doubleClick(document.querySelector('[data-grid-handle="column-0"]')!);
    expect(useAppStore.getState().freeformColumns).toEqual([1, 1, 1]);
  });
});

describe('swapping by header drag', () => {
  it('swaps the pressed cell with the one it is released on', () => {
    showGrid(3);
    fireEvent.mouseDown(header(0));
    fireEvent.mouseEnter(slot(2));
    const frame = (i: number) => slot(i).querySelector('[data-cell-frame]') as HTMLElement;
    expect(frame(2).style.borderColor).toBe('rgb(167, 139, 250)');
    expect(frame(1).style.borderColor).not.toBe('rgb(167, 139, 250)');
    expect(frame(0).style.opacity).toBe('0.45');
    fireEvent.mouseUp(slot(2));
    expect(useAppStore.getState().sessions).toEqual({ 0: 's2', 1: 's1', 2: 's0' });
  });

  it.each([
    ['released on itself', () => fireEvent.mouseUp(slot(0))],
    ['released outside every cell', () => fireEvent.mouseUp(box())],
    ['after the window lost the focus', () => (fireEvent.blur(window), fireEvent.mouseUp(slot(1)))],
    ['after leaving the grid', () => (fireEvent.mouseLeave(box()), fireEvent.mouseUp(slot(1)))],
  ])('swaps nothing when %s', (_name, finish) => {
    showGrid(2);
    fireEvent.mouseDown(header(0));
    fireEvent.mouseEnter(slot(1));
    act(() => {
      finish();
    });
    expect(useAppStore.getState().sessions).toEqual({ 0: 's0', 1: 's1' });
  });
});

describe('explorer file drags', () => {
  it('mark the cell under the pointer as the drop target and clear it on leaving', () => {
    let over: number | null = null;
    const setOverCell = vi.fn((i: number | null) => (over = i));
    provideShellServices({ explorer: { isFileDragActive: () => true, fileDragOverCell: () => over, setOverCell } });
    showGrid(2);
    fireEvent.mouseEnter(slot(1));
    expect(over).toBe(1);
    fireEvent.mouseLeave(slot(0));
    expect(over).toBe(1);
    fireEvent.mouseLeave(slot(1));
    expect(setOverCell.mock.calls).toEqual([[1], [null]]);
  });
});

describe('Ctrl+arrow navigation', () => {
  const press = (key: string, mods: KeyboardEventInit = {}) => {
    const e = new KeyboardEvent('keydown', { key, ctrlKey: true, bubbles: true, cancelable: true, ...mods });
    act(() => {
      document.body.dispatchEvent(e);
    });
    return e;
  };

  it('asks the store to focus the next cell, wrapping around', () => {
    showGrid(4);
    act(() => useAppStore.setState({ lastFocusedCellIndex: 3 }));
    expect(press('ArrowRight').defaultPrevented).toBe(true);
    expect(useAppStore.getState().focusCellIndex).toBe(0);
    act(() => useAppStore.setState({ lastFocusedCellIndex: 1, focusCellIndex: null }));
    press('ArrowDown');
    expect(useAppStore.getState().focusCellIndex).toBe(3);
  });

  it('leaves Ctrl+Shift and Ctrl+Alt arrows, and single-cell grids, to others', () => {
    showGrid(4);
    expect(press('ArrowRight', { shiftKey: true }).defaultPrevented).toBe(false);
    expect(press('ArrowRight', { altKey: true }).defaultPrevented).toBe(false);
    expect(useAppStore.getState().focusCellIndex).toBeNull();
    act(() => useAppStore.setState({ cells: cellsOf(1), gridSize: 1, sessions: { 0: 's0' } }));
    expect(press('ArrowRight').defaultPrevented).toBe(false);
  });

  it('uses the row length of the width variant: two cells below 800 px stack', () => {
    showGrid(2, undefined, 700);
    act(() => useAppStore.setState({ lastFocusedCellIndex: 0 }));
    press('ArrowDown');
    expect(useAppStore.getState().focusCellIndex).toBe(1);
  });
});
