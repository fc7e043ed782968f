import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState, type ReactElement } from 'react';
import { useWebviewCoversStore, type CoverRect } from '../../browser/webviewCover';
import { useModalFocus } from '../modal/useModalFocus';
import { usePopover } from './usePopover';
import { AgentPicker } from '../titlebar/AgentPicker';
import { CanvasContextMenu, type CanvasMenuActions } from '../../studio/CanvasContextMenu';
import { ExplorerContextMenu } from '../../files/ExplorerTree';
import { askConfirm } from '../../files/confirm';
import { UsageMeter } from '../../agents/UsageMeter';

vi.mock('../../bridge/core', async () => (await import('../testBridge')).bridgeMock());

const rect = (x: number, y: number, w: number, h: number) =>
  ({ left: x, top: y, x, y, width: w, height: h, right: x + w, bottom: y + h, toJSON: () => ({}) }) as DOMRect;

// Every element lies at (100, 100), 200 × 150; a menu's flyout stands beside its menu.
beforeEach(() => {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    return this.hasAttribute('data-menu-flyout') ? rect(304, 100, 240, 400) : rect(100, 100, 200, 150);
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  act(() => useWebviewCoversStore.setState({ covers: {} }));
});

const covers = (): CoverRect[] => Object.values(useWebviewCoversStore.getState().covers);
const BOX = { x: 100, y: 100, w: 200, h: 150 };

function ModalProbe() {
  const [open, setOpen] = useState(true);
  const ref = useRef<HTMLDivElement>(null);
  useModalFocus(ref, { onEscape: () => setOpen(false) }, open);
  return (
    <div ref={ref} role="dialog">
      <button type="button">ok</button>
    </div>
  );
}

function PopoverProbe() {
  const [open, setOpen] = useState(true);
  const ref = useRef<HTMLDivElement>(null);
  usePopover(ref, { open, onDismiss: () => setOpen(false) });
  return (
    <>
      <button type="button" data-outside>
        outside
      </button>
      {open ? <div ref={ref} role="menu" /> : null}
    </>
  );
}

const noop = () => {};
const actions: CanvasMenuActions = { addAgent: noop, addGroup: noop, addNote: noop, addTasks: noop, pickMedia: noop, addBrowser: noop };

// Each overlay kind: how it is shown, the cover it publishes, and how it goes away (closed or unmounted).
const kinds: Array<{ name: string; show: () => ReactElement | void; cover: CoverRect; close: (unmount: () => void) => void }> = [
  { name: 'a modal dialog, closed by Escape', show: () => <ModalProbe />, cover: BOX, close: () => fireEvent.keyDown(window, { key: 'Escape' }) },
  { name: 'a modal dialog, unmounted', show: () => <ModalProbe />, cover: BOX, close: (unmount) => unmount() },
  {
    name: "the explorer's and editor's confirmation, answered",
    show: () => {
      act(() => void askConfirm('Delete a.txt? This cannot be undone.', 'Delete'));
    },
    cover: BOX,
    close: () => fireEvent.click(document.querySelector('[data-confirm-cancel]')!),
  },
  { name: 'a popover, dismissed by a press outside', show: () => <PopoverProbe />, cover: BOX, close: () => fireEvent.mouseDown(screen.getByText('outside')) },
  { name: 'a popover, dismissed by Escape', show: () => <PopoverProbe />, cover: BOX, close: () => fireEvent.keyDown(window, { key: 'Escape' }) },
  {
    name: "the explorer's row menu, unmounted",
    show: () => <ExplorerContextMenu x={10} y={10} entries={[{ label: 'Delete', icon: null, action: noop }]} onDismiss={noop} />,
    cover: BOX,
    close: (unmount) => unmount(),
  },
  {
    name: "the agent picker's drop-down, toggled by its button",
    show: () => {
      render(<AgentPicker compact={false} />);
      fireEvent.click(document.querySelector('[data-action="agent"]')!);
    },
    cover: BOX,
    close: () => fireEvent.click(document.querySelector('[data-action="agent"]')!),
  },
  {
    // The flyout stands beside the menu: the cover takes both in.
    name: "the canvas menu with its Agent flyout, unmounted",
    show: () => {
      render(<CanvasContextMenu x={100} y={100} actions={actions} onClose={noop} />);
      fireEvent.click(document.querySelector('[data-menu-item="agent"]')!);
    },
    cover: { x: 100, y: 100, w: 444, h: 400 },
    close: () => cleanup(),
  },
  {
    name: "a usage meter's tooltip, while hovered",
    show: () => {
      render(<UsageMeter label="5h" percent={40} providerId="claude" stale={false} updatedAt={Date.now()} />);
      fireEvent.mouseEnter(document.querySelector('[data-usage-meter]')!);
    },
    cover: BOX,
    close: () => fireEvent.mouseLeave(document.querySelector('[data-usage-meter]')!),
  },
];

describe('every overlay kind keeps browser views off it while it is shown', () => {
  it.each(kinds)('$name', async ({ show, cover, close }) => {
    const el = show();
    const unmount = el ? render(el).unmount : () => {};
    // Covers are measured once per frame: one that grows (a flyout opened) is followed at the next.
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    expect(covers()).toEqual([cover]);
    act(() => close(unmount));
    expect(covers()).toEqual([]);
  });

  it('an overlay not laid out yet publishes nothing until it is', () => {
    vi.mocked(Element.prototype.getBoundingClientRect).mockImplementation(() => rect(0, 0, 0, 0));
    render(<PopoverProbe />);
    expect(covers()).toEqual([]);
  });
});
