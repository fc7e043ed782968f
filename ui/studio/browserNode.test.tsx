import { act, render, screen } from '@testing-library/react';
import { useAppStore } from '../app/appStore';
import { CanvasBrowserNode, keepClearOf } from './CanvasBrowserNode';
import type { StudioBrowser } from './types';
import type { GroupDrag } from './useItemGestures';

vi.mock('../bridge/core', async () => {
  const mock = (await import('../app/testBridge')).bridgeMock();
  mock.invoke.mockImplementation(async (cmd: string) => {
    if (cmd === 'create_browser_webview') throw 'main window not found';
    return null;
  });
  return mock;
});

const noDrag: GroupDrag = { onStart: () => {}, onMove: () => {}, onEnd: () => {} };
const record: StudioBrowser = { id: 'browser-1-ab12', x: 0, y: 0, width: 900, height: 600, url: 'https://a.test/', zIndex: 1 };
const stroke = (name: string) => screen.getByRole('button', { name }).querySelector('svg')!.getAttribute('stroke-width');

describe('studio browser node', () => {
  it("uses the canvas's texts, strokes and log lines, and draws no shadow when selected", async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    useAppStore.setState({ view: 'studio', studioBrowsers: [record] });
    const view = render(<CanvasBrowserNode browser={record} zoom={1} isSelected groupDrag={noDrag} />);

    expect((view.container.querySelector('[data-studio-browser-id]') as HTMLElement).style.boxShadow).toBe('none');
    expect([stroke('Back'), stroke('Forward'), stroke('Refresh')]).toEqual(['1.8', '1.8', '2.2']);
    // Nothing to step to before the page reports a history.
    expect([screen.getByRole('button', { name: 'Back' }), screen.getByRole('button', { name: 'Forward' })].map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true]);
    expect(view.container.querySelector('[data-browser-add-tab]')!.getAttribute('title')).toBe('new tab');
    act(() => (view.container.querySelector('[data-browser-tab]') as HTMLElement).focus());
    expect(stroke('Close tab')).toBe('1.4');

    // A failed creation is logged under the canvas's own prefix.
    await act(() => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    expect(errors.mock.calls.map((c) => c.slice(0, 2))).toContainEqual(['[canvas-browser] createBrowserWebview failed', 'browser-1-ab12-tab-0']);
    errors.mockRestore();
  });
});

describe('keepClearOf', () => {
  const place = { x: 100, y: 100, w: 1000, h: 800 };
  it.each([
    ['no toolbar', null, place],
    ['a toolbar beside it', { x: 1200, y: 850, w: 300, h: 30 }, place],
    // Over the bottom-right corner: losing a band below keeps more than losing the right side.
    ['a toolbar over its corner', { x: 900, y: 860, w: 300, h: 30 }, { x: 100, y: 100, w: 1000, h: 760 }],
    // Over the right edge high up: the right part goes.
    ['a tall obstacle on its right', { x: 1050, y: 0, w: 100, h: 2000 }, { x: 100, y: 100, w: 950, h: 800 }],
    ['an obstacle leaving too little', { x: 120, y: 120, w: 2000, h: 2000 }, null],
  ])('%s', (_, obstacle, expected) => {
    expect(keepClearOf(place, obstacle)).toEqual(expected);
  });
});
