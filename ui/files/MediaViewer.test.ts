import { describe, expect, it } from 'vitest';
import { formatTime, nextRate, peaksOf, PEAK_COUNT } from './MediaViewer';

describe('media player pieces', () => {
  it.each([
    [0, '0:00'],
    [59.9, '0:59'],
    [61, '1:01'],
    [3600, '60:00'],
    [NaN, '0:00'],
    [-1, '0:00'],
    [Infinity, '0:00'],
  ])('time %s reads %s', (t, text) => expect(formatTime(t)).toBe(text));

  it('steps the speed 1, 1.5, 2, 0.5, 1', () => {
    const seen = [1];
    for (let i = 0; i < 4; i++) seen.push(nextRate(seen[seen.length - 1]));
    expect(seen).toEqual([1, 1.5, 2, 0.5, 1]);
  });

  it('cuts channel 0 into 320 bars scaled to the loudest, also for short or silent input', () => {
    const samples = new Float32Array(640).map((_, i) => (i === 5 ? -0.5 : i === 639 ? 0.25 : 0));
    const peaks = peaksOf(samples);
    expect(peaks).toHaveLength(PEAK_COUNT);
    expect(peaks[2]).toBe(1);
    expect(peaks[319]).toBe(0.5);
    expect(peaksOf(new Float32Array(3)).every((p) => p === 0)).toBe(true);
    expect(peaksOf(new Float32Array([0.5, 1]))).toHaveLength(PEAK_COUNT);
  });
});
