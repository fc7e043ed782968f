// The arithmetic and drawing of a sound's waveform: peaks per bar, the bars and play-head on a
// 2-D surface, the time read-out, and the theme colours read through a short-lived cache.

export const BAR_W = 2;
export const BAR_GAP = 1;
export const PAD_X = 8;

/** The number of bars a waveform of width w shows. */
export function barCount(w: number): number {
  return Math.max(1, Math.floor((w - 2 * PAD_X) / (BAR_W + BAR_GAP)));
}

/** Raw absolute peaks of the first channel, one per bar; positions past the end count as 0. */
export function buildPeaks(samples: ArrayLike<number>, w: number): number[] {
  const bars = barCount(w);
  const block = Math.max(1, Math.floor(samples.length / bars));
  const peaks = new Array<number>(bars);
  for (let i = 0; i < bars; i++) {
    let peak = 0;
    const start = i * block;
    for (let j = start; j < start + block && j < samples.length; j++) {
      const v = Math.abs(samples[j]);
      if (v > peak) peak = v;
    }
    peaks[i] = peak;
  }
  return peaks;
}

/** "m:ss"; "0:00" for a value that is not finite; minutes unbounded, no hours. */
export function fmtTime(seconds: number): string {
  if (!Number.isFinite(seconds)) return '0:00';
  const s = Math.max(0, seconds);
  const m = Math.floor(s / 60);
  const sec = Math.floor(s % 60);
  return `${m}:${sec.toString().padStart(2, '0')}`;
}

let cache = new Map<string, string>();
let cachedAt = -Infinity;

/** A theme variable's value, read at most every 500 ms per name; "#888" when empty. */
export function getCssVar(name: string): string {
  const now = performance.now();
  if (now - cachedAt > 500) {
    cache = new Map();
    cachedAt = now;
  }
  let v = cache.get(name);
  if (v === undefined) {
    v = getComputedStyle(document.documentElement).getPropertyValue(name).trim() || '#888';
    cache.set(name, v);
  }
  return v;
}

export interface WaveformBar {
  x: number;
  y: number;
  height: number;
  played: boolean;
}

/** Where each bar goes on a surface of w × h at the given progress. */
export function layoutBars(peaks: readonly number[], w: number, h: number, progress: number): { bars: WaveformBar[]; playhead: number | null } {
  const n = peaks.length;
  const bars = peaks.map((peak, i) => {
    const height = Math.max(2, peak * (h - 8));
    return { x: PAD_X + i * (BAR_W + BAR_GAP), y: h / 2 - height / 2, height, played: i / n < progress };
  });
  return { bars, playhead: progress > 0 && progress < 1 ? PAD_X + progress * (w - 2 * PAD_X) : null };
}

export function drawWaveform(canvas: HTMLCanvasElement, peaks: readonly number[], w: number, h: number, progress: number): void {
  const accent = getCssVar('--accent');
  const muted = getCssVar('--text-muted');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.clearRect(0, 0, w, h);
  const { bars, playhead } = layoutBars(peaks, w, h, progress);
  for (const b of bars) {
    ctx.globalAlpha = b.played ? 0.85 : 0.35;
    ctx.fillStyle = b.played ? accent : muted;
    ctx.fillRect(b.x, b.y, BAR_W, b.height);
  }
  if (playhead !== null) {
    ctx.globalAlpha = 1;
    ctx.fillStyle = accent;
    ctx.fillRect(playhead, 0, 1, h);
  }
  ctx.globalAlpha = 1;
}
