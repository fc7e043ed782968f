import { describe, expect, it } from 'vitest';
import { nextTask, provideSetImmediate } from './nextTask';

describe('nextTask', () => {
  it('runs each function as a task of its own, in the order given, after work already queued', async () => {
    const ran: string[] = [];
    nextTask(() => {
      ran.push('a');
      nextTask(() => ran.push('c'));
      Promise.resolve().then(() => ran.push('a-microtask'));
    });
    nextTask(() => ran.push('b'));
    expect(ran).toEqual([]);
    await new Promise<void>((r) => nextTask(() => nextTask(r)));
    expect(ran).toEqual(['a', 'a-microtask', 'b', 'c']);
  });

  it('gives the page a setImmediate that passes its arguments', async () => {
    const had = Object.getOwnPropertyDescriptor(window, 'setImmediate');
    if (had) delete (window as { setImmediate?: unknown }).setImmediate;
    try {
      provideSetImmediate();
      type WithImmediate = { setImmediate: (f: (...a: unknown[]) => void, ...a: unknown[]) => void };
      const got = await new Promise((r) => (window as unknown as WithImmediate).setImmediate(r, 'x'));
      expect(got).toBe('x');
    } finally {
      delete (window as { setImmediate?: unknown }).setImmediate;
      if (had) Object.defineProperty(window, 'setImmediate', had);
    }
  });
});
