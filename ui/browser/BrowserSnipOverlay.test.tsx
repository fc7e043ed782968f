import { act, fireEvent, render } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/core', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../bridge/core')>()),
  isDesktopHost: () => true,
}));

interface Pending<T> {
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}
const captures: Array<{ args: number[] } & Pending<Uint8Array>> = [];
const copies: Array<{ png: Uint8Array } & Pending<void>> = [];
vi.mock('./bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./bridge')>()),
  captureScreenRegion: (...args: number[]) =>
    new Promise<Uint8Array>((resolve, reject) => captures.push({ args, resolve, reject })),
  copyImageToClipboard: (png: Uint8Array) => new Promise<void>((resolve, reject) => copies.push({ png, resolve, reject })),
}));

const { BrowserSnipOverlay, CLOSING_HOLD_MS, COPIED_HOLD_MS, visiblePart } = await import('./BrowserSnipOverlay');
const { BrowserSnipButton } = await import('./BrowserSnipButton');
const { useWebviewCoversStore } = await import('./webviewCover');

const rect = (x: number, y: number, w: number, h: number) =>
  ({ left: x, top: y, x, y, width: w, height: h, right: x + w, bottom: y + h, toJSON: () => ({}) }) as DOMRect;

let drawn: unknown[] = [];
const urls: string[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  captures.length = 0;
  copies.length = 0;
  drawn = [];
  urls.length = 0;
  // The content area and everything in it (overlay, picture) at 400 × 300 CSS px from (10, 20);
  // the picture's natural size is twice that (a 2× display).
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(() => rect(10, 20, 400, 300));
  vi.spyOn(HTMLImageElement.prototype, 'naturalWidth', 'get').mockReturnValue(800);
  vi.spyOn(HTMLImageElement.prototype, 'naturalHeight', 'get').mockReturnValue(600);
  HTMLImageElement.prototype.decode = () => Promise.resolve();
  URL.createObjectURL = () => {
    urls.push(`blob:${urls.length}`);
    return urls[urls.length - 1];
  };
  URL.revokeObjectURL = () => {};
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    const canvas = this;
    return { drawImage: (...a: unknown[]) => drawn.push([canvas.width, canvas.height, ...a.slice(1)]) } as never;
  });
  HTMLCanvasElement.prototype.toBlob = function (cb: BlobCallback) {
    const blob = new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' });
    (blob as { arrayBuffer?: () => Promise<ArrayBuffer> }).arrayBuffer = async () => new Uint8Array([137, 80, 78, 71]).buffer;
    cb(blob);
  };
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function open() {
  const content = createRef<HTMLDivElement>();
  const onClose = vi.fn();
  const view = render(
    <div ref={content}>
      <BrowserSnipOverlay contentRef={content} onClose={onClose} />
    </div>,
  );
  const overlay = () => view.container.querySelector('[data-snip-overlay]') as HTMLElement;
  const message = () => view.container.querySelector('[data-snip-message]')?.textContent ?? null;
  return { onClose, overlay, message, view };
}

const flush = () => act(async () => {
  await vi.advanceTimersByTimeAsync(0);
});

async function captured(o: ReturnType<typeof open>) {
  await act(async () => captures[captures.length - 1].resolve(new Uint8Array([1, 2, 3])));
  await flush();
  expect(o.overlay().dataset.phase).toBe('ready');
}

function drag(o: ReturnType<typeof open>, from: [number, number], to: [number, number]) {
  fireEvent.mouseDown(o.overlay(), { button: 0, clientX: 10 + from[0], clientY: 20 + from[1] });
  fireEvent.mouseMove(window, { clientX: 10 + to[0], clientY: 20 + to[1] });
  fireEvent.mouseUp(window, { clientX: 10 + to[0], clientY: 20 + to[1] });
}

describe('BrowserSnipOverlay', () => {
  it('captures the content area, covers the live view, and copies the dragged region at full resolution', async () => {
    const o = open();
    expect(captures[0].args).toEqual([10, 20, 400, 300]);
    expect(o.overlay().dataset.phase).toBe('capturing');
    expect(Object.keys(useWebviewCoversStore.getState().covers)).toHaveLength(0);
    await captured(o);
    expect(Object.values(useWebviewCoversStore.getState().covers)).toEqual([{ x: 10, y: 20, w: 400, h: 300 }]);
    expect(o.message()).toBe('Drag to snip · Esc to cancel');

    // A right press starts nothing.
    fireEvent.mouseDown(o.overlay(), { button: 2, clientX: 50, clientY: 50 });
    expect(o.view.container.querySelector('[data-snip-selection]')).toBeNull();

    // A drag that leaves the overlay is clamped to its edges: (300, 10) to (400, 310 → 300).
    drag(o, [300, 10], [450, 350]);
    await flush();
    expect(drawn).toEqual([[200, 580, 600, 20, 200, 580, 0, 0, 200, 580]]);
    expect(o.overlay().dataset.phase).toBe('copying');
    // The message stays COPIED_HOLD_MS from the first frame that shows it, however late that
    // frame comes (a window busy after the copy).
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    const drawFrame = () => act(() => frames.splice(0).forEach((cb) => cb(0)));
    await act(async () => copies[0].resolve());
    expect(o.message()).toBe('✓ Copied to clipboard');
    await act(async () => vi.advanceTimersByTime(2000));
    expect(o.overlay().dataset.phase).toBe('copied');
    drawFrame();
    drawFrame();
    await act(async () => vi.advanceTimersByTime(COPIED_HOLD_MS - 1));
    expect(o.overlay().dataset.phase).toBe('copied');
    await act(async () => vi.advanceTimersByTime(1));
    expect(o.overlay().dataset.phase).toBe('closing');
    expect(Object.keys(useWebviewCoversStore.getState().covers)).toHaveLength(0);
    expect(o.onClose).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(CLOSING_HOLD_MS));
    expect(o.onClose).toHaveBeenCalledTimes(1);
  });

  it('shows the size badge while selecting, below the box near the top, and a thin drag copies nothing', async () => {
    const o = open();
    await captured(o);
    fireEvent.mouseDown(o.overlay(), { button: 0, clientX: 10 + 40, clientY: 20 + 10 });
    fireEvent.mouseMove(window, { clientX: 10 + 140, clientY: 20 + 12 });
    const badge = o.view.container.querySelector('[data-snip-size]') as HTMLElement;
    expect(badge.textContent).toBe('100 × 2');
    expect(badge.style.top).toBe('calc(100% + 4px)');
    fireEvent.mouseUp(window, { clientX: 10 + 140, clientY: 20 + 12 });
    await flush();
    expect(copies).toHaveLength(0);
    expect(o.overlay().dataset.phase).toBe('closing');
    await act(async () => vi.advanceTimersByTime(CLOSING_HOLD_MS));
    expect(o.onClose).toHaveBeenCalledTimes(1);
  });

  // On a zoomed canvas the overlay is laid out at 400 × 300 and drawn at that size times the zoom.
  it.each([
    [0.5, { left: '40px', top: '40px', width: '200px', height: '100px' }, [400, 200, 80, 80, 400, 200, 0, 0, 400, 200]],
    [1, { left: '20px', top: '20px', width: '100px', height: '50px' }, [200, 100, 40, 40, 200, 100, 0, 0, 200, 100]],
    [2, { left: '10px', top: '10px', width: '50px', height: '25px' }, [100, 50, 20, 20, 100, 50, 0, 0, 100, 50]],
  ])('at zoom %d the box is drawn under the pointer and the copy is that region', async (zoom, box, cut) => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(() => rect(10, 20, 400 * zoom, 300 * zoom));
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(400);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(300);
    const o = open();
    await captured(o);
    // A drag from (20, 20) to (120, 70) window pixels inside the drawn overlay.
    fireEvent.mouseDown(o.overlay(), { button: 0, clientX: 10 + 20, clientY: 20 + 20 });
    fireEvent.mouseMove(window, { clientX: 10 + 120, clientY: 20 + 70 });
    const sel = o.view.container.querySelector('[data-snip-selection]') as HTMLElement;
    expect({ left: sel.style.left, top: sel.style.top, width: sel.style.width, height: sel.style.height }).toEqual(box);
    expect(o.view.container.querySelector('[data-snip-size]')?.textContent).toBe('100 × 50');
    fireEvent.mouseUp(window, { clientX: 10 + 120, clientY: 20 + 70 });
    await flush();
    expect(drawn).toEqual([cut]);
  });

  it('closes at once on Escape while capturing and drops the late capture', async () => {
    const o = open();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(o.onClose).toHaveBeenCalledTimes(1);
    o.view.unmount();
    await act(async () => captures[0].resolve(new Uint8Array([1])));
    expect(urls).toHaveLength(0);
  });

  it('reports a failed capture or copy, and a press leaves the error', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const o = open();
    await act(async () => captures[0].reject('GetDC(screen) failed'));
    expect(errors).toHaveBeenCalledWith('[snip] capture failed', 'GetDC(screen) failed');
    expect(o.message()).toBe('Snip failed: GetDC(screen) failed');
    fireEvent.mouseDown(o.overlay(), { button: 0, clientX: 50, clientY: 50 });
    expect(o.onClose).toHaveBeenCalledTimes(1);
    o.view.unmount();

    const p = open();
    await captured(p);
    drag(p, [10, 10], [60, 60]);
    await flush();
    await act(async () => copies[copies.length - 1].reject("the clipboard is busy"));
    expect(errors).toHaveBeenCalledWith('[snip] clipboard copy failed', 'the clipboard is busy');
    expect(p.message()).toBe('Snip failed: the clipboard is busy');
    fireEvent.mouseDown(p.overlay(), { button: 0, clientX: 50, clientY: 50 });
    expect(p.overlay().dataset.phase).toBe('closing');
  });
});

describe('BrowserSnipButton', () => {
  it('keeps its press from the cell and does nothing while disabled', () => {
    const onClick = vi.fn();
    const parentDown = vi.fn();
    const view = render(
      <div onMouseDown={parentDown}>
        <BrowserSnipButton onClick={onClick} disabled />
      </div>,
    );
    const button = view.container.querySelector('button') as HTMLButtonElement;
    expect(button.title).toBe('Snip: copy a region to clipboard');
    expect(button.style.opacity).toBe('0.4');
    fireEvent.mouseDown(button);
    fireEvent.click(button);
    expect(parentDown).not.toHaveBeenCalled();
    expect(onClick).not.toHaveBeenCalled();
    view.rerender(
      <div onMouseDown={parentDown}>
        <BrowserSnipButton onClick={onClick} disabled={false} />
      </div>,
    );
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe('visiblePart', () => {
  it.each([
    // An area inside the window: all of it.
    [{ left: 10, top: 50, width: 400, height: 300 }, 400, 300, { x: 10, y: 50, w: 400, h: 300 }, { x: 0, y: 0, w: 400, h: 300 }],
    // Larger than the window on both sides: the window's part, placed in the area's own pixels.
    [{ left: -100, top: -40, width: 1200, height: 900 }, 1200, 900, { x: 0, y: 0, w: 1024, h: 768 }, { x: 100, y: 40, w: 1024, h: 768 }],
    // Drawn at twice its own size (a zoomed canvas): the box is in its own, unscaled pixels.
    [{ left: 824, top: 568, width: 400, height: 400 }, 200, 200, { x: 824, y: 568, w: 200, h: 200 }, { x: 0, y: 0, w: 100, h: 100 }],
  ])('%j', (rect, w, h, capture, box) => {
    expect(visiblePart(rect, w, h, 1024, 768)).toEqual({ capture, box });
  });

  it('is null for an area wholly off screen', () => {
    expect(visiblePart({ left: 1100, top: 0, width: 300, height: 300 }, 300, 300, 1024, 768)).toBeNull();
  });
});
