import { act, fireEvent, render, screen } from '@testing-library/react';
import { useAppStore } from '../app/appStore';
import { provideSettingsPanels, resetSettingsPanels } from '../app/settingsPanels';
import { useSettingsStore, type Language } from '../app/settingsStore';
import { Stepper } from './controls';
import { SettingsPage } from './SettingsPage';
import { loadLanguage } from '../i18n';

vi.mock('../bridge/core', () => ({ invoke: vi.fn(), listen: vi.fn(), isDesktopHost: vi.fn(() => false) }));

const activeEntry = () => document.querySelector('[data-nav-item][aria-current="page"]')?.textContent ?? null;
const shownSection = () => document.querySelector('[data-settings-section]')!.getAttribute('data-settings-section');

function open(section?: string) {
  act(() => useAppStore.getState().openSettings(section));
  return render(<SettingsPage />);
}

beforeEach(() => {
  localStorage.clear();
  resetSettingsPanels();
  useSettingsStore.getState().setLanguage('en');
  act(() => useAppStore.getState().closeSettings());
});

describe('section choice', () => {
  it.each([
    [undefined, 'agents', 'Agents'],
    ['updates', 'updates', 'Updates'],
    ['appearance', 'appearance', 'Appearance'],
  ])('opening with %s shows %s', (requested, section, label) => {
    open(requested);
    expect(shownSection()).toBe(section);
    expect(activeEntry()).toBe(label);
    expect(useAppStore.getState().settingsTab).toBeNull();
  });

  it('switches when a section is requested while the page shows, also to the same one again', () => {
    open('vault');
    act(() => useAppStore.getState().openSettings('updates'));
    expect(shownSection()).toBe('updates');
    fireEvent.click(screen.getByRole('button', { name: 'Vault' }));
    act(() => useAppStore.getState().openSettings('updates'));
    expect(shownSection()).toBe('updates');
    expect(useAppStore.getState().view).toBe('settings');
  });

  it('starts again at "agents" after leaving from another section', () => {
    const first = open('appearance');
    fireEvent.click(screen.getByRole('button', { name: 'Shortcuts' }));
    first.unmount();
    act(() => useAppStore.getState().closeSettings());
    open();
    expect(shownSection()).toBe('agents');
  });

  it('lists Ctrl+B, which shows and hides the explorer, among the shortcuts', () => {
    open('shortcuts');
    const rows = [...document.querySelectorAll('[data-shortcut-row]')].map((r) => [r.querySelector('span')!.textContent, [...r.querySelectorAll('kbd')].map((k) => k.textContent).join('+')]);
    expect(rows).toContainEqual(['Show or hide the file explorer', 'Ctrl+B']);
  });

  it('highlights nothing and shows nothing for an unknown section', () => {
    open('nonsense');
    expect(activeEntry()).toBeNull();
    expect(document.querySelector('[data-settings-section]')!.children).toHaveLength(0);
  });

  it.each<[Language, string]>([
    ['en', 'Soon'],
    ['fr', 'Bientôt'],
    ['es', 'Pronto'],
    ['de', 'Bald'],
  ])('keeps "Media" inert with its badge in the interface language (%s)', async (lang, badge) => {
    await loadLanguage(lang);
    useSettingsStore.getState().setLanguage(lang);
    open('vault');
    const media = document.querySelectorAll('[data-nav-item]')[3] as HTMLButtonElement;
    expect(media).toBeDisabled();
    expect(media.querySelector('[data-soon]')!.textContent).toBe(badge);
    fireEvent.click(media);
    expect(shownSection()).toBe('vault');
  });

  it('shows the panels handed in for a section, in order, and nothing for sections without any', () => {
    const A = () => <p>first panel</p>;
    const B = () => <p>second panel</p>;
    provideSettingsPanels({ vault: [A, B] });
    open('vault');
    expect(screen.getAllByText(/panel$/).map((e) => e.textContent)).toEqual(['first panel', 'second panel']);
    fireEvent.click(screen.getByRole('button', { name: 'Kanban' }));
    expect(shownSection()).toBe('kanban');
    expect(screen.queryByText(/panel$/)).toBeNull();
  });
});

describe('Stepper', () => {
  it.each([
    [0, false, true, false],
    [3, true, false, true],
    [0, true, true, true],
    [2, false, false, false],
  ])('count %i, atCap %s: minus disabled %s, plus disabled %s', (count, atCap, minusOff, plusOff) => {
    const dec = vi.fn();
    const inc = vi.fn();
    render(<Stepper count={count} atCap={atCap} color="#58a6ff" onDecrement={dec} onIncrement={inc} />);
    const minus = screen.getByRole('button', { name: '-' });
    const plus = screen.getByRole('button', { name: '+' });
    expect(minus.hasAttribute('disabled')).toBe(minusOff);
    expect(plus.hasAttribute('disabled')).toBe(plusOff);
    fireEvent.click(minus);
    fireEvent.click(plus);
    expect(dec).toHaveBeenCalledTimes(minusOff ? 0 : 1);
    expect(inc).toHaveBeenCalledTimes(plusOff ? 0 : 1);
  });
});
