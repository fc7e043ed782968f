import { barCount, buildPeaks, fmtTime, layoutBars } from './waveform';
import { correctedHeight, resizeLocked } from './CanvasMediaNode';

vi.mock('../bridge/core', async () => (await import('../app/testBridge')).bridgeMock());

describe('waveform', () => {
  it.each([
    [360, 114],
    [100, 28],
    [16, 1],
    [5, 1],
  ])('a node %i wide has %i bars', (w, n) => {
    expect(barCount(w)).toBe(n);
  });

  it('takes raw absolute peaks of blocks; bars past the last sample are 0 and drawn at 2', () => {
    const samples = Float32Array.from([0.1, -0.5, 0.2, 0.05, -0.3, 0.25]);
    // 28 bars over 6 samples: one sample per bar.
    const peaks = buildPeaks(samples, 100);
    expect(peaks.slice(0, 7).map((p) => Math.round(p * 100) / 100)).toEqual([0.1, 0.5, 0.2, 0.05, 0.3, 0.25, 0]);
    expect(buildPeaks(Float32Array.from([0.2, -0.9, 0.1, 0.4]), 19)).toEqual([Math.fround(0.9)]);
    const { bars, playhead } = layoutBars(peaks, 100, 50, 1);
    expect(bars[27]).toMatchObject({ x: 8 + 27 * 3, height: 2, played: true });
    expect(playhead).toBeNull();
    expect(layoutBars(peaks, 100, 50, 0.5).playhead).toBe(8 + 0.5 * 84);
  });

  it.each([
    [59.9, '0:59'],
    [600, '10:00'],
    [Number.NaN, '0:00'],
    [Infinity, '0:00'],
    [3725, '62:05'],
  ])('fmtTime(%f) = %s', (s, text) => {
    expect(fmtTime(s)).toBe(text);
  });
});

describe('pictures keep their proportions', () => {
  const start = { x: 10, y: 20, width: 300, height: 178 };
  it.each([
    ['right edge of a 2:1 picture', 'r', 100, 0, { x: 10, y: 20, width: 400, height: 228 }],
    ['a corner where |dx| < |dy| follows the height', 'br', 10, 50, { x: 10, y: 20, width: 400, height: 228 }],
    ['the left edge keeps the right side', 'l', 100, 0, { x: 110, y: 20, width: 200, height: 128 }],
    ['the top edge keeps the bottom; the height leads, floored at 108', 't', 0, 100, { x: 10, y: 90, width: 160, height: 108 }],
    ['width floored at 100, height not floored', 'r', -290, 0, { x: 10, y: 20, width: 100, height: 78 }],
  ] as const)('%s', (_, dir, dx, dy, expected) => {
    expect(resizeLocked(start, dir, dx, dy, 2)).toEqual(expected);
  });

  it.each([
    [178, null],
    [177, null],
    [179, null],
    [150, 178],
  ])('a 1000 × 500 picture 300 wide stored at %i is corrected to %s', (stored, expected) => {
    expect(correctedHeight(300, 2, stored)).toBe(expected);
  });
});

describe('browser node placement', () => {
  const node = (id: string, x: number, y: number, zIndex: number) => ({ id, x, y, width: 500, height: 300, zIndex, url: 'http://x/' });

  it('lies behind only an overlapping browser with a greater z value; touching edges do not count', async () => {
    const { liesBehind } = await import('./CanvasBrowserNode');
    const me = node('a', 0, 0, 1);
    expect(liesBehind(me, [me, node('b', 499, 299, 2)])).toBe(true);
    expect(liesBehind(me, [node('b', 500, 0, 2)])).toBe(false);
    expect(liesBehind(me, [node('b', 0, 300, 2)])).toBe(false);
    expect(liesBehind(me, [node('b', 10, 10, 0)])).toBe(false);
  });

  it.each([
    ['inside', { left: 100, top: 100, width: 600, height: 400 }, { x: 100, y: 100, w: 600, h: 400 }],
    ['under the title bar', { left: 100, top: 20, width: 600, height: 400 }, { x: 100, y: 40, w: 600, h: 380 }],
    ['over the status bar', { left: 100, top: 700, width: 600, height: 400 }, { x: 100, y: 700, w: 600, h: 278 }],
    ['too little left', { left: 100, top: -340, width: 600, height: 420 }, null],
    ['too narrow', { left: 100, top: 100, width: 49.4, height: 400 }, null],
  ])('%s', async (_, rect, expected) => {
    const { clipToWindow } = await import('./CanvasBrowserNode');
    expect(clipToWindow(rect, 1000)).toEqual(expected);
  });
});
