// Resolving a theme id to colours, and putting the active theme on the document root.

import { appThemes, THEME_TOKEN_NAMES, type TerminalPalette, type ThemeMode, type ThemeTokens } from './builtins';
import {
  customSwatches,
  deriveTheme,
  deriveXtermTheme,
  isCustomThemeId,
  resolveBackground,
  type CustomTheme,
} from './custom';

export interface ResolvedTheme {
  id: string;
  name: string;
  mode: ThemeMode;
  /** The 18 tokens of a custom theme; null for a built-in theme, whose block is in the stylesheet. */
  vars: ThemeTokens | null;
  xterm: TerminalPalette;
  swatches: readonly string[];
  isCustom: boolean;
}

/** A custom theme when the id names one whose background resolves, else the built-in theme or the default. */
export function resolveTheme(id: string, customThemes: readonly CustomTheme[] = []): ResolvedTheme {
  if (isCustomThemeId(id)) {
    const entry = customThemes.find((t) => t.id === id);
    const background = entry && resolveBackground(entry.background);
    if (entry && background) {
      return {
        id: entry.id,
        name: entry.name,
        mode: background.mode,
        vars: deriveTheme(background, entry.accent),
        xterm: deriveXtermTheme(background, entry.accent),
        swatches: customSwatches(background, entry.accent),
        isCustom: true,
      };
    }
  }
  const builtin = appThemes.find((t) => t.id === id) ?? appThemes[0];
  return {
    id: builtin.id,
    name: builtin.name,
    mode: builtin.mode,
    vars: null,
    xterm: builtin.xtermTheme,
    swatches: builtin.swatches,
    isCustom: false,
  };
}

/** Writes tokens as inline variables of the root (custom themes and editor previews). */
export function applyThemePreview(vars: Partial<ThemeTokens>, mode: ThemeMode, root: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(vars)) {
    if (value !== undefined) root.style.setProperty(name, value);
  }
  root.setAttribute('data-theme-mode', mode);
}

/** Removes the inline tokens, so the stylesheet block of `data-theme` applies again. */
export function clearThemePreview(mode: ThemeMode, root: HTMLElement = document.documentElement): void {
  for (const name of THEME_TOKEN_NAMES) root.style.removeProperty(name);
  root.setAttribute('data-theme-mode', mode);
}

/** The one way a theme reaches the screen. */
export function syncThemeToDom(
  id: string,
  customThemes: readonly CustomTheme[] = [],
  root: HTMLElement = document.documentElement,
): ResolvedTheme {
  const resolved = resolveTheme(id, customThemes);
  root.setAttribute('data-theme', resolved.id);
  if (resolved.vars) applyThemePreview(resolved.vars, resolved.mode, root);
  else clearThemePreview(resolved.mode, root);
  return resolved;
}
