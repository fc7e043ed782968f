import { act, render } from '@testing-library/react';
import { listen } from '../bridge/core';
import { fileAddress } from '../files/explorerApi';
import { useAppStore } from './appStore';
import { KeptImage } from './KeptImage';
import { isSvgAddress, keptMedia, pictureCost } from './keptMedia';
import { fittedAddress } from './pictureFit';

vi.mock('../bridge/core', async () => {
  const mock = (await import('./testBridge')).bridgeMock();
  return { ...mock, convertFileSrc: (p: string) => `http://127.0.0.1:1/t/${encodeURIComponent(p)}` };
});

// The handlers the window subscribed to change events with.
function handlerOf(event: string): (payload: unknown) => void {
  const call = vi.mocked(listen).mock.calls.find(([e]) => e === event);
  if (!call) throw new Error(`no subscription to ${event}`);
  return (payload) => (call[1] as (e: { payload: unknown }) => void)({ payload });
}

const keep = async (url: string, path: string, owner: string, cost = 1) => keptMedia.get(url, async () => url, { cost: () => cost, path, owner });

beforeEach(() => keptMedia.clear());

describe('the kept media of a window', () => {
  it('drops the entries of the files a change batch or a file watch names, and of all below a root that overflowed', async () => {
    const plot = fileAddress('/w/plot.png', 10, 1);
    await keep(plot, '/w/plot.png', 'ws1');
    await keep('a', '/w/sub/a.wav', 'ws1');
    await keep('b', '/elsewhere/b.png', 'ws1');
    await keep('c', '/w2/c.png', 'ws1');
    act(() => handlerOf('explorer-fs-change')({ root: '/w', paths: ['plot.png'], overflow: false }));
    expect([keptMedia.peek(plot), keptMedia.peek('a')]).toEqual([undefined, 'a']);
    act(() => handlerOf('file-watch-change')('/elsewhere/b.png'));
    expect(keptMedia.peek('b')).toBeUndefined();
    act(() => handlerOf('explorer-fs-change')({ root: '/w', paths: [], overflow: true }));
    expect([keptMedia.peek('a'), keptMedia.peek('c')]).toEqual([undefined, 'c']);
  });

  it('gives back what a workspace alone showed when it closes', async () => {
    useAppStore.setState({ workspaces: [{ id: 'ws1', name: 'One', color: '#111' }, { id: 'ws2', name: 'Two', color: '#222' }] });
    await keep('one', '/w/one.png', 'ws1', 1000);
    await keep('both', '/w/both.png', 'ws1', 1000);
    keptMedia.peek('both', 'ws2');
    // The engine lets go of a given-back picture's pixels once the page completes another load.
    const load = vi.fn(async () => new Response('page'));
    vi.stubGlobal('fetch', load);
    try {
      useAppStore.setState({ workspaces: [{ id: 'ws2', name: 'Two', color: '#222' }] });
      expect([keptMedia.peek('one'), keptMedia.peek('both'), keptMedia.total()]).toEqual([undefined, 'both', 1000]);
      await vi.waitFor(() => expect(load).toHaveBeenCalledWith(location.href, { cache: 'no-store' }));
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ['http://127.0.0.1:1/t/%2Fw%2Fplot.svg?v=1-2', true],
    ['http://127.0.0.1:1/t/%2Fw%2FPLOT.SVGZ', true],
    ['data:image/svg+xml;base64,PHN2Zz4=', true],
    ['data:image/svg+xml,%3Csvg%3E', true],
    ['http://127.0.0.1:1/t/%2Fw%2Fsvg.png?v=1-2', false],
    ['http://127.0.0.1:1/t/%2Fw%2Fplot.png?name=a.svg', false],
    ['data:image/png;base64,iVBO', false],
  ])('%s is an SVG picture: %s', (src, svg) => {
    expect(isSvgAddress(src)).toBe(svg);
  });

  it.each([
    ['http://127.0.0.1:1/t/%2Fw%2Fhuge.png?v=747-2', 'http://127.0.0.1:1/t/%2Fw%2Fhuge.png?v=747-2&fit=1024'],
    ['http://127.0.0.1:1/t/%2Fw%2Fhuge.png', 'http://127.0.0.1:1/t/%2Fw%2Fhuge.png?fit=1024'],
    ['http://127.0.0.1:1/t/%2Fw%2Fplot.svg?v=1-2', 'http://127.0.0.1:1/t/%2Fw%2Fplot.svg?v=1-2'],
    ['http://example.com/huge.png', 'http://example.com/huge.png'],
    ['data:image/png;base64,iVBO', 'data:image/png;base64,iVBO'],
  ])('%s is asked for as %s', (src, asked) => {
    // The test page's screen is smaller than 1024 pixels.
    expect(fittedAddress(src)).toBe(asked);
  });

  it('weighs a picture by the pixels it came with and at most as many bytes, whatever the file held', () => {
    // A 747 KB file of 16,000² pixels comes as a copy of 1024²; a 1 GB file of 10² as a copy of its own size.
    expect(pictureCost(1024, 1024, 747_000)).toBe(1024 * 1024 * 4 + 747_000);
    expect(pictureCost(10, 10, 1e9)).toBe(400 + 400 + 64 * 1024);
  });

  it('keeps a loaded picture weighed by its pixels and bytes, and never an SVG one', async () => {
    const loadAll = () => {
      for (const img of document.querySelectorAll('img')) {
        Object.defineProperty(img, 'naturalWidth', { value: 100 });
        Object.defineProperty(img, 'naturalHeight', { value: 50 });
        img.dispatchEvent(new Event('load'));
      }
    };
    const png = fileAddress('/w/p.png', 300, 5);
    const svg = fileAddress('/w/p.svg', 300, 5);
    const { unmount } = render(
      <>
        <KeptImage src={png} alt="p" style={{}} keep={{ owner: 'ws1', path: '/w/p.png', bytes: 300 }} />
        <KeptImage src={svg} alt="s" style={{}} keep={{ owner: 'ws1', path: '/w/p.svg', bytes: 300 }} />
      </>,
    );
    loadAll();
    await vi.waitFor(() => expect(keptMedia.total()).toBe(pictureCost(100, 50, 300)));
    expect(pictureCost(100, 50, 300)).toBe(100 * 50 * 4 + 300);
    const element = document.querySelector('img[alt="p"]')!;
    const drawing = document.querySelector('img[alt="s"]')!;
    // Asked for at the screen's size, never at the file's.
    expect(element.getAttribute('src')).toBe(`${png}&fit=1024`);
    unmount();
    // Kept by nobody, the SVG lets go of its file at once.
    expect([element.hasAttribute('src'), drawing.hasAttribute('src')]).toEqual([true, false]);
    // Shown again: the same element, not the file read again.
    const again = render(<KeptImage src={png} alt="p" style={{}} keep={{ owner: 'ws1' }} />);
    expect(document.querySelector('img[alt="p"]')).toBe(element);
    again.unmount();
    // Its workspace closed, the kept picture lets go too.
    keptMedia.release('ws1');
    expect([keptMedia.total(), element.hasAttribute('src')]).toEqual([0, false]);
  });
});
