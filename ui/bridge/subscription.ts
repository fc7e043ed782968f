// Subscriptions to bridge events are set up asynchronously, but effect clean-ups run
// synchronously: this ties the two together.
import type { UnlistenFn } from './core';

/**
 * A disposer for a subscription still being set up: calling it ends the subscription at once,
 * or as soon as it is in place. A subscription that fails to set up is ignored.
 */
export function disposerOf(pending: Promise<UnlistenFn>): UnlistenFn {
  let off: UnlistenFn | null = null;
  let gone = false;
  pending.then(
    (unlisten) => (gone ? unlisten() : (off = unlisten)),
    () => {},
  );
  return () => {
    gone = true;
    off?.();
    off = null;
  };
}
