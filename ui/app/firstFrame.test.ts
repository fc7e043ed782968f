import { beforeEach, describe, expect, it, vi } from 'vitest';

type Module = typeof import('./firstFrame');
const painted = () => (window as unknown as { __quorvaleFirstPaint?: number }).__quorvaleFirstPaint;

// Each case starts from a fresh page: the mark is set once per load.
async function fresh(): Promise<Module> {
  vi.resetModules();
  delete (window as unknown as { __quorvaleFirstPaint?: number }).__quorvaleFirstPaint;
  return import('./firstFrame');
}
const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

describe('first-frame mark', () => {
  beforeEach(() => vi.useRealTimers());

  it('waits for every part of the first screen that still loads, then runs the deferred work once', async () => {
    const m = await fresh();
    const later = vi.fn();
    m.afterFirstFrame(later);
    const releaseA = m.holdFirstScreen();
    const releaseB = m.holdFirstScreen();
    m.firstScreenCommitted();
    await frame();
    expect(painted()).toBeUndefined();
    releaseA();
    releaseA(); // a second release of the same hold counts once
    await frame();
    expect(painted()).toBeUndefined();
    releaseB();
    await frame();
    await frame();
    expect(painted()).toBeTypeOf('number');
    expect(later).toHaveBeenCalledTimes(1);
  });

  it('is not set by parts released before the screen itself is committed', async () => {
    const m = await fresh();
    m.holdFirstScreen()();
    await frame();
    expect(painted()).toBeUndefined();
    m.firstScreenCommitted();
    await frame();
    expect(painted()).toBeTypeOf('number');
    // Holding after the first frame changes nothing.
    const release = m.holdFirstScreen();
    release();
  });
});
