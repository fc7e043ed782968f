import { act, cleanup, render } from '@testing-library/react';

vi.mock('../bridge/core', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../bridge/core')>()),
  isDesktopHost: () => true,
}));

type Bounds = [string, number, number, number, number];
const sent: Bounds[] = [];
vi.mock('./bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./bridge')>()),
  createBrowserWebview: async () => {},
  updateBrowserWebviewBounds: async (...b: Bounds) => void sent.push(b),
  navigateBrowserWebview: async () => {},
  closeBrowserWebview: async () => {},
  setBrowserVolume: async () => {},
  onBrowserVolume: async () => () => {},
}));

const { BrowserCell, RECHECK_MS } = await import('./BrowserCell');
const { useWebviewCoversStore } = await import('./webviewCover');

const rect = (x: number, y: number, w: number, h: number) =>
  ({ left: x, top: y, x, y, width: w, height: h, right: x + w, bottom: y + h, toJSON: () => ({}) }) as DOMRect;

// Where the content area lies; the layout moves it by changing this.
let box = rect(10, 20, 300, 200);
const resized: Array<() => void> = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  sent.length = 0;
  resized.length = 0;
  box = rect(10, 20, 300, 200);
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute('data-browser-content') ? box : rect(0, 0, 0, 0);
  });
  globalThis.ResizeObserver = class {
    constructor(private readonly cb: () => void) {}
    observe() {
      resized.push(this.cb);
    }
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  useWebviewCoversStore.setState({ covers: {} });
});

const frames = (n: number) => act(() => void vi.advanceTimersByTime(16 * n));
const last = () => sent[sent.length - 1];
const LABEL = 'b1-tab-0';
const PARKED: Bounds = [LABEL, -9999, -9999, 1, 1];

async function showCell() {
  const cell = { browserId: 'b1', cellIndex: 0, preset: { id: 'browser', name: 'Browser', command: '', icon: 'B', color: '#fff', type: 'browser' } };
  render(<BrowserCell cell={cell} sessionId="s1" wsId="ws" cellIndex={0} isDragging={false} isDragOver={false} onTabMouseDown={() => {}} />);
  await act(async () => void vi.advanceTimersByTime(16)); // the creation pass runs at the next frame
  await act(async () => {}); // and its creation answers
  await frames(1);
}

describe('the browser cell keeps its view on its content area', () => {
  it('follows every re-flow at the next frame, without parking the page on the way', async () => {
    await showCell();
    expect(last()).toEqual([LABEL, 10, 20, 300, 200]);

    // The layout changes step by step; each kind of change is followed at the next frame.
    const steps: Array<[string, () => void, DOMRect]> = [
      ['the area resized (a Files cell added beside it)', () => resized.forEach((cb) => cb()), rect(10, 20, 150, 200)],
      ['the window resized', () => window.dispatchEvent(new Event('resize')), rect(10, 20, 150, 260)],
      ['the display scale changed', () => window.dispatchEvent(new Event('quorvale-refit')), rect(12, 22, 150, 260)],
    ];
    for (const [what, signal, next] of steps) {
      const before = sent.length;
      box = next;
      act(signal);
      await frames(1);
      expect(sent.slice(before), what).toEqual([[LABEL, next.x, next.y, next.width, next.height]]);
      // A shift that follows without a size change (the grid settling) is followed as well.
      box = rect(next.x, next.y + 30, next.width, next.height - 30);
      await frames(1);
      expect(last(), what).toEqual([LABEL, next.x, next.y + 30, next.width, next.height - 30]);
    }

    // Once the area holds still the measuring stops: nothing more is sent.
    await frames(30);
    const settled = sent.length;
    await frames(60);
    expect(sent.length).toBe(settled);
    // A late shift that keeps the size, with nothing to signal it (a cell moved down by a re-flow
    // around it), is still followed: the page must not hang over the header with a band below.
    box = rect(12, 80, 150, 230);
    await frames(Math.ceil(RECHECK_MS / 16) + 2);
    expect(last()).toEqual([LABEL, 12, 80, 150, 230]);
  });

  it('parks the page while a cover overlaps it and brings it back after', async () => {
    await showCell();
    act(() => useWebviewCoversStore.getState().setCover('menu', { x: 100, y: 100, w: 50, h: 50 }));
    expect(last()).toEqual(PARKED);
    // Re-flows under the cover keep it parked.
    box = rect(10, 20, 320, 200);
    act(() => resized.forEach((cb) => cb()));
    await frames(2);
    expect(last()).toEqual(PARKED);
    act(() => useWebviewCoversStore.getState().removeCover('menu'));
    expect(last()).toEqual([LABEL, 10, 20, 320, 200]);
  });
});
