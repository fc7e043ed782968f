// The built-in themes: their tokens (set by the stylesheet), swatches and terminal palettes.

export type ThemeMode = 'dark' | 'light';

/** The 18 colour variables every view draws with, in their fixed order. */
export const THEME_TOKEN_NAMES = [
  '--bg-base',
  '--bg-surface',
  '--bg-elevated',
  '--bg-overlay',
  '--border',
  '--border-strong',
  '--text-primary',
  '--text-secondary',
  '--text-muted',
  '--accent',
  '--accent-hover',
  '--accent-subtle',
  '--accent-fg',
  '--success',
  '--error',
  '--warning',
  '--terminal-bg',
  '--terminal-fg',
] as const;

export type ThemeTokenName = (typeof THEME_TOKEN_NAMES)[number];
export type ThemeTokens = Record<ThemeTokenName, string>;

/** A terminal palette in the terminal widget's theme format. */
export interface TerminalPalette {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  selectionForeground: string;
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
}

const PALETTE_KEYS: readonly (keyof TerminalPalette)[] = [
  'background', 'foreground', 'cursor', 'cursorAccent', 'selectionBackground', 'selectionForeground',
  'black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white',
  'brightBlack', 'brightRed', 'brightGreen', 'brightYellow', 'brightBlue', 'brightMagenta', 'brightCyan', 'brightWhite',
];

export interface AppTheme {
  id: string;
  name: string;
  mode: ThemeMode;
  /** Card background, -, accent dot, -, - (the onboarding shows all five). */
  swatches: readonly string[];
  xtermTheme: TerminalPalette;
  /** The stylesheet block's 18 tokens. */
  tokens: ThemeTokens;
}

function theme(id: string, name: string, mode: ThemeMode, swatches: string[], tokens: string[], palette: string[]): AppTheme {
  return {
    id,
    name,
    mode,
    swatches,
    tokens: Object.fromEntries(THEME_TOKEN_NAMES.map((n, i) => [n, tokens[i]])) as ThemeTokens,
    xtermTheme: Object.fromEntries(PALETTE_KEYS.map((k, i) => [k, palette[i]])) as unknown as TerminalPalette,
  };
}

/** Ten dark themes, the two mono themes, then seven light themes; the first is the default. */
export const appThemes: readonly AppTheme[] = [
  theme('quorvale', 'Quorvale', 'dark',
    ['#0f0f0f', '#1f1f1f', '#f5e642', '#ededed', '#3ecf8e'],
    ['#121212', '#171717', '#1f1f1f', '#292929', '#2e2e2e', '#363636', '#ededed', '#a0a0a0', '#707070',
     '#ffeb33', '#ffe70a', '#ffeb331f', '#121212', '#3ecf8e', '#f56565', '#ecc94b', '#0f0f0f', '#ededed'],
    ['#0f0f0f', '#ededed', 'hsl(54, 100%, 60%)', '#121212', '#2e2e2e', '#ededed',
     '#171717', '#f56565', '#3ecf8e', '#ecc94b', '#8b78fa', '#f687b3', '#67e8f9', '#ededed',
     '#707070', '#fc8181', '#68d391', '#f6e05e', '#a78bfa', '#f9a8d4', '#a5f3fc', '#ffffff']),
  theme('dracula', 'Dracula', 'dark',
    ['#1a1b26', '#2e2f4a', '#bd93f9', '#f8f8f2', '#ff79c6'],
    ['#1a1b26', '#24253a', '#2e2f4a', '#44475a', '#383a52', '#6272a4', '#f8f8f2', '#bbbfce', '#6272a4',
     '#bd93f9', '#c8a2ff', '#bd93f91f', '#1a1b26', '#50fa7b', '#ff5555', '#f1fa8c', '#282a36', '#f8f8f2'],
    ['#282a36', '#f8f8f2', '#f8f8f2', '#282a36', '#44475a', '#f8f8f2',
     '#21222c', '#ff5555', '#50fa7b', '#f1fa8c', '#bd93f9', '#ff79c6', '#8be9fd', '#f8f8f2',
     '#6272a4', '#ff6e6e', '#69ff94', '#ffffa5', '#d6acff', '#ff92df', '#a4ffff', '#ffffff']),
  theme('tokyo-night', 'Tokyo Night', 'dark',
    ['#1a1b2e', '#24283b', '#7aa2f7', '#c0caf5', '#bb9af7'],
    ['#1a1b2e', '#1f2040', '#24283b', '#2e3356', '#383c5c', '#414868', '#c0caf5', '#9aa5ce', '#565f89',
     '#7aa2f7', '#6592f0', '#7aa2f71f', '#1a1b2e', '#9ece6a', '#f7768e', '#e0af68', '#1a1b2e', '#c0caf5'],
    ['#1a1b2e', '#c0caf5', '#c0caf5', '#1a1b2e', '#33467c', '#c0caf5',
     '#15161e', '#f7768e', '#9ece6a', '#e0af68', '#7aa2f7', '#bb9af7', '#7dcfff', '#a9b1d6',
     '#414868', '#ff899d', '#9fe044', '#faba4a', '#8db0ff', '#c7a9ff', '#a4daff', '#c0caf5']),
  theme('catppuccin-mocha', 'Catppuccin Mocha', 'dark',
    ['#1e1e2e', '#313244', '#cba6f7', '#cdd6f4', '#a6e3a1'],
    ['#1e1e2e', '#24243e', '#313244', '#45475a', '#45475a', '#585b70', '#cdd6f4', '#bac2de', '#6c7086',
     '#cba6f7', '#b48cef', '#cba6f71f', '#1e1e2e', '#a6e3a1', '#f38ba8', '#f9e2af', '#1e1e2e', '#cdd6f4'],
    ['#1e1e2e', '#cdd6f4', '#f5e0dc', '#1e1e2e', '#585b70', '#cdd6f4',
     '#45475a', '#f38ba8', '#a6e3a1', '#f9e2af', '#89b4fa', '#f5c2e7', '#94e2d5', '#bac2de',
     '#585b70', '#f38ba8', '#a6e3a1', '#f9e2af', '#89b4fa', '#f5c2e7', '#94e2d5', '#a6adc8']),
  theme('github-dark', 'GitHub Dark', 'dark',
    ['#0d1117', '#161b22', '#58a6ff', '#e6edf3', '#3fb950'],
    ['#0d1117', '#161b22', '#1c2129', '#2d333b', '#30363d', '#484f58', '#e6edf3', '#b1bac4', '#6e7681',
     '#58a6ff', '#79c0ff', '#58a6ff1f', '#0d1117', '#3fb950', '#ff7b72', '#d29922', '#0d1117', '#e6edf3'],
    ['#0d1117', '#e6edf3', '#e6edf3', '#0d1117', '#264f78', '#e6edf3',
     '#484f58', '#ff7b72', '#3fb950', '#d29922', '#58a6ff', '#bc8cff', '#39c5cf', '#b1bac4',
     '#6e7681', '#ffa198', '#56d364', '#e3b341', '#79c0ff', '#bc8cff', '#39c5cf', '#e6edf3']),
  theme('gruvbox-dark', 'Gruvbox Dark', 'dark',
    ['#282828', '#3c3836', '#fabd2f', '#ebdbb2', '#b8bb26'],
    ['#282828', '#32302f', '#3c3836', '#504945', '#504945', '#665c54', '#ebdbb2', '#d5c4a1', '#928374',
     '#fabd2f', '#d79921', '#fabd2f1f', '#282828', '#b8bb26', '#fb4934', '#fe8019', '#282828', '#ebdbb2'],
    ['#282828', '#ebdbb2', '#ebdbb2', '#282828', '#504945', '#ebdbb2',
     '#282828', '#cc241d', '#98971a', '#d79921', '#458588', '#b16286', '#689d6a', '#a89984',
     '#928374', '#fb4934', '#b8bb26', '#fabd2f', '#83a598', '#d3869b', '#8ec07c', '#ebdbb2']),
  theme('nord', 'Nord', 'dark',
    ['#2e3440', '#3b4252', '#88c0d0', '#d8dee9', '#a3be8c'],
    ['#2e3440', '#353c4a', '#3b4252', '#434c5e', '#434c5e', '#4c566a', '#d8dee9', '#b4bfcc', '#616e88',
     '#88c0d0', '#81a1c1', '#88c0d01f', '#2e3440', '#a3be8c', '#bf616a', '#ebcb8b', '#2e3440', '#d8dee9'],
    ['#2e3440', '#d8dee9', '#d8dee9', '#2e3440', '#434c5e', '#d8dee9',
     '#3b4252', '#bf616a', '#a3be8c', '#ebcb8b', '#81a1c1', '#b48ead', '#88c0d0', '#e5e9f0',
     '#4c566a', '#bf616a', '#a3be8c', '#ebcb8b', '#81a1c1', '#b48ead', '#8fbcbb', '#eceff4']),
  theme('rose-pine', 'Rosé Pine', 'dark',
    ['#191724', '#1f1d2e', '#c4a7e7', '#e0def4', '#31748f'],
    ['#191724', '#1f1d2e', '#26233a', '#403d52', '#403d52', '#524f67', '#e0def4', '#908caa', '#6e6a86',
     '#c4a7e7', '#b394db', '#c4a7e71f', '#191724', '#9ccfd8', '#eb6f92', '#f6c177', '#191724', '#e0def4'],
    ['#191724', '#e0def4', '#e0def4', '#191724', '#403d52', '#e0def4',
     '#26233a', '#eb6f92', '#31748f', '#f6c177', '#9ccfd8', '#c4a7e7', '#ebbcba', '#e0def4',
     '#6e6a86', '#eb6f92', '#31748f', '#f6c177', '#9ccfd8', '#c4a7e7', '#ebbcba', '#e0def4']),
  theme('monokai-pro', 'Monokai Pro', 'dark',
    ['#2d2a2e', '#403e41', '#ffd866', '#fcfcfa', '#a9dc76'],
    ['#2d2a2e', '#353236', '#403e41', '#4a484b', '#403e41', '#5b595c', '#fcfcfa', '#c1c0c0', '#727072',
     '#ffd866', '#ffc933', '#ffd8661f', '#2d2a2e', '#a9dc76', '#ff6188', '#fc9867', '#2d2a2e', '#fcfcfa'],
    ['#2d2a2e', '#fcfcfa', '#fcfcfa', '#2d2a2e', '#5b595c', '#fcfcfa',
     '#403e41', '#ff6188', '#a9dc76', '#ffd866', '#fc9867', '#ab9df2', '#78dce8', '#fcfcfa',
     '#727072', '#ff6188', '#a9dc76', '#ffd866', '#fc9867', '#ab9df2', '#78dce8', '#fcfcfa']),
  theme('one-dark', 'One Dark', 'dark',
    ['#282c34', '#3e4451', '#61afef', '#abb2bf', '#98c379'],
    ['#282c34', '#2f333d', '#3e4451', '#4b5263', '#3e4451', '#5c6370', '#abb2bf', '#848b98', '#5c6370',
     '#61afef', '#4d9fdf', '#61afef1f', '#282c34', '#98c379', '#e06c75', '#e5c07b', '#282c34', '#abb2bf'],
    ['#282c34', '#abb2bf', '#528bff', '#282c34', '#3e4451', '#abb2bf',
     '#3f4451', '#e06c75', '#98c379', '#e5c07b', '#61afef', '#c678dd', '#56b6c2', '#d7dae0',
     '#5c6370', '#ef7b84', '#a5d18a', '#f0cb8c', '#74bdf8', '#d38de9', '#67c7d3', '#ffffff']),
  theme('mono-light', 'Mono Light', 'light',
    ['#f2efde', '#e0ddc8', '#2e2c2a', '#1c1a18', '#8a8784'],
    ['#f2efde', '#eae7d4', '#e0ddc8', '#d4d1bc', '#c6c3ae', '#b2af9a', '#1c1a18', '#4c4a47', '#8a8784',
     '#2e2c2a', '#1e1c1a', '#1e1c1a1a', '#f2efde', '#2e6e2e', '#8e2020', '#7a5c10', '#f2efde', '#1c1a18'],
    ['#f2efde', '#1c1a18', '#2e2c2a', '#f2efde', '#d4d1bc', '#1c1a18',
     '#1c1a18', '#3c3a38', '#4c4a48', '#5c5a58', '#34322f', '#44423f', '#54524f', '#8a8784',
     '#6a6866', '#2e2c2a', '#3e3c3a', '#4e4c4a', '#3a3836', '#4a4846', '#5a5856', '#b2af9a']),
  theme('mono-dark', 'Mono Dark', 'dark',
    ['#171615', '#292827', '#c8c6c3', '#e8e6e3', '#706e6c'],
    ['#171615', '#201f1e', '#292827', '#333231', '#3d3c3b', '#515050', '#e8e6e3', '#aeacaa', '#706e6c',
     '#c8c6c3', '#d8d6d3', '#c8c6c31f', '#171615', '#4a9040', '#b04040', '#a07820', '#171615', '#e8e6e3'],
    ['#171615', '#e8e6e3', '#c8c6c3', '#171615', '#333231', '#e8e6e3',
     '#1c1a18', '#3c3a38', '#4c4a48', '#5c5a58', '#6c6a68', '#7c7a78', '#8c8a88', '#c8c6c3',
     '#3a3836', '#4a4846', '#5a5856', '#6a6866', '#7a7876', '#8a8886', '#aaa8a6', '#e8e6e3']),
  theme('quorvale-light', 'Quorvale Light', 'light',
    ['#f7f4e8', '#ece8d4', '#c8900a', '#1c1a0e', '#2d7a3a'],
    ['#f7f4e8', '#f0edd8', '#e8e4cc', '#dedad4', '#ccc8b0', '#b8b490', '#1c1a0e', '#4a4530', '#8a8060',
     '#c8900a', '#b07e08', '#c8900a1f', '#1c1a0e', '#2d7a3a', '#c0392b', '#c8900a', '#f7f4e8', '#1c1a0e'],
    ['#f7f4e8', '#1c1a0e', '#c8900a', '#f7f4e8', '#dedad4', '#1c1a0e',
     '#1c1a0e', '#c0392b', '#2d7a3a', '#a0720a', '#2f5fb3', '#8e3d9e', '#1f7a80', '#8a8060',
     '#4a4530', '#d9534f', '#3e9a4d', '#c8900a', '#4a7bd0', '#a855b8', '#2a969c', '#b8b490']),
  theme('solarized-light', 'Solarized Light', 'light',
    ['#fdf6e3', '#eee8d5', '#268bd2', '#657b83', '#2aa198'],
    ['#fdf6e3', '#f7f0d5', '#eee8d5', '#e8e2cc', '#d4cdb0', '#c0b898', '#073642', '#657b83', '#93a1a1',
     '#268bd2', '#1a7fc4', '#268bd21f', '#fdf6e3', '#859900', '#dc322f', '#b58900', '#fdf6e3', '#657b83'],
    ['#fdf6e3', '#5c7278', '#586e75', '#fdf6e3', '#eee8d5', '#073642',
     '#073642', '#dc322f', '#859900', '#b58900', '#268bd2', '#d33682', '#2aa198', '#eee8d5',
     '#002b36', '#cb4b16', '#586e75', '#657b83', '#839496', '#6c71c4', '#93a1a1', '#fdf6e3']),
  theme('one-light', 'One Light', 'light',
    ['#fafafa', '#f0f0f0', '#4078f2', '#383a42', '#50a14f'],
    ['#fafafa', '#f2f2f2', '#e8e8e8', '#dcdcdc', '#c8c8c8', '#b0b0b0', '#383a42', '#696c77', '#a0a1a7',
     '#4078f2', '#2e6de0', '#4078f21f', '#ffffff', '#50a14f', '#e45649', '#c18401', '#fafafa', '#383a42'],
    ['#fafafa', '#383a42', '#526fff', '#fafafa', '#e5e5e6', '#383a42',
     '#383a42', '#e45649', '#50a14f', '#c18401', '#4078f2', '#a626a4', '#0184bc', '#a0a1a7',
     '#4f525e', '#e06c75', '#3e953a', '#d8b36e', '#5a8cf5', '#c04fbe', '#0997b3', '#ffffff']),
  theme('catppuccin-latte-light', 'Catppuccin Latte', 'light',
    ['#eff1f5', '#ccd0da', '#8839ef', '#4c4f69', '#40a02b'],
    ['#eff1f5', '#e6e9ef', '#dce0e8', '#ccd0da', '#bcc0cc', '#acb0be', '#4c4f69', '#5c5f77', '#9ca0b0',
     '#8839ef', '#7528d6', '#8839ef1f', '#eff1f5', '#40a02b', '#d20f39', '#df8e1d', '#eff1f5', '#4c4f69'],
    ['#eff1f5', '#4c4f69', '#dc8a78', '#eff1f5', '#acb0be', '#4c4f69',
     '#5c5f77', '#d20f39', '#40a02b', '#df8e1d', '#1e66f5', '#ea76cb', '#179299', '#acb0be',
     '#6c6f85', '#d20f39', '#40a02b', '#df8e1d', '#1e66f5', '#ea76cb', '#179299', '#bcc0cc']),
  theme('github-light', 'GitHub Light', 'light',
    ['#ffffff', '#f6f8fa', '#0969da', '#1f2328', '#116329'],
    ['#ffffff', '#f6f8fa', '#eaeef2', '#d8dee4', '#d0d7de', '#afb8c1', '#1f2328', '#57606a', '#6e7781',
     '#0969da', '#0550ae', '#0969da1f', '#ffffff', '#116329', '#cf222e', '#9a6700', '#ffffff', '#1f2328'],
    ['#ffffff', '#1f2328', '#1f2328', '#ffffff', '#add6ff', '#1f2328',
     '#24292f', '#cf222e', '#116329', '#4d2d00', '#0969da', '#8250df', '#1b7c83', '#6e7781',
     '#57606a', '#a40e26', '#1a7f37', '#633c01', '#218bff', '#8250df', '#1b7c83', '#1f2328']),
  theme('gruvbox-light', 'Gruvbox Light', 'light',
    ['#fbf1c7', '#ebdbb2', '#b57614', '#3c3836', '#79740e'],
    ['#fbf1c7', '#f2e5bc', '#ebdbb2', '#d5c4a1', '#d5c4a1', '#bdae93', '#3c3836', '#504945', '#928374',
     '#b57614', '#9d6510', '#b576141f', '#fbf1c7', '#79740e', '#9d0006', '#af3a03', '#fbf1c7', '#3c3836'],
    ['#fbf1c7', '#3c3836', '#3c3836', '#fbf1c7', '#d5c4a1', '#3c3836',
     '#282828', '#9d0006', '#79740e', '#b57614', '#076678', '#8f3f71', '#427b58', '#6a5f54',
     '#756a5e', '#9d0006', '#79740e', '#b57614', '#076678', '#8f3f71', '#427b58', '#3c3836']),
  theme('rose-pine-dawn-light', 'Rosé Pine Dawn', 'light',
    ['#faf4ed', '#f2e9e1', '#907aa9', '#575279', '#286983'],
    ['#faf4ed', '#fffaf3', '#f2e9e1', '#dfdad9', '#dfdad9', '#cecacd', '#575279', '#797593', '#9893a5',
     '#907aa9', '#7e6a99', '#907aa91f', '#191724', '#56949f', '#b4637a', '#ea9d34', '#faf4ed', '#575279'],
    ['#faf4ed', '#575279', '#575279', '#faf4ed', '#dfdad9', '#575279',
     '#f2e9e1', '#b4637a', '#286983', '#ea9d34', '#56949f', '#907aa9', '#d7827e', '#575279',
     '#9893a5', '#b4637a', '#286983', '#ea9d34', '#56949f', '#907aa9', '#d7827e', '#575279']),
];

export const DEFAULT_THEME = 'quorvale';

export function findAppTheme(id: string): AppTheme | undefined {
  return appThemes.find((t) => t.id === id);
}

/**
 * Terminal font families; the first is the default of the `fontFamily` setting. Consolas does
 * not exist here, so DejaVu Sans Mono (present on practically every Linux desktop) takes its place.
 */
export const FONT_FAMILIES: readonly { label: string; value: string }[] = [
  { label: 'Cascadia Code', value: "'Cascadia Code', 'Fira Code', 'JetBrains Mono', Menlo, 'DejaVu Sans Mono', monospace" },
  { label: 'Fira Code', value: "'Fira Code', 'JetBrains Mono', Menlo, 'DejaVu Sans Mono', monospace" },
  { label: 'JetBrains Mono', value: "'JetBrains Mono', 'Fira Code', Menlo, 'DejaVu Sans Mono', monospace" },
  { label: 'SF Mono', value: "'SF Mono', Menlo, Monaco, 'Fira Code', 'DejaVu Sans Mono', monospace" },
  { label: 'Menlo', value: "Menlo, Monaco, 'Fira Code', 'DejaVu Sans Mono', monospace" },
  { label: 'DejaVu Sans Mono', value: "'DejaVu Sans Mono', Menlo, monospace" },
  { label: 'Monaco', value: "Monaco, Menlo, 'DejaVu Sans Mono', monospace" },
];

/** The stylesheet's theme blocks: the default on the root, then one block per built-in theme. */
export function themeBlocksCss(): string {
  const block = (selector: string, t: AppTheme) =>
    `${selector} {\n${THEME_TOKEN_NAMES.map((n) => `  ${n}: ${t.tokens[n]};`).join('\n')}\n}\n`;
  return appThemes
    .map((t) => block(t.id === DEFAULT_THEME ? `:root,\n[data-theme="${t.id}"]` : `[data-theme="${t.id}"]`, t))
    .join('');
}
