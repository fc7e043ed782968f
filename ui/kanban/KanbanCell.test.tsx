import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { KanbanCard } from './board';
import { edgeScrollStep, groupByColumn, keyboardMove } from './KanbanCell';
import { KanbanCardModal } from './KanbanCardModal';

afterEach(cleanup);

const card = (id: string, status: string): KanbanCard => ({ id, title: id, description: '', priority: 'medium', status });

describe('moves on the board as drawn', () => {
  const board = [card('b1', 'backlog'), card('b2', 'backlog'), card('b3', 'backlog'), card('x', 'doing'), card('p1', 'in-progress'), card('p2', 'in-progress'), card('d1', 'done')];
  const columns = groupByColumn(board);

  it('puts a card of no column in the first one', () => {
    expect(columns.backlog.map((c) => c.id)).toEqual(['b1', 'b2', 'b3', 'x']);
  });

  it.each([
    ['ArrowUp on the first card stays', 'b1', 'ArrowUp', null],
    ['ArrowUp goes before the card above', 'b2', 'ArrowUp', { status: 'backlog', beforeId: 'b1' }],
    ['ArrowDown on the second-to-last makes it the last', 'b3', 'ArrowDown', { status: 'backlog', beforeId: null }],
    ['ArrowDown goes before the card two below', 'b1', 'ArrowDown', { status: 'backlog', beforeId: 'b3' }],
    ['ArrowDown on the last stays', 'x', 'ArrowDown', null],
    ['ArrowRight keeps the position when the column is long enough', 'b2', 'ArrowRight', { status: 'in-progress', beforeId: 'p2' }],
    ['ArrowRight to the end of a shorter column', 'b3', 'ArrowRight', { status: 'in-progress', beforeId: null }],
    ['ArrowLeft at the first column stays', 'b1', 'ArrowLeft', null],
    ['ArrowRight at the last column stays', 'd1', 'ArrowRight', null],
  ])('%s', (_name, id, key, expected) => {
    expect(keyboardMove(columns, id, key)).toEqual(expected);
  });

  it('scrolls a column in proportion to how deep the pointer is in its edge band', () => {
    expect(edgeScrollStep(0, 500, 500 - 36 + 18)).toBe(7);
    expect(edgeScrollStep(0, 500, 600)).toBe(14);
    expect(edgeScrollStep(100, 500, 100 + 36 - 18)).toBe(-7);
    expect(edgeScrollStep(100, 500, 300)).toBe(0);
  });
});

describe('the card panel', () => {
  const props = (over = {}) => ({
    card: { id: '', title: '', description: '', priority: 'medium' as const, status: 'review' },
    columnLabel: 'Review',
    columnColor: 'red',
    onClose: vi.fn(),
    onSave: vi.fn(),
    ...over,
  });
  const title = () => screen.getByPlaceholderText('Task name');

  it('adds nothing for a blank new card, by Enter or by Escape', () => {
    for (const key of ['Enter', 'Escape']) {
      const p = props();
      render(<KanbanCardModal {...p} create />);
      fireEvent.keyDown(title(), { key, bubbles: true, cancelable: true });
      expect(p.onSave).not.toHaveBeenCalled();
      expect(p.onClose).toHaveBeenCalledTimes(1);
      cleanup();
    }
  });

  it('commits a trimmed title when the dim layer is pressed, and Escape drops an edit', () => {
    const p = props();
    const { container } = render(<KanbanCardModal {...p} create />);
    fireEvent.change(title(), { target: { value: '  Ship it ' } });
    fireEvent.mouseDown(container.querySelector('[data-kanban-modal]')!);
    expect(p.onSave).toHaveBeenCalledWith({ title: 'Ship it', description: '', priority: 'medium' });
    expect(p.onClose).toHaveBeenCalled();
    cleanup();

    const q = props({ card: { id: 'k', title: 'Old', description: 'd', priority: 'high', status: 'done' }, onDelete: vi.fn() });
    render(<KanbanCardModal {...q} />);
    fireEvent.click(screen.getByText('Edit'));
    fireEvent.change(title(), { target: { value: 'New' } });
    fireEvent.keyDown(title(), { key: 'Escape', bubbles: true, cancelable: true });
    expect(q.onSave).not.toHaveBeenCalled();
    expect(q.onClose).not.toHaveBeenCalled();
    expect((title() as HTMLTextAreaElement).value).toBe('Old');
  });

  it('keeps the old title when an edit blanks it and Enter is pressed', () => {
    const p = props({ card: { id: 'k', title: 'Old', description: '', priority: 'medium', status: 'done' }, onDelete: vi.fn() });
    render(<KanbanCardModal {...p} />);
    fireEvent.click(screen.getByText('Edit'));
    fireEvent.change(title(), { target: { value: '   ' } });
    fireEvent.keyDown(title(), { key: 'Enter', bubbles: true, cancelable: true });
    expect(p.onSave).not.toHaveBeenCalled();
    expect((title() as HTMLTextAreaElement).value).toBe('Old');
    expect(screen.getByText('Edit')).toBeTruthy();
  });
});
