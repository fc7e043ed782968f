import {
  accentContrast,
  accentForeground,
  accentHover,
  appThemes,
  BACKGROUND_PRESETS,
  backgroundContrast,
  backgroundFromColour,
  chassisFor,
  contrastRatio,
  deriveTheme,
  deriveXtermTheme,
  ensureContrast,
  findBackground,
  hexToRgb,
  hslToRgb,
  newCustomThemeId,
  resolveTheme,
  rgbToHex,
  rgbToHsl,
  sanitizeCustomThemes,
  syncThemeToDom,
  applyThemePreview,
  THEME_TOKEN_NAMES,
  yiq,
} from '.';

const ink = findBackground('ink')!;

describe('colour texts', () => {
  it.each([
    ['#abc', { r: 170, g: 187, b: 204 }],
    ['ABC', { r: 170, g: 187, b: 204 }],
    ['#f5e642', { r: 245, g: 230, b: 66 }],
    ['102030', { r: 16, g: 32, b: 48 }],
  ])('hexToRgb(%s)', (hex, rgb) => expect(hexToRgb(hex)).toEqual(rgb));

  it.each([
    [{ r: 127.5, g: 0.49, b: 254.5 }, '#8000ff'],
    [{ r: -20, g: 300, b: 16 }, '#00ff10'],
  ])('rgbToHex rounds halves up and clamps (%o)', (rgb, hex) => expect(rgbToHex(rgb)).toBe(hex));

  it('converts HSL both ways, wrapping negative hues, grey at saturation 0', () => {
    expect(rgbToHsl({ r: 255, g: 0, b: 0 })).toEqual({ h: 0, s: 100, l: 50 });
    expect(rgbToHsl({ r: 0, g: 0, b: 255 })).toEqual({ h: 240, s: 100, l: 50 });
    expect(rgbToHex(hslToRgb({ h: -120, s: 100, l: 50 }))).toBe('#0000ff');
    expect(rgbToHex(hslToRgb({ h: 480, s: 100, l: 50 }))).toBe('#00ff00');
    expect(rgbToHex(hslToRgb({ h: 200, s: 0, l: 50 }))).toBe('#808080');
    const back = rgbToHsl(hexToRgb('#f5e642'));
    expect(rgbToHex(hslToRgb(back))).toBe('#f5e642');
  });
});

describe('light, dark and contrast', () => {
  it('puts the light/dark threshold at a yiq of 128', () => {
    expect(yiq('#808080')).toBe(128);
    expect(yiq('#7f7f7f')).toBeLessThan(128);
  });

  it('computes WCAG contrast ratios', () => {
    expect(contrastRatio('#000000', '#ffffff')).toBeCloseTo(21, 10);
    expect(contrastRatio('#ffffff', '#000000')).toBeCloseTo(21, 10);
    expect(contrastRatio('#777777', '#777777')).toBe(1);
    expect(contrastRatio('#f5e642', '#121212')).toBeCloseTo(14.52, 2);
  });

  it('ensureContrast keeps a colour that passes and moves one that does not away from the background', () => {
    expect(ensureContrast('#ededed', '#000000', 7)).toBe('#ededed');
    const lifted = ensureContrast('#333333', '#000000', 4.5);
    expect(contrastRatio(lifted, '#000000')).toBeGreaterThanOrEqual(4.5);
    expect(hexToRgb(lifted).r).toBeGreaterThan(0x33);
    const lowered = ensureContrast('#dddddd', '#ffffff', 4.5);
    expect(contrastRatio(lowered, '#ffffff')).toBeGreaterThanOrEqual(4.5);
    expect(hexToRgb(lowered).r).toBeLessThan(0xdd);
    // Mid grey cannot reach 7 even at white: the best colour found is returned.
    expect(ensureContrast('#999999', '#7f7f7f', 7)).toBe('#ffffff');
  });
});

describe('derived backgrounds', () => {
  it.each([
    ['#808080', 'cream', 'light'],
    ['#7f7f7f', 'slate', 'dark'],
    ['#102030', 'graphite', 'dark'],
    ['#000000', 'ink', 'dark'],
    ['#ffffff', 'paper', 'light'],
  ])('%s derives from %s', (colour, chassis, mode) => {
    expect(chassisFor(colour).id).toBe(chassis);
    const bg = backgroundFromColour(colour);
    expect(bg.mode).toBe(mode);
    expect(bg.source).toBe(findBackground(chassis)!.source);
  });

  it('carries the chassis ladder onto black and keeps the texts that already pass', () => {
    expect(backgroundFromColour('#000000')).toMatchObject({
      id: '#000000',
      name: 'Custom',
      bgBase: '#000000',
      bgSurface: '#050505',
      bgElevated: '#0d0d0d',
      bgOverlay: '#171717',
      terminalBg: '#000000',
      textPrimary: '#ededed',
      textSecondary: '#a0a0a0',
      textMuted: '#707070',
      terminalFg: '#ededed',
      success: ink.success,
      error: ink.error,
      warning: ink.warning,
    });
  });

  it('pushes text to white or black on mid greys, with the contrast the theme editor warns about', () => {
    const dark = backgroundFromColour('#7f7f7f');
    expect(dark.textPrimary).toBe('#ffffff');
    expect(backgroundContrast(dark)).toBeCloseTo(4.0, 1);
    const light = backgroundFromColour('#808080');
    expect(light.textPrimary).toBe('#000000');
    expect(backgroundContrast(light)).toBeCloseTo(5.3, 1);
  });

  it('caches by lower-case colour and evicts the oldest of 256 entries', () => {
    const first = backgroundFromColour('#0a0b0c');
    expect(backgroundFromColour('#0A0B0C')).toBe(first);
    for (let i = 1; i <= 256; i++) backgroundFromColour(`#${(0x100000 + i).toString(16)}`);
    expect(backgroundFromColour('#0a0b0c')).not.toBe(first);
    expect(backgroundFromColour('#0a0b0c')).toEqual(first);
  });
});

describe('accents', () => {
  it('derives hover, foreground and subtle colours of #f5e642 on Ink', () => {
    expect(accentHover('#f5e642')).toBe('#f3e11b');
    expect(accentForeground('#f5e642', ink)).toBe('#121212');
    expect(accentContrast(ink, '#f5e642')).toBeCloseTo(14.5, 1);
    const vars = deriveTheme(ink, '#f5e642');
    expect(vars['--accent']).toBe('#f5e642');
    expect(vars['--accent-subtle']).toBe('rgba(245, 230, 66, 0.12)');
    expect(Object.keys(vars)).toEqual([...THEME_TOKEN_NAMES]);
  });

  it('lightens a dark accent for hover instead of darkening it below 25', () => {
    // #1a1a80 has a lightness of about 30.2: 30.2 - 8 < 25, so the hover goes up by 8.
    const l = rgbToHsl(hexToRgb(accentHover('#1a1a80'))).l;
    expect(l).toBeCloseTo(rgbToHsl(hexToRgb('#1a1a80')).l + 8, 0);
  });

  it('uses a near-white pole for a dark accent on a dark background', () => {
    const fg = accentForeground('#3b2bd9', ink);
    expect(rgbToHsl(hexToRgb(fg)).l).toBeCloseTo(97, 0);
  });

  it('gives a custom theme its source palette with its own surfaces and the accent as cursor', () => {
    const midnight = findBackground('midnight')!;
    const xterm = deriveXtermTheme(midnight, '#ec5b2b');
    const github = appThemes.find((t) => t.id === 'github-dark')!.xtermTheme;
    expect(xterm).toEqual({
      ...github,
      background: midnight.terminalBg,
      foreground: midnight.terminalFg,
      cursor: '#ec5b2b',
      cursorAccent: midnight.terminalBg,
      selectionBackground: midnight.bgOverlay,
      selectionForeground: midnight.textPrimary,
    });
  });
});

describe('sanitizeCustomThemes', () => {
  const good = { id: 'custom-abc123', name: '  Mine  ', background: '#A0B0C0', accent: '#F5E642' };

  it('drops malformed entries and rebuilds the rest with four members', () => {
    const out = sanitizeCustomThemes([
      { ...good, extra: 1 },
      'not an object',
      null,
      { ...good, id: 'abc123' },
      { ...good, name: 'duplicate id' },
      { ...good, id: 'custom-blank', name: '   ' },
      { ...good, id: 'custom-nobg', background: 'midnight2' },
      { ...good, id: 'custom-shortbg', background: '#abc' },
      { ...good, id: 'custom-short', accent: '#fff' },
      { ...good, id: 'custom-numacc', accent: 0xf5e642 },
      { id: 'custom-preset', name: 'x'.repeat(50), background: 'midnight', accent: '#58a6ff' },
    ]);
    expect(out).toEqual([
      { id: 'custom-abc123', name: 'Mine', background: '#a0b0c0', accent: '#f5e642' },
      { id: 'custom-preset', name: 'x'.repeat(40), background: 'midnight', accent: '#58a6ff' },
    ]);
  });

  it.each([undefined, null, {}, 'themes', 3])('turns %o into an empty list', (value) => {
    expect(sanitizeCustomThemes(value)).toEqual([]);
  });

  it('cuts long names without splitting a character', () => {
    const [t] = sanitizeCustomThemes([{ ...good, name: '🎨'.repeat(45) }]);
    expect(Array.from(t.name)).toHaveLength(40);
    expect(t.name).toBe('🎨'.repeat(40));
  });
});

describe('resolving and applying themes', () => {
  const custom = [{ id: 'custom-mine01', name: 'Mine', background: '#102030', accent: '#f5e642' }];

  it('resolves built-in, custom and unknown ids', () => {
    expect(resolveTheme('nord', custom)).toMatchObject({ id: 'nord', mode: 'dark', vars: null, isCustom: false });
    const mine = resolveTheme('custom-mine01', custom);
    expect(mine).toMatchObject({ id: 'custom-mine01', name: 'Mine', mode: 'dark', isCustom: true });
    expect(Object.keys(mine.vars!)).toHaveLength(18);
    expect(mine.swatches).toEqual(['#102030', mine.vars!['--bg-elevated'], '#f5e642', mine.vars!['--text-primary'], '#4a9040']);
    expect(mine.xterm.cursor).toBe('#f5e642');
    for (const id of ['custom-gone00', 'midnight', 'nope', '']) {
      expect(resolveTheme(id, custom)).toMatchObject({ id: 'quorvale', isCustom: false });
    }
    expect(resolveTheme('solarized-light').xterm.foreground).toBe('#5c7278');
  });

  it('writes the 18 variables for a custom theme and removes them for a built-in one', () => {
    const root = document.documentElement;
    syncThemeToDom('custom-mine01', custom);
    expect(root.getAttribute('data-theme')).toBe('custom-mine01');
    expect(root.getAttribute('data-theme-mode')).toBe('dark');
    expect(THEME_TOKEN_NAMES.filter((n) => root.style.getPropertyValue(n) !== '')).toHaveLength(18);
    expect(root.style.getPropertyValue('--bg-base')).toBe('#102030');

    syncThemeToDom('github-light', custom);
    expect(root.getAttribute('data-theme')).toBe('github-light');
    expect(root.getAttribute('data-theme-mode')).toBe('light');
    expect(THEME_TOKEN_NAMES.filter((n) => root.style.getPropertyValue(n) !== '')).toEqual([]);

    // A preview changes variables and mode only; the next sync ends it.
    applyThemePreview(deriveTheme(BACKGROUND_PRESETS[4], '#0969da'), 'light');
    expect(root.getAttribute('data-theme')).toBe('github-light');
    syncThemeToDom('custom-missing', custom);
    expect(root.getAttribute('data-theme')).toBe('quorvale');
    expect(root.getAttribute('data-theme-mode')).toBe('dark');
    expect(root.style.getPropertyValue('--accent')).toBe('');
  });

  it('draws new custom ids that no entry uses', () => {
    const id = newCustomThemeId(custom);
    expect(id).toMatch(/^custom-[0-9a-z]{6}$/);
    expect(id).not.toBe('custom-mine01');
  });
});
