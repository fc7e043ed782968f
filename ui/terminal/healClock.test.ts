import { HEAL_PERIOD_MS, startHealTick } from './healClock';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('repair tick', () => {
  it.each([
    [0, 0],
    [0.5, 500],
    [0.9999, 999],
  ])('with a random draw of %d each view starts %i ms late and then ticks every period on its own timer', async (draw, delay) => {
    const tick = vi.fn();
    const stop = startHealTick(tick, () => draw);
    await vi.advanceTimersByTimeAsync(delay + HEAL_PERIOD_MS - 1);
    expect(tick).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(tick).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(HEAL_PERIOD_MS);
    expect(tick).toHaveBeenCalledTimes(2);
    stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('keeps two views apart, survives a failing tick, and stops a view before its first tick too', async () => {
    const early = vi.fn(() => {
      throw new Error('broken view');
    });
    const late = vi.fn();
    const stopEarly = startHealTick(early, () => 0.1);
    const stopLate = startHealTick(late, () => 0.8);
    await vi.advanceTimersByTimeAsync(100 + HEAL_PERIOD_MS);
    expect([early.mock.calls.length, late.mock.calls.length]).toEqual([1, 0]);
    await vi.advanceTimersByTimeAsync(700);
    expect([early.mock.calls.length, late.mock.calls.length]).toEqual([1, 1]);
    await vi.advanceTimersByTimeAsync(HEAL_PERIOD_MS);
    expect([early.mock.calls.length, late.mock.calls.length]).toEqual([2, 2]);
    stopEarly();
    stopLate();
    const never = vi.fn();
    startHealTick(never, () => 0.5)();
    await vi.advanceTimersByTimeAsync(HEAL_PERIOD_MS * 3);
    expect(never).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});
