// The blink of a focused terminal's cursor where the renderer draws the cursor on a layer of its
// own: the layer is hidden and shown on a plain timer. The widget's own blink asks for an
// animation frame at every phase, and each such request keeps the engine's display timer
// running for a good many frames after it; hiding a layer costs one small repaint and nothing
// more. Other renderers paint the cursor with the text, and there the widget blinks it itself.

/** Length of one phase, shown or hidden: the widget's own and the desktop's usual rate. */
export const BLINK_PHASE_MS = 600;

/** Set on a view's container during the hidden phase (the style sheet hides the layer). */
export const CURSOR_HIDDEN_CLASS = 'cursor-blink-off';

const CURSOR_LAYER = '.xterm-cursor-layer';

/** Whether the renderer in `container` draws the cursor on a layer of its own. */
export function hasCursorLayer(container: HTMLElement): boolean {
  return container.querySelector(CURSOR_LAYER) !== null;
}

export class CursorLayerBlink {
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly container: HTMLElement) {}

  get running(): boolean {
    return this.timer !== null;
  }

  /**
   * Blinks while `on`. Starting shows the cursor for a whole phase first, as the widget does
   * when it gains the focus; stopping leaves it shown.
   */
  set(on: boolean): void {
    if (on === this.running) return;
    if (!on) {
      clearInterval(this.timer!);
      this.timer = null;
      this.container.classList.remove(CURSOR_HIDDEN_CLASS);
      return;
    }
    this.timer = setInterval(() => this.container.classList.toggle(CURSOR_HIDDEN_CLASS), BLINK_PHASE_MS);
  }
}
