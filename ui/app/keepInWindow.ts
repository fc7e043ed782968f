// Menus and their lists stay inside the window: a list that would run off the bottom moves up
// (when it may) as far as the top margin allows, and whatever still does not fit scrolls.
import { useLayoutEffect, type RefObject } from 'react';

export const WINDOW_MARGIN = 8;

export interface VerticalFit {
  /** How far to move the element down (negative: up), in window pixels. */
  dy: number;
  /** The most the element may be high, in window pixels; it scrolls beyond that. */
  maxHeight: number;
}

/**
 * Where an element whose box runs from `top` for `height` window pixels fits between `min` and
 * `max`: moved up by its overflow when `shift` allows (never above `min`), and no higher than
 * what is left below its top.
 */
export function fitVertically(top: number, height: number, min: number, max: number, shift: boolean): VerticalFit {
  let dy = 0;
  if (shift && top + height > max) dy = Math.max(min - top, max - (top + height));
  if (shift && top + dy < min) dy = min - top;
  return { dy, maxHeight: Math.max(0, max - (top + dy)) };
}

export interface KeepInWindowOptions {
  /**
   * Move the element up when it runs off the bottom (a flyout, whose own height cap keeps it
   * shorter than the window); otherwise it keeps its place and scrolls what does not fit.
   */
  shift?: boolean;
  /** A box the element must also stay inside (a clipping parent), in window pixels. */
  within?: () => DOMRect | null | undefined;
}

/**
 * Keeps the element of `ref` inside the window after every render while `active`. It sets the
 * element's `translate` (when shifting) or its `max-height` and scrolling (otherwise) itself,
 * in the element's own units so that one inside a scaled layer fits too; the caller's style
 * must leave those properties alone.
 */
export function useKeepInWindow(ref: RefObject<HTMLElement | null>, active: boolean, options: KeepInWindowOptions = {}): void {
  const { shift = false, within } = options;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!active || !el) return;
    // Measured as laid out without this hook's own changes.
    el.style.translate = '';
    if (!shift) {
      el.style.maxHeight = '';
      el.style.overflowY = '';
    }
    const r = el.getBoundingClientRect();
    // Window pixels per pixel of the element's own layout (a zoomed canvas scales it).
    const scale = el.offsetHeight > 0 && r.height > 0 ? r.height / el.offsetHeight : 1;
    let min = WINDOW_MARGIN;
    let max = window.innerHeight - WINDOW_MARGIN;
    const box = within?.();
    if (box) {
      min = Math.max(min, box.top);
      max = Math.min(max, box.bottom);
    }
    const fit = fitVertically(r.top, r.height, min, max, shift);
    if (fit.dy !== 0) el.style.translate = `0 ${fit.dy / scale}px`;
    if (!shift && r.height > fit.maxHeight) {
      el.style.maxHeight = `${fit.maxHeight / scale}px`;
      el.style.overflowY = 'auto';
    }
  });
}
