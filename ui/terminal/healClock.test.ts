import { HEAL_PERIOD_MS, joinHealClock } from './healClock';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('heal clock', () => {
  it('ticks every member from one timer, skips a failing or departed one, and stops when the last leaves', async () => {
    const intervals = vi.spyOn(globalThis, 'setInterval');
    const ticks = [vi.fn(), vi.fn(), vi.fn()];
    ticks[0].mockImplementation(() => {
      throw new Error('broken view');
    });
    const leaves = ticks.map((t) => joinHealClock(t));
    // The second member leaves in the middle of a round: it is not ticked in that round.
    ticks[0].mockImplementationOnce(() => leaves[1]());
    await vi.advanceTimersByTimeAsync(HEAL_PERIOD_MS);
    expect(ticks.map((t) => t.mock.calls.length)).toEqual([1, 0, 1]);
    await vi.advanceTimersByTimeAsync(HEAL_PERIOD_MS);
    expect(ticks.map((t) => t.mock.calls.length)).toEqual([2, 0, 2]);
    expect(intervals).toHaveBeenCalledTimes(1);

    leaves[0]();
    leaves[2]();
    leaves[2]();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(HEAL_PERIOD_MS * 2);
    expect(ticks.map((t) => t.mock.calls.length)).toEqual([2, 0, 2]);
  });

  it('sleeps while the document is hidden and ticks again a period after it is shown', async () => {
    const tick = vi.fn();
    const leave = joinHealClock(tick);
    const hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
    document.dispatchEvent(new Event('visibilitychange'));
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(HEAL_PERIOD_MS * 3);
    expect(tick).not.toHaveBeenCalled();
    hidden.mockReturnValue(false);
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(HEAL_PERIOD_MS);
    expect(tick).toHaveBeenCalledTimes(1);
    leave();
    // With no member left, showing the document starts nothing.
    document.dispatchEvent(new Event('visibilitychange'));
    expect(vi.getTimerCount()).toBe(0);
  });
});
