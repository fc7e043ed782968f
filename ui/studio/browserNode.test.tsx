import { act, render, screen } from '@testing-library/react';
import { useAppStore } from '../app/appStore';
import { CanvasBrowserNode } from './CanvasBrowserNode';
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
