// Interface texts in English, French, Spanish and German, looked up by dotted key.

import { useCallback, useMemo } from 'react';
import { useSettingsStore, type Language } from '../app/settingsStore';
import { de } from './de';
import { en } from './en';
import { es } from './es';
import { fr } from './fr';
import type { Dictionary, TranslationKey, TranslationValues } from './types';

export type { Dictionary, TranslationKey, TranslationValues } from './types';

export const DICTS: Record<Language, Dictionary> = { en, fr, es, de };

export const LANGUAGES: readonly { code: Language; label: string; native: string }[] = [
  { code: 'en', label: 'English', native: 'English' },
  { code: 'fr', label: 'French', native: 'Français' },
  { code: 'es', label: 'Spanish', native: 'Español' },
  { code: 'de', label: 'German', native: 'Deutsch' },
];

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
const hasOwn = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

/**
 * The text of `key` in `lang` (English when the language or the key is missing there, the key
 * itself when English lacks it too), with its {name} placeholders filled from `values`.
 * Placeholders are filled in one pass over the template, so a value that itself contains
 * "{count}" is never rewritten by another value.
 */
export function translate(lang: string, key: TranslationKey | (string & {}), values?: TranslationValues): string {
  const dict: Record<string, string> = hasOwn(DICTS, lang) ? DICTS[lang as Language] : en;
  const text = hasOwn(dict, key) ? dict[key] : hasOwn(en, key) ? en[key as TranslationKey] : key;
  if (!values) return text;
  return text.replace(PLACEHOLDER, (match, name: string) =>
    hasOwn(values, name) && values[name] !== undefined ? String(values[name]) : match,
  );
}

export type TranslateFn = (key: TranslationKey | (string & {}), values?: TranslationValues) => string;

/** `t` for the current language; `t` keeps its identity while the language stays the same. */
export function useTranslation(): { t: TranslateFn; lang: Language } {
  const lang = useSettingsStore((s) => s.language);
  const t = useCallback<TranslateFn>((key, values) => translate(lang, key, values), [lang]);
  return useMemo(() => ({ t, lang }), [t, lang]);
}
