// What the terminal view's wrapper needs of the widget's look without loading the widget itself.

export const DEFAULT_FONT_FAMILY = "'Cascadia Code', 'Fira Code', 'JetBrains Mono', Consolas, monospace";

/** The palette with its background at the given opacity (an rgba colour) when below 1. */
export function withOpacity<T extends { background?: string }>(theme: T, opacity: number): T {
  if (opacity >= 1 || !theme.background) return theme;
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(theme.background);
  if (!m) return theme;
  const [r, g, b] = m.slice(1).map((h) => parseInt(h, 16));
  return { ...theme, background: `rgba(${r}, ${g}, ${b}, ${opacity})` };
}
