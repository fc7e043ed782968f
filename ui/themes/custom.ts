// Custom themes: a background (a preset or any colour) and an accent, from which the 18
// tokens, the terminal palette and the swatches are derived.

import { appThemes, type TerminalPalette, type ThemeMode, type ThemeTokens } from './builtins';
import {
  clamp,
  contrastRatio,
  ensureContrast,
  hexToHsl,
  hexToRgb,
  hslToHex,
  isLight,
} from './colour';

export const TEXT_CONTRAST_FLOORS = { primary: 7, secondary: 4.5, muted: 3 } as const;
export const TEXT_TINT_MAX_S = 12;
export const BACKGROUND_CACHE_MAX = 256;
export const ACCENT_HOVER_STEP = 8;
export const ACCENT_SUBTLE_ALPHA = 0.12;
export const CONTRAST_FLOOR = 3;
export const CUSTOM_THEME_PREFIX = 'custom-';
export const NAME_MAX = 40;

/** A custom theme as the settings store keeps it. */
export interface CustomTheme {
  id: string;
  name: string;
  /** A background preset id, or # and six hex digits in lower case. */
  background: string;
  /** # and six hex digits in lower case. */
  accent: string;
}

/** A background preset, or one derived from a colour (then `id` is the colour, `name` "Custom"). */
export interface Background {
  id: string;
  name: string;
  mode: ThemeMode;
  /** The built-in theme whose terminal colours the background borrows. */
  source: string;
  bgBase: string;
  bgSurface: string;
  bgElevated: string;
  bgOverlay: string;
  border: string;
  borderStrong: string;
  textPrimary: string;
  textSecondary: string;
  textMuted: string;
  success: string;
  error: string;
  warning: string;
  terminalBg: string;
  terminalFg: string;
}

function preset(id: string, name: string, source: string): Background {
  const t = appThemes.find((x) => x.id === source)!;
  const v = t.tokens;
  return {
    id,
    name,
    mode: t.mode,
    source,
    bgBase: v['--bg-base'],
    bgSurface: v['--bg-surface'],
    bgElevated: v['--bg-elevated'],
    bgOverlay: v['--bg-overlay'],
    border: v['--border'],
    borderStrong: v['--border-strong'],
    textPrimary: v['--text-primary'],
    textSecondary: v['--text-secondary'],
    textMuted: v['--text-muted'],
    success: v['--success'],
    error: v['--error'],
    warning: v['--warning'],
    terminalBg: v['--terminal-bg'],
    terminalFg: v['--terminal-fg'],
  };
}

export const BACKGROUND_PRESETS: readonly Background[] = [
  preset('ink', 'Ink', 'quorvale'),
  preset('graphite', 'Graphite', 'mono-dark'),
  preset('midnight', 'Midnight', 'github-dark'),
  preset('slate', 'Slate', 'nord'),
  preset('paper', 'Paper', 'github-light'),
  preset('cream', 'Cream', 'gruvbox-light'),
];

export const ACCENT_PRESETS: readonly string[] = [
  '#f5e642', '#ecc94b', '#ec5b2b', '#f56565', '#f687b3', '#bd93f9',
  '#8b78fa', '#7aa2f7', '#58a6ff', '#22d3ee', '#3ecf8e', '#a9dc76',
];

const HEX6 = /^#[0-9a-fA-F]{6}$/;

export function isCustomBackground(value: string): boolean {
  return HEX6.test(value);
}

export function isCustomThemeId(id: string): boolean {
  return id.startsWith(CUSTOM_THEME_PREFIX);
}

export function findBackground(id: string): Background | undefined {
  return BACKGROUND_PRESETS.find((p) => p.id === id);
}

/** The preset whose base lightness is nearest the colour's, among presets of the colour's mode. */
export function chassisFor(colour: string): Background {
  const mode: ThemeMode = isLight(colour) ? 'light' : 'dark';
  const l = hexToHsl(colour).l;
  let best: Background | undefined;
  let bestDistance = Infinity;
  for (const p of BACKGROUND_PRESETS) {
    if (p.mode !== mode) continue;
    const distance = Math.abs(hexToHsl(p.bgBase).l - l);
    if (distance < bestDistance) {
      best = p;
      bestDistance = distance;
    }
  }
  return best!;
}

// Derived backgrounds by lower-case colour, oldest first. Every theme card, terminal and the
// title bar resolve the same custom theme, so the contrast search runs once per colour.
const backgroundCache = new Map<string, Background>();

type SurfaceKey = 'bgSurface' | 'bgElevated' | 'bgOverlay' | 'border' | 'borderStrong' | 'terminalBg';
const SURFACES: readonly SurfaceKey[] = ['bgSurface', 'bgElevated', 'bgOverlay', 'border', 'borderStrong', 'terminalBg'];

export function backgroundFromColour(colour: string): Background {
  const key = colour.toLowerCase();
  const cached = backgroundCache.get(key);
  if (cached) return cached;

  const chassis = chassisFor(key);
  const anchor = hexToHsl(chassis.bgBase);
  const user = hexToHsl(key);

  // Carry the chassis's ladder of lightness steps over onto the user's colour.
  const surfaces = {} as Record<SurfaceKey, string>;
  for (const k of SURFACES) {
    const l = clamp(user.l + (hexToHsl(chassis[k]).l - anchor.l), 0, 100);
    surfaces[k] = hslToHex({ h: user.h, s: user.s, l });
  }
  const text = (k: 'textPrimary' | 'textSecondary' | 'textMuted', floor: number) =>
    ensureContrast(
      hslToHex({ h: user.h, s: Math.min(user.s, TEXT_TINT_MAX_S), l: hexToHsl(chassis[k]).l }),
      key,
      floor,
    );
  const textPrimary = text('textPrimary', TEXT_CONTRAST_FLOORS.primary);

  const derived: Background = {
    id: key,
    name: 'Custom',
    mode: chassis.mode,
    source: chassis.source,
    bgBase: key,
    ...surfaces,
    textPrimary,
    textSecondary: text('textSecondary', TEXT_CONTRAST_FLOORS.secondary),
    textMuted: text('textMuted', TEXT_CONTRAST_FLOORS.muted),
    // Status colours stay the chassis's own: a rotated hue would no longer read as success.
    success: chassis.success,
    error: chassis.error,
    warning: chassis.warning,
    terminalFg: textPrimary,
  };

  if (backgroundCache.size >= BACKGROUND_CACHE_MAX) {
    backgroundCache.delete(backgroundCache.keys().next().value!);
  }
  backgroundCache.set(key, derived);
  return derived;
}

/** The preset with that id, else the background derived from a colour, else nothing. */
export function resolveBackground(value: unknown): Background | undefined {
  if (typeof value !== 'string') return undefined;
  return findBackground(value) ?? (isCustomBackground(value) ? backgroundFromColour(value) : undefined);
}

export function accentHover(accent: string): string {
  const { h, s, l } = hexToHsl(accent);
  const next = l - ACCENT_HOVER_STEP < 25 ? l + ACCENT_HOVER_STEP : l - ACCENT_HOVER_STEP;
  return hslToHex({ h, s, l: clamp(next, 3, 97) });
}

/** Text colour on an accent fill: the background's base or a tinted near-black or near-white. */
export function accentForeground(accent: string, background: Background): string {
  const accentLight = isLight(accent);
  const bg = hexToHsl(background.bgBase);
  const pole = accentLight
    ? hslToHex({ h: bg.h, s: Math.min(bg.s, 30), l: 8 })
    : hslToHex({ h: bg.h, s: Math.min(bg.s, 25), l: 97 });
  const baseFirst = accentLight !== isLight(background.bgBase);
  const first = baseFirst ? background.bgBase : pole;
  const other = baseFirst ? pole : background.bgBase;
  const firstRatio = contrastRatio(accent, first);
  if (firstRatio >= CONTRAST_FLOOR) return first;
  return contrastRatio(accent, other) > firstRatio ? other : first;
}

export function deriveTheme(background: Background, accent: string): ThemeTokens {
  const { r, g, b } = hexToRgb(accent);
  return {
    '--bg-base': background.bgBase,
    '--bg-surface': background.bgSurface,
    '--bg-elevated': background.bgElevated,
    '--bg-overlay': background.bgOverlay,
    '--border': background.border,
    '--border-strong': background.borderStrong,
    '--text-primary': background.textPrimary,
    '--text-secondary': background.textSecondary,
    '--text-muted': background.textMuted,
    '--accent': accent,
    '--accent-hover': accentHover(accent),
    '--accent-subtle': `rgba(${r}, ${g}, ${b}, ${ACCENT_SUBTLE_ALPHA})`,
    '--accent-fg': accentForeground(accent, background),
    '--success': background.success,
    '--error': background.error,
    '--warning': background.warning,
    '--terminal-bg': background.terminalBg,
    '--terminal-fg': background.terminalFg,
  };
}

/** The source theme's palette with the background's own surfaces and the accent as cursor. */
export function deriveXtermTheme(background: Background, accent: string): TerminalPalette {
  const source = appThemes.find((t) => t.id === background.source) ?? appThemes[0];
  return {
    ...source.xtermTheme,
    background: background.terminalBg,
    foreground: background.terminalFg,
    cursor: accent,
    cursorAccent: background.terminalBg,
    selectionBackground: background.bgOverlay,
    selectionForeground: background.textPrimary,
  };
}

export function customSwatches(background: Background, accent: string): string[] {
  return [background.bgBase, background.bgElevated, accent, background.textPrimary, background.success];
}

export function backgroundContrast(background: Background): number {
  return contrastRatio(background.textPrimary, background.bgBase);
}

export function accentContrast(background: Background, accent: string): number {
  return contrastRatio(accent, accentForeground(accent, background));
}

const ID_ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';

export function newCustomThemeId(existing: readonly { id: string }[]): string {
  for (;;) {
    let suffix = '';
    for (let i = 0; i < 6; i++) suffix += ID_ALPHABET[Math.floor(Math.random() * ID_ALPHABET.length)];
    const id = CUSTOM_THEME_PREFIX + suffix;
    if (!existing.some((t) => t.id === id)) return id;
  }
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Keeps the well-formed entries of a stored list, rebuilt with only their four members. */
export function sanitizeCustomThemes(value: unknown): CustomTheme[] {
  if (!Array.isArray(value)) return [];
  const out: CustomTheme[] = [];
  for (const entry of value) {
    if (!isObject(entry)) continue;
    const { id, name, background, accent } = entry;
    if (typeof id !== 'string' || !isCustomThemeId(id) || out.some((t) => t.id === id)) continue;
    if (typeof name !== 'string' || name.trim() === '') continue;
    if (typeof background !== 'string' || !resolveBackground(background)) continue;
    if (typeof accent !== 'string' || !HEX6.test(accent)) continue;
    out.push({
      id,
      // Cut by code points so a name never ends in half a surrogate pair.
      name: Array.from(name.trim()).slice(0, NAME_MAX).join(''),
      // Lower case keeps one colour from taking two places in the background cache.
      background: isCustomBackground(background) ? background.toLowerCase() : background,
      accent: accent.toLowerCase(),
    });
  }
  return out;
}
