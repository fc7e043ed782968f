// The keyboard focus of each screen the root view keeps mounted (the grid of every workspace,
// the screen under the settings page): the element that last had it is remembered and takes it
// again when its screen is shown, so keys typed after Back or a workspace switch land where they
// did before. A screen that is hidden gives the focus up, so that keys never reach what is not shown.
import { createContext, useContext, useLayoutEffect, type RefObject } from 'react';

/** Whether the grid that holds a cell is the one shown; a kept grid of another workspace is not. */
export const GridShown = createContext(true);
export const useGridShown = () => useContext(GridShown);

/**
 * Whether the screen that holds a view is in sight: false for a kept grid of another workspace
 * and for the screen under the settings page. What is out of sight draws nothing.
 */
export const ScreenInSight = createContext(true);
export const useScreenInSight = () => useContext(ScreenInSight);

/** The attribute of the screen the keyboard may reach. */
export const SHOWN_SCREEN_ATTR = 'data-screen-shown';

const remembered = new Map<string, Element>();

/** Whether the focus is on something in the screen that is shown. */
export function shownScreenHasFocus(): boolean {
  const el = document.activeElement;
  return !!el && el !== document.body && el.closest(`[${SHOWN_SCREEN_ATTR}]`) !== null;
}

/** Forgets a screen's element, when the screen goes for good. */
export function forgetScreenFocus(key: string): void {
  remembered.delete(key);
}

/**
 * Remembers the focused element of the screen `key` while it is reachable, gives it its focus
 * back each time it becomes reachable, and takes the focus out of it when it stops being.
 */
export function useScreenFocus(ref: RefObject<HTMLElement | null>, key: string, reachable: boolean): void {
  useLayoutEffect(() => {
    const box = ref.current;
    if (!box) return;
    if (!reachable) {
      // An element made inert may keep the focus in the engine: keys would still reach it.
      const active = document.activeElement;
      if (active instanceof HTMLElement && box.contains(active)) active.blur();
      return;
    }
    const last = remembered.get(key);
    const active = document.activeElement;
    const free = !active || active === document.body || !box.contains(active);
    if (last instanceof HTMLElement && last.isConnected && box.contains(last) && free) last.focus({ preventScroll: true });
    const onFocusIn = (e: FocusEvent) => {
      if (e.target instanceof Element && box.contains(e.target)) remembered.set(key, e.target);
    };
    box.addEventListener('focusin', onFocusIn);
    return () => box.removeEventListener('focusin', onFocusIn);
  }, [ref, key, reachable]);
}
