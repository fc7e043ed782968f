// Rules for names typed into the explorer, and where its floating menu goes.

export type NameProblem = 'empty' | 'illegal' | 'duplicate';

const ILLEGAL_CHARS = /[<>:"/\\|?*\u0000-\u001f]/;
const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

/**
 * What is wrong with a typed name, first match wins; null when it may be sent. The value is
 * trimmed first. `siblings` are the names beside it; a rename leaves its own name out. The
 * rules keep names that other systems sharing the folder could not take.
 */
export function nameError(value: string, siblings: readonly string[]): NameProblem | null {
  const name = value.trim();
  if (name === '') return 'empty';
  if (ILLEGAL_CHARS.test(name) || name.endsWith('.') || name.endsWith(' ')) return 'illegal';
  const dot = name.lastIndexOf('.');
  if (RESERVED.test(dot < 0 ? name : name.slice(0, dot))) return 'illegal';
  const lower = name.toLowerCase();
  if (siblings.some((s) => s.toLowerCase() === lower)) return 'duplicate';
  return null;
}

export const MENU_ITEM_H = 32;
export const MENU_W = 190;

/** The menu's top-left corner: moved left and up so that it ends 8 px inside the window. */
export function menuPlacement(x: number, y: number, entries: number, windowW: number, windowH: number): { left: number; top: number } {
  return {
    left: Math.min(x, windowW - MENU_W - 8),
    top: Math.min(y, windowH - (entries * MENU_ITEM_H + 8) - 8),
  };
}
