import { act, fireEvent, render, screen } from '@testing-library/react';
import { useSettingsStore } from '../../app/settingsStore';
import { backgroundContrast, backgroundFromColour, type CustomTheme } from '../../themes';
import { CustomThemeForm, acceptHexEdit } from './CustomThemeForm';
import { PreferencesPanel } from './PreferencesPanel';
import { InterfacePanel } from './InterfacePanel';

vi.mock('../../bridge/core', () => ({ invoke: vi.fn(), listen: vi.fn(), isDesktopHost: vi.fn(() => false) }));

const root = document.documentElement;
const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector(sel) as T | null;
const type = (sel: string, value: string) => fireEvent.change(q<HTMLInputElement>(sel)!, { target: { value } });

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute('style');
  useSettingsStore.setState({ themeName: 'quorvale', customThemes: [], language: 'en', showCpuMeter: false, showRamMeter: false, sysmonInterval: 2 });
});

describe('hex fields', () => {
  it.each([
    ['12', '#12'],
    ['#ABCDEF', '#abcdef'],
    ['  #a1 ', '#a1'],
    ['', '#'],
    ['#12345g', null],
    ['#1234567', null],
    ['##1', null],
    ['red', null],
  ])('%j is kept as %j', (typed, kept) => {
    expect(acceptHexEdit(typed)).toBe(kept);
  });
});

describe('CustomThemeForm', () => {
  it('an incomplete accent keeps the preview, marks no preset, shows black in the picker and disables Save', () => {
    render(<CustomThemeForm onDone={() => {}} />);
    type('[data-theme-name]', 'Mine');
    expect(root.style.getPropertyValue('--accent')).toBe('#f5e642');
    type('[data-accent-hex]', '#12');
    expect(q<HTMLInputElement>('[data-accent-hex]')!.value).toBe('#12');
    expect(root.style.getPropertyValue('--accent')).toBe('#f5e642');
    expect(document.querySelectorAll('[data-accent][aria-pressed="true"]')).toHaveLength(0);
    expect(q<HTMLInputElement>('[data-accent-picker]')!.value).toBe('#000000');
    expect(q('[data-save-theme]')).toBeDisabled();
    type('[data-accent-hex]', 'zz');
    expect(q<HTMLInputElement>('[data-accent-hex]')!.value).toBe('#12');
    type('[data-accent-hex]', '#12ABCD');
    expect(root.style.getPropertyValue('--accent')).toBe('#12abcd');
    expect(q('[data-save-theme]')).toBeEnabled();
  });

  it.each([
    ['#7f7f7f', 'dark', '4.0', 'var(--warning)'],
    ['#808080', 'light', null, null],
    ['#000000', 'dark', null, null],
  ])('own background %s gives a %s theme with warning ratio %s', (colour, mode, ratio, colourVar) => {
    render(<CustomThemeForm onDone={() => {}} />);
    fireEvent.change(q<HTMLInputElement>('[data-own-picker]')!, { target: { value: colour } });
    expect(root.getAttribute('data-theme-mode')).toBe(mode);
    const warning = q('[data-contrast-warning]');
    if (ratio === null) {
      expect(warning).toBeNull();
    } else {
      expect(warning!.textContent).toContain(`${ratio}:1`);
      expect((warning!.querySelector('svg') as SVGElement).style.color).toBe(colourVar);
    }
  });

  it('checks the contrast figures the warnings rest on', () => {
    expect(backgroundContrast(backgroundFromColour('#7f7f7f')).toFixed(1)).toBe('4.0');
    expect(backgroundContrast(backgroundFromColour('#808080'))).toBeCloseTo(5.3, 1);
  });

  it('holds fewer than six own-background digits as a draft until the field is left', () => {
    render(<CustomThemeForm onDone={() => {}} />);
    fireEvent.change(q<HTMLInputElement>('[data-own-picker]')!, { target: { value: '#203040' } });
    type('[data-own-hex]', 'abc');
    expect(q<HTMLInputElement>('[data-own-hex]')!.value).toBe('#abc');
    expect(root.style.getPropertyValue('--bg-base')).toBe('#203040');
    fireEvent.blur(q('[data-own-hex]')!);
    expect(q<HTMLInputElement>('[data-own-hex]')!.value).toBe('#203040');
    type('[data-own-hex]', '#405060');
    expect(root.style.getPropertyValue('--bg-base')).toBe('#405060');
  });

  it('saves a trimmed name, selects the theme, and restores the stored theme on cancel', () => {
    const done = vi.fn();
    const view = render(<CustomThemeForm onDone={done} />);
    expect(q('[data-save-theme]')).toBeDisabled();
    type('[data-theme-name]', '   ');
    fireEvent.keyDown(q('[data-theme-name]')!, { key: 'Enter' });
    expect(done).not.toHaveBeenCalled();
    type('[data-theme-name]', '  Harbour ');
    fireEvent.click(q('[data-background="paper"]')!);
    fireEvent.keyDown(q('[data-theme-name]')!, { key: 'Enter' });
    const [saved] = useSettingsStore.getState().customThemes;
    expect(saved).toMatchObject({ name: 'Harbour', background: 'paper', accent: '#f5e642' });
    expect(useSettingsStore.getState().themeName).toBe(saved.id);
    view.unmount();
    expect(root.getAttribute('data-theme')).toBe(saved.id);

    act(() => useSettingsStore.getState().setThemeName('quorvale'));
    const second = render(<CustomThemeForm onDone={() => {}} />);
    fireEvent.click(q('[data-accent="#f56565"]')!);
    expect(root.style.getPropertyValue('--accent')).toBe('#f56565');
    fireEvent.keyDown(q('[data-theme-name]')!, { key: 'Escape' });
    second.unmount();
    expect(root.getAttribute('data-theme')).toBe('quorvale');
    expect(root.style.getPropertyValue('--accent')).toBe('');
  });

  it('opens a theme whose stored background no longer resolves on Ink', () => {
    const broken: CustomTheme = { id: 'custom-aaaaaa', name: 'Old', background: 'gone', accent: '#58a6ff' };
    render(<CustomThemeForm initial={broken} onDone={() => {}} />);
    expect(q('[data-background="ink"]')!.getAttribute('aria-pressed')).toBe('true');
    expect(q<HTMLInputElement>('[data-theme-name]')!.value).toBe('Old');
  });
});

describe('PreferencesPanel', () => {
  it('shows the polling box only while a meter is on, with the stored interval marked', () => {
    useSettingsStore.setState({ sysmonInterval: 5 });
    render(<PreferencesPanel />);
    expect(q('[data-polling-rate]')).toBeNull();
    fireEvent.click(screen.getByRole('switch', { name: 'RAM Meter in Status Bar' }));
    expect(useSettingsStore.getState().showRamMeter).toBe(true);
    expect(q('[data-rate="5"]')!.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(q('[data-rate="10"]')!);
    expect(useSettingsStore.getState().sysmonInterval).toBe(10);
    fireEvent.click(screen.getByRole('switch', { name: 'RAM Meter in Status Bar' }));
    expect(q('[data-polling-rate]')).toBeNull();
    expect(useSettingsStore.getState().sysmonInterval).toBe(10);
  });
});

describe('InterfacePanel', () => {
  it.each([
    [11, '11'],
    [16, null],
  ])('stored size %i marks %s', (size, marked) => {
    useSettingsStore.setState({ appFontSize: size });
    render(<InterfacePanel />);
    expect(q('[data-text-size][aria-pressed="true"]')?.getAttribute('data-text-size') ?? null).toBe(marked);
  });
});
