// The blink of a focused terminal's cursor where the renderer draws the cursor on a layer of its
// own. The widget's own blink asks for an animation frame at every phase, and each such request
// keeps the engine's display timer running for a good many frames after it; a plain timer does
// not. Hiding the layer itself would still repaint the whole terminal at every phase, for the
// layer covers it all: so while the blink runs, the layer stays hidden and a small canvas over
// the cursor shows a copy of the few cells around it, taken after every render, and only that
// small canvas is hidden and shown. Other renderers paint the cursor with the text, and there
// the widget blinks it itself.

import type { IDisposable, Terminal } from '@xterm/xterm';

/** Length of one phase, shown or hidden: the widget's own and the desktop's usual rate. */
export const BLINK_PHASE_MS = 600;

/** Set on a view's container while this blink runs (the style sheet hides the renderer's layer). */
export const CURSOR_BLINKING_CLASS = 'cursor-blinking';

/** The small canvas that shows the cursor while the blink runs. */
export const CURSOR_CELL_CLASS = 'cursor-blink-cell';

const CURSOR_LAYER = '.xterm-cursor-layer';

// Cells copied on each side of the cursor's own: a glyph may reach past its cell, and the cursor
// covers two cells on a wide character.
const CELLS_BEFORE = 1;
const CELLS_AFTER = 2;

/** Whether the renderer in `container` draws the cursor on a layer of its own. */
export function hasCursorLayer(container: HTMLElement): boolean {
  return container.querySelector(CURSOR_LAYER) !== null;
}

export class CursorLayerBlink {
  private timer: ReturnType<typeof setInterval> | null = null;
  private renders: IDisposable | null = null;
  private layer: HTMLCanvasElement | null = null;
  private cell: HTMLCanvasElement | null = null;
  private shown = true;
  // Whether the cursor stands in the viewport, as of the last copy.
  private placed = false;

  constructor(
    private readonly container: HTMLElement,
    private readonly term: Terminal,
  ) {}

  get running(): boolean {
    return this.timer !== null;
  }

  /**
   * Blinks while `on` and the renderer has a cursor layer. Starting shows the cursor for a whole
   * phase first, as the widget does when it gains the focus; stopping leaves the layer shown.
   */
  set(on: boolean): void {
    if (on === this.running) return;
    if (!on) {
      clearInterval(this.timer!);
      this.timer = null;
      this.renders?.dispose();
      this.renders = null;
      this.container.classList.remove(CURSOR_BLINKING_CLASS);
      this.cell?.remove();
      this.layer = null;
      return;
    }
    const layer = this.container.querySelector<HTMLCanvasElement>(CURSOR_LAYER);
    if (!layer) return;
    this.layer = layer;
    const cell = (this.cell ??= makeCell());
    cell.style.zIndex = layer.style.zIndex;
    layer.after(cell);
    this.shown = true;
    this.copy();
    this.container.classList.add(CURSOR_BLINKING_CLASS);
    this.renders = this.term.onRender(() => this.copy());
    this.timer = setInterval(() => {
      this.shown = !this.shown;
      this.show();
    }, BLINK_PHASE_MS);
  }

  /** Copies the cells around the cursor from the layer into the small canvas and places it there. */
  private copy(): void {
    const { cell, term } = this;
    // A renderer loaded anew brings a layer of its own.
    if (this.layer && !this.layer.isConnected) this.layer = this.container.querySelector<HTMLCanvasElement>(CURSOR_LAYER);
    const { layer } = this;
    if (!layer || !cell) return;
    if (cell.previousElementSibling !== layer) layer.after(cell);
    const b = term.buffer.active;
    const row = b.baseY + b.cursorY - b.viewportY;
    const { cols, rows } = term;
    this.placed = layer.width > 0 && layer.height > 0 && row >= 0 && row < rows;
    if (this.placed) {
      // The layer's canvas holds whole cells of device pixels, stretched to its size on the page.
      const cw = layer.width / cols;
      const ch = layer.height / rows;
      const scale = (parseFloat(layer.style.width) || layer.width) / layer.width;
      const col = Math.min(b.cursorX, cols - 1);
      const first = Math.max(0, col - CELLS_BEFORE);
      const end = Math.min(cols, col + 1 + CELLS_AFTER);
      const x = Math.round(first * cw);
      const y = Math.round(row * ch);
      const w = Math.round(end * cw) - x;
      const h = Math.round((row + 1) * ch) - y;
      // Resizing a canvas clears it and takes a new buffer: only when the size changes.
      if (cell.width !== w) cell.width = w;
      if (cell.height !== h) cell.height = h;
      setPx(cell, 'width', w * scale);
      setPx(cell, 'height', h * scale);
      setPx(cell, 'left', x * scale);
      setPx(cell, 'top', y * scale);
      const ctx = cell.getContext('2d');
      if (ctx) {
        ctx.clearRect(0, 0, w, h);
        ctx.drawImage(layer, x, y, w, h, 0, 0, w, h);
      }
    }
    this.show();
  }

  private show(): void {
    const visibility = this.shown && this.placed ? '' : 'hidden';
    if (this.cell && this.cell.style.visibility !== visibility) this.cell.style.visibility = visibility;
  }
}

function makeCell(): HTMLCanvasElement {
  const cell = document.createElement('canvas');
  cell.className = CURSOR_CELL_CLASS;
  cell.setAttribute('aria-hidden', 'true');
  return cell;
}

/** Sets a length only when it changes, so that an unchanged place costs no style work. */
function setPx(el: HTMLElement, prop: 'width' | 'height' | 'left' | 'top', px: number): void {
  const value = `${px}px`;
  if (el.style[prop] !== value) el.style[prop] = value;
}
