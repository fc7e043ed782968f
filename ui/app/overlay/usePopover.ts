// The hook every menu, drop-down and picker of the front end uses: while open, its rectangle is
// a web-view cover (native browser views are drawn above the page and would hide it, and take
// the clicks meant for it), and a press outside it or Escape dismisses it.
import { useEffect, useRef, type RefObject } from 'react';
import { useWebviewCover } from '../../browser/webviewCover';

export interface PopoverOptions {
  /** Whether it is shown; default true (a popover that mounts only while open). */
  open?: boolean;
  /** A press outside it, Escape, or (with `dismissOnScroll`) a scroll elsewhere. */
  onDismiss?: () => void;
  /** What a press counts as inside: e.g. a picker's button together with its drop-down. Default the popover. */
  within?: RefObject<HTMLElement | null> | Array<RefObject<HTMLElement | null>>;
  /** Also dismissed by scrolling outside it (a menu that would stay behind its row). */
  dismissOnScroll?: boolean;
}

// The dismissals of the popovers open now. A modal dialog owns Escape ahead of every other
// listener; it hands the key to these first, so that Escape closes a menu over the dialog and
// not the dialog under it.
const openDismissals = new Set<() => boolean>();

/** Dismisses every open popover that can be dismissed; answers whether there was one. */
export function dismissOpenPopovers(): boolean {
  let any = false;
  for (const dismiss of [...openDismissals]) any = dismiss() || any;
  return any;
}

export function usePopover(ref: RefObject<HTMLElement | null>, options: PopoverOptions = {}): void {
  const open = options.open ?? true;
  const latest = useRef(options);
  latest.current = options;
  useWebviewCover(ref, open);
  useEffect(() => {
    if (!open) return;
    const inside = (target: EventTarget | null) => {
      const within = latest.current.within ?? ref;
      return target instanceof Node && (Array.isArray(within) ? within : [within]).some((r) => !!r.current?.contains(target));
    };
    const dismiss = () => latest.current.onDismiss?.();
    const onEscape = () => {
      if (!latest.current.onDismiss) return false;
      dismiss();
      return true;
    };
    const onDown = (e: MouseEvent) => {
      if (!inside(e.target)) dismiss();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || !latest.current.onDismiss) return;
      // Escape closes the menu only: a terminal under it does not get the key as well.
      e.preventDefault();
      e.stopPropagation();
      dismiss();
    };
    const onScroll = (e: Event) => {
      if (latest.current.dismissOnScroll && !inside(e.target)) dismiss();
    };
    openDismissals.add(onEscape);
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('scroll', onScroll, true);
    return () => {
      openDismissals.delete(onEscape);
      window.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('scroll', onScroll, true);
    };
  }, [ref, open]);
}
