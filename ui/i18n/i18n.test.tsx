import { act, render, screen } from '@testing-library/react';
import { useSettingsStore } from '../app/settingsStore';
import { LANGUAGES, loadLanguage, translate, useTranslation, type TranslateFn } from '.';
import { de } from './de';
import { en } from './en';
import { es } from './es';
import { fr } from './fr';

const DICTS = { en, fr, es, de };

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('dictionaries', () => {
  it('hold every English key, in the same order, with the same placeholders and a text', () => {
    const keys = Object.keys(en);
    for (const { code } of LANGUAGES) {
      const dict = DICTS[code] as Record<string, string>;
      expect(Object.keys(dict), code).toEqual(keys);
      for (const key of keys) {
        expect(dict[key].trim(), `${code} ${key}`).not.toBe('');
        expect(placeholders(dict[key]), `${code} ${key}`).toEqual(placeholders(en[key as keyof typeof en]));
      }
    }
  });

  it('list the four languages in order', () => {
    expect(LANGUAGES.map((l) => [l.code, l.label, l.native])).toEqual([
      ['en', 'English', 'English'],
      ['fr', 'French', 'Français'],
      ['es', 'Spanish', 'Español'],
      ['de', 'German', 'Deutsch'],
    ]);
  });
});

// Before any other test loads a language: 'de' arrives only when chosen.
describe('useTranslation', () => {
  afterEach(() => act(() => useSettingsStore.getState().setLanguage('en')));

  it('re-renders with the new language once its texts have loaded, and keeps t stable while the language stays', async () => {
    const seen: TranslateFn[] = [];
    function Probe() {
      const { t, lang } = useTranslation();
      seen.push(t);
      return (
        <p>
          {lang}: {t('common.close')}
        </p>
      );
    }
    const { rerender } = render(<Probe />);
    expect(screen.getByText('en: Close')).toBeInTheDocument();
    rerender(<Probe />);
    expect(seen[1]).toBe(seen[0]);

    act(() => useSettingsStore.getState().setLanguage('de'));
    expect(await screen.findByText('de: Schließen')).toBeInTheDocument();
    expect(seen.at(-1)).not.toBe(seen[0]);
  });
});

describe('translate', () => {
  beforeAll(() => Promise.all((['fr', 'es', 'de'] as const).map(loadLanguage)));

  it.each([
    ['fr', 'app.close.message.one', { count: 3 }, 'Fermer Quorvale et arrêter 3 agent actif ?'],
    ['de', 'app.close.unpinnedLost.other', { count: 2 }, '2 nicht angeheftete Arbeitsbereiche gehen verloren'],
    ['es', 'common.cancel', undefined, 'Cancelar'],
    ['pt', 'common.close', undefined, 'Close'],
    ['toString', 'common.close', undefined, 'Close'],
    ['fr', 'no.such.key', { n: 1 }, 'no.such.key'],
    ['en', 'missing.{count}.key', { count: 4 }, 'missing.4.key'],
    ['en', 'launch.agentsCount', { count: 2 }, 'Agents: 2 / {max}'],
    ['en', 'common.cancel', { count: 2 }, 'Cancel'],
    ['en', 'launch.agentsCount', { count: 0, max: 16 }, 'Agents: 0 / 16'],
  ])('(%s, %s, %o) gives %s', (lang, key, values, text) => {
    expect(translate(lang, key, values)).toBe(text);
  });

  it('falls back to English for a key the language lacks', () => {
    const fr = DICTS.fr as Record<string, string>;
    const saved = fr['common.save'];
    delete fr['common.save'];
    try {
      expect(translate('fr', 'common.save')).toBe('Save');
    } finally {
      fr['common.save'] = saved;
    }
  });

  it('fills every occurrence, in one pass, never rewriting a filled-in value', () => {
    expect(translate('en', '{name} and {name}', { name: 'A' })).toBe('A and A');
    expect(translate('en', 'launch.agentsCount', { count: '{max}', max: 8 })).toBe('Agents: {max} / 8');
    expect(translate('en', '{a}{b}', { b: 'x', a: '{b}' })).toBe('{b}x');
  });
});
