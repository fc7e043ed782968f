import { fireEvent, render, screen } from '@testing-library/react';
import { presetMap } from '../agents/presets';
import { useSettingsStore } from '../app/settingsStore';
import { renderHook } from '@testing-library/react';
import { useLaunchablePresets } from '../app/titlebar/AgentPicker';
import { fitVertically } from '../app/keepInWindow';
import { accumulateWheel, detectMediaType, fontZoomPatch, GROUP_SIZES, itemsInBox, menuPlacement, steppedZoom, toCanvas, wheelFontFactor } from './canvasMath';
import { CanvasContextMenu } from './CanvasContextMenu';
import { CanvasRelaunchPlaceholder } from './CanvasRelaunchPlaceholder';
import { resizeBox } from './gestures';
import { imageItemSize } from './media';
import { emptyStudioFields } from './types';

vi.mock('../bridge/core', async () => (await import('../app/testBridge')).bridgeMock());

describe('viewport zoom', () => {
  it.each([
    [1, 1, 1.05],
    [1.05, 1, 1.1],
    [3, 1, 3],
    [0.25, -1, 0.25],
    [0.27, -1, 0.25],
    [0.27, 1, 0.3],
    [1.03, 1, 1.05],
    [1.03, -1, 1],
    [1.1, -1, 1.05],
  ])('steppedZoom(%f, %i) = %f', (z, dir, expected) => {
    expect(steppedZoom(z, dir as 1 | -1)).toBeCloseTo(expected, 10);
  });

  it('adds wheel deltas up to a notch, and starts afresh when the direction changes', () => {
    let acc = 0;
    const steps: number[] = [];
    for (const d of [-30, -30, -30, -30]) {
      const r = accumulateWheel(acc, d);
      acc = r.acc;
      steps.push(r.steps);
    }
    expect(steps).toEqual([0, 0, 0, 1]);
    expect(acc).toBe(20);
    expect(accumulateWheel(20, 50)).toEqual({ acc: -50, steps: 0 });
    expect(accumulateWheel(0, -250)).toEqual({ acc: 50, steps: 2 });
    expect(accumulateWheel(40, 0)).toEqual({ acc: 40, steps: 0 });
  });

  it('converts window points with the pan and zoom below the title bar', () => {
    expect(toCanvas(200, 140, { x: 10, y: -5, zoom: 2 })).toEqual({ x: 90, y: 55 });
  });
});

describe('font zoom', () => {
  it.each([
    ['node grows', 'node', { width: 480, height: 320 }, 1.1, 11, { fontSize: 12.1, width: 528, height: 352 }],
    ['font capped at 48 scales by what applied', 'node', { width: 480, height: 320, fontSize: 46 }, 1.1, 11, { fontSize: 48, width: 480 * (48 / 46), height: 320 * (48 / 46) }],
    ['node floored at 320 × 220', 'node', { width: 330, height: 225, fontSize: 10 }, 1 / 1.1, 11, { fontSize: 10 / 1.1, width: 320, height: 220 }],
    ['group floored at 400 × 300, from the terminal font', 'group', { width: 410, height: 310 }, 0.5, 14, { fontSize: 8, width: 400, height: 300 }],
    ['capped at 4000 × 3000', 'node', { width: 3900, height: 2900, fontSize: 20 }, 1.1, 11, { fontSize: 22, width: 4000, height: 3000 }],
  ] as const)('%s', (_, kind, record, factor, fallback, expected) => {
    const got = fontZoomPatch(kind, record, factor, fallback);
    expect(got.fontSize).toBeCloseTo(expected.fontSize, 6);
    expect(got.width).toBeCloseTo(expected.width, 6);
    expect(got.height).toBeCloseTo(expected.height, 6);
  });

  it('takes at most 0.15 per wheel event', () => {
    expect(wheelFontFactor(-100)).toBeCloseTo(1.15);
    expect(wheelFontFactor(5)).toBeCloseTo(0.95);
    expect(wheelFontFactor(0)).toBe(1);
  });
});

describe('menu and selection', () => {
  it.each([
    [700, 300, 800, 900, { right: 8, top: 300, flyoutsLeft: true }],
    [100, 700, 1600, 900, { left: 100, top: 500, flyoutsLeft: false }],
    [1550, 50, 1600, 900, { right: 8, top: 50, flyoutsLeft: true }],
    [100, 200, 1600, 300, { left: 100, top: 8, flyoutsLeft: false }],
  ])('a right-click at (%i, %i) in %i × %i', (x, y, w, h, expected) => {
    expect(menuPlacement(x, y, w, h)).toEqual(expected);
  });

  it('selects what the box touches, edges included', () => {
    const f = emptyStudioFields();
    const rec = (id: string, x: number, y: number) => ({ id, x, y, width: 100, height: 50 });
    f.studioNotes = [rec('edge', 0, 0), rec('inside', 150, 60), rec('outside', 301, 0)] as never;
    f.studioNodes = [rec('n', 200, 200)] as never;
    expect(itemsInBox(f, { x1: 100, y1: 50, x2: 300, y2: 200 })).toEqual(['node:n', 'note:edge', 'note:inside']);
  });
});

describe('resizing and media', () => {
  it('keeps the opposite edge when a left or top edge moves, down to the minimum', () => {
    expect(resizeBox({ x: 0, y: 0, width: 480, height: 320 }, 'l', 200, 0, 320, 220)).toEqual({ x: 160, y: 0, width: 320, height: 320 });
    expect(resizeBox({ x: 10, y: 10, width: 480, height: 320 }, 'tr', 20, 50, 320, 220)).toEqual({ x: 10, y: 60, width: 500, height: 270 });
  });

  it.each([
    ['clip.MP4', 'video'],
    ['a/b/song.flac', 'audio'],
    ['Paper.PDF', 'pdf'],
    ['shot.png', 'image'],
    ['notes.txt', 'image'],
  ])('detectMediaType(%s) = %s', (name, kind) => {
    expect(detectMediaType(name)).toBe(kind);
  });

  it('sizes pictures 300 wide with the header added', () => {
    expect(imageItemSize(1000, 500)).toEqual({ width: 300, height: 178 });
    expect(imageItemSize(0, 0)).toEqual({ width: 300, height: 253 });
  });
});

describe('offered presets and the relaunch placeholder', () => {
  it('offers terminals only, without hidden presets, then saved agents', () => {
    useSettingsStore.setState({ hiddenAgents: ['codex'], savedAgents: [{ id: 'mine', name: 'Mine', command: 'mine', color: '#123456', icon: '' }] });
    const { result } = renderHook(() => useLaunchablePresets(true));
    const ids = result.current.map((p) => p.id);
    expect(ids).not.toContain('browser');
    expect(ids).not.toContain('kanban');
    expect(ids).not.toContain('codex');
    expect(ids).not.toContain('custom');
    expect(ids).toContain('terminal');
    expect(ids[ids.length - 1]).toBe('mine');
  });

  it.each([
    [undefined, 'Starting Claude Code…'],
    ['pending', 'Starting Claude Code…'],
    ['failed', "Couldn't resume the session"],
  ] as const)('state %s shows %s', (state, text) => {
    const retry = vi.fn();
    render(<CanvasRelaunchPlaceholder label={presetMap.claude.name} color="#d97757" state={state} onRelaunch={retry} />);
    expect(screen.getByText(text)).toBeTruthy();
    const button = screen.queryByText('Try again');
    expect(button !== null).toBe(state === 'failed');
    if (button) {
      fireEvent.click(button);
      expect(retry).toHaveBeenCalledTimes(1);
    }
  });
});

describe('menus stay inside the window', () => {
  it.each([
    ['fits as it is', 100, 300, 8, 892, true, { dy: 0, maxHeight: 792 }],
    ['a flyout moves up by its overflow', 500, 840, 8, 892, true, { dy: -448, maxHeight: 840 }],
    ['never above the top margin; the rest scrolls', 500, 1000, 8, 892, true, { dy: -492, maxHeight: 884 }],
    ['a list that may not move scrolls below its top', 600, 500, 8, 892, false, { dy: 0, maxHeight: 292 }],
    ['inside a clipping box', 120, 500, 100, 400, false, { dy: 0, maxHeight: 280 }],
  ])('%s', (_name, top, height, min, max, shift, expected) => {
    expect(fitVertically(top, height, min, max, shift)).toEqual(expected);
  });

  const box = (top: number, height: number) => ({ top, bottom: top + height, left: 0, right: 260, width: 260, height, x: 0, y: top, toJSON: () => ({}) }) as DOMRect;
  const actions = { addAgent: vi.fn(), addGroup: vi.fn(), addNote: vi.fn(), addTasks: vi.fn(), pickMedia: vi.fn(), addBrowser: vi.fn() };

  it('moves the "pick type" list up into a 900 px window, and shows each group size with its icon and label', () => {
    useSettingsStore.setState({ hiddenAgents: [], savedAgents: [] });
    const height = vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(900);
    // The flyout as laid out from the menu's top at 500: 760 px high, 368 px past the window's end.
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return this.dataset.menuFlyout ? box(500, 760) : box(500, 200);
    });
    const view = render(<CanvasContextMenu x={100} y={700} actions={actions} onClose={() => {}} />);
    fireEvent.click(screen.getByText('Group'));
    const sizes = [...view.container.querySelectorAll<HTMLElement>('[data-group-size]')];
    expect(sizes.map((b) => [b.getAttribute('aria-label'), b.querySelectorAll('[data-group-size-icon] > span').length, b.querySelector('[data-group-size-label]')?.textContent])).toEqual(
      GROUP_SIZES.map((n) => [n === 1 ? '1 agent' : `${n} agents`, n, String(n)]),
    );
    fireEvent.click(sizes[3]);
    expect(screen.getByText('4 agents, pick type:')).toBeTruthy();
    const flyout = view.container.querySelector<HTMLElement>('[data-menu-flyout="group"]')!;
    expect(flyout.style.translate).toBe('0 -368px');
    expect(flyout.style.maxHeight).toBe('840px');
    height.mockRestore();
    vi.restoreAllMocks();
  });
});
