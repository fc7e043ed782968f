import { act, fireEvent, render, screen } from '@testing-library/react';
import { presetMap } from '../agents/presets';
import { useAppStore } from '../app/appStore';
import { translate } from '../i18n';
import { addCellState, CanvasGroupNode, groupLayout, groupPickerPresets, renamedTo } from './CanvasGroupNode';
import { CanvasNoteNode } from './CanvasNoteNode';
import { CanvasTaskNode, resizeTaskList, taskMetrics } from './CanvasTaskNode';
import type { StudioGroup, StudioNote, StudioTaskList } from './types';
import type { GroupDrag } from './useItemGestures';

vi.mock('../bridge/core', async () => (await import('../app/testBridge')).bridgeMock());
vi.mock('../terminal/XTerminal', () => ({ XTerminal: ({ sessionId }: { sessionId: string }) => <div data-xterm={sessionId} /> }));

const t = (key: string, values?: Record<string, string | number>) => translate('en', key, values);
const noDrag: GroupDrag = { onStart: () => {}, onMove: () => {}, onEnd: () => {} };

function mouse(el: Element, type: 'mouseDown' | 'mouseMove' | 'mouseUp', x: number, y: number) {
  const target = type === 'mouseDown' ? el : window;
  fireEvent[type](target, { clientX: x, clientY: y, button: 0, buttons: 1 });
}

beforeEach(() => {
  useAppStore.setState({ view: 'studio', studioNotes: [], studioTaskLists: [], studioGroups: [], studioNextZIndex: 10 });
});

describe('group node', () => {
  it.each([
    [3, [{ gridArea: 'left-top' }, { gridArea: 'left-bottom' }, { gridArea: 'right' }], '1fr 1fr', '1fr 1fr'],
    [4, [{}, {}, {}, {}], '1fr 1fr', '1fr 1fr'],
    [2, [{}, {}], '1fr 1fr', '1fr'],
  ])('lays out %i cells like the grid workspace', (n, placements, cols, rows) => {
    const layout = groupLayout(n);
    expect(placements.map((_, i) => layout.placement(i))).toEqual(placements);
    expect([layout.gridTemplateColumns, layout.gridTemplateRows]).toEqual([cols, rows]);
  });

  it('offers terminal presets only, without hidden ones, and no more than 16 cells', () => {
    const ids = groupPickerPresets(['codex']).map((p) => p.id);
    for (const absent of ['browser', 'kanban', 'files', 'codex']) expect(ids).not.toContain(absent);
    expect(ids).toContain('terminal');
    expect(ids).toContain('custom');
    expect(addCellState(16, t)).toEqual({ disabled: true, title: 'Maximum 16 agents per group' });
    expect(addCellState(15, t)).toEqual({ disabled: false, title: 'Add agent' });
  });

  it('renames with the trimmed text, keeps the old name for blanks and on Escape, and leaves the pin alone', () => {
    expect(renamedTo('  new  ', 'old')).toBe('new');
    expect(renamedTo('   ', 'old')).toBe('old');
    const group: StudioGroup = {
      id: 'group-1',
      name: 'Group (3)',
      x: 0,
      y: 0,
      width: 640,
      height: 500,
      zIndex: 1,
      gridSize: 3,
      cells: ['s1', 's2', null].map((sessionId) => ({ sessionId, preset: presetMap.claude })),
    };
    useAppStore.setState({ studioGroups: [group] });
    const view = () => <CanvasGroupNode group={useAppStore.getState().studioGroups[0]} zoom={1} isSelected={false} groupDrag={noDrag} />;
    const { rerender, container } = render(view());
    expect(container.querySelectorAll('[data-xterm]')).toHaveLength(2);
    expect(screen.getByText('Starting Claude Code…')).toBeTruthy();
    const edit = (text: string, key: string) => {
      fireEvent.doubleClick(container.querySelector('[data-group-name]')!);
      const field = container.querySelector('[data-group-name-field]') as HTMLInputElement;
      fireEvent.change(field, { target: { value: text } });
      fireEvent.keyDown(field, { key });
      rerender(view());
    };
    edit('Backend', 'Escape');
    expect(useAppStore.getState().studioGroups[0].name).toBe('Group (3)');
    edit('  ', 'Enter');
    expect(useAppStore.getState().studioGroups[0].name).toBe('Group (3)');
    edit(' Backend ', 'Enter');
    expect(useAppStore.getState().studioGroups[0]).toMatchObject({ name: 'Backend' });
    expect(useAppStore.getState().studioGroups[0].pinned).toBeUndefined();
  });
});

describe('note node', () => {
  const note: StudioNote = { id: 'note-1', x: 100, y: 100, width: 220, height: 160, text: '', color: '#f1fa8c', zIndex: 1 };

  it('stops a left-edge resize at 140 with the right edge fixed, and moves 50 units for 100 px at zoom 2', () => {
    useAppStore.setState({ studioNotes: [note] });
    const view = (zoom: number) => <CanvasNoteNode note={useAppStore.getState().studioNotes[0]} zoom={zoom} isSelected={false} groupDrag={noDrag} />;
    const { container, rerender } = render(view(1));
    mouse(container.querySelector('[data-resize="l"]')!, 'mouseDown', 0, 0);
    mouse(window as never, 'mouseMove', 300, 0);
    mouse(window as never, 'mouseUp', 300, 0);
    expect(useAppStore.getState().studioNotes[0]).toMatchObject({ width: 140, x: 180 });
    rerender(view(2));
    mouse(container.querySelector('[data-note-header]')!, 'mouseDown', 10, 10);
    mouse(window as never, 'mouseMove', 110, 10);
    mouse(window as never, 'mouseUp', 110, 10);
    expect(useAppStore.getState().studioNotes[0]).toMatchObject({ x: 230, y: 100 });
  });

  it('recolours from the palette and stores every edit of its text', () => {
    useAppStore.setState({ studioNotes: [note] });
    const { container, rerender } = render(<CanvasNoteNode note={note} zoom={1} isSelected={false} groupDrag={noDrag} />);
    fireEvent.click(container.querySelector('[data-note-color]')!);
    fireEvent.click(container.querySelector('[data-note-swatch="#8be9fd"]')!);
    fireEvent.change(container.querySelector('[data-note-text]')!, { target: { value: 'hello' } });
    expect(useAppStore.getState().studioNotes[0]).toMatchObject({ color: '#8be9fd', text: 'hello' });
    rerender(<CanvasNoteNode note={useAppStore.getState().studioNotes[0]} zoom={1} isSelected={false} groupDrag={noDrag} />);
    expect(container.querySelector('[data-note-palette]')).toBeNull();
  });
});

describe('task-list node', () => {
  it.each([
    [120, 0.5, 13, 17, 10],
    [240, 1, 26, 34, 10],
    [480, 2, 52, 68, 14],
  ])('at width %i scales by %f: header %i, rows %i, close icon %i', (width, scale, header, row, closeIcon) => {
    const k = taskMetrics(width);
    expect([k.scale, k.header, k.row, k.closeIcon]).toEqual([scale, header, row, closeIcon]);
    expect(k.strip).toBeGreaterThanOrEqual(2);
  });

  it('resizes only the width, keeping the right side when the left one moves', () => {
    const start = { x: 0, y: 0, width: 240, height: 0 };
    expect(resizeTaskList(start, 'bl', 200)).toEqual({ x: 80, y: 0, width: 160, height: 0 });
    expect(resizeTaskList(start, 'br', 0)).toEqual(start);
  });

  it('counts done items, appends on Enter with focus, removes an empty item on Backspace', async () => {
    const list: StudioTaskList = {
      id: 'tasklist-1',
      x: 0,
      y: 0,
      width: 240,
      height: 0,
      zIndex: 1,
      title: 'Tasks',
      items: [
        { id: 'item-a', text: 'a', done: true },
        { id: 'item-b', text: 'b', done: false },
      ],
    };
    useAppStore.setState({ studioTaskLists: [list] });
    const view = () => <CanvasTaskNode list={useAppStore.getState().studioTaskLists[0]} zoom={1} isSelected={false} groupDrag={noDrag} />;
    const { container, rerender } = render(view());
    expect(container.querySelector('[data-task-count]')!.textContent).toBe('1 / 2');
    expect((container.querySelector('[data-task-fill]') as HTMLElement).style.width).toBe('50%');
    const fields = () => [...container.querySelectorAll('[data-task-text]')] as HTMLInputElement[];
    expect(document.activeElement).toBe(fields()[0]);
    fireEvent.keyDown(fields()[0], { key: 'Enter' });
    rerender(view());
    await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
    expect(fields()).toHaveLength(3);
    expect(document.activeElement).toBe(fields()[2]);
    // The new, still empty row is not counted until it holds a task.
    expect(container.querySelector('[data-task-count]')!.textContent).toBe('1 / 2');
    fireEvent.keyDown(fields()[1], { key: 'Backspace' });
    expect(useAppStore.getState().studioTaskLists[0].items).toHaveLength(3);
    fireEvent.keyDown(fields()[2], { key: 'Backspace' });
    rerender(view());
    expect(fields()).toHaveLength(2);
    for (const id of ['item-a', 'item-b']) useAppStore.getState().removeTaskItem('tasklist-1', id);
    rerender(view());
    expect(container.querySelector('[data-task-count]')!.textContent).toBe('0 / 0');
    expect((container.querySelector('[data-task-fill]') as HTMLElement).style.width).toBe('0px');
  });
});
