// Interface texts in English, French, Spanish and German, looked up by dotted key.

import { useCallback, useMemo, useSyncExternalStore } from 'react';
import { useSettingsStore, type Language } from '../app/settingsStore';
import { en } from './en';
import type { Dictionary, TranslationKey, TranslationValues } from './types';

export type { Dictionary, TranslationKey, TranslationValues } from './types';

// English is always here; the other languages are separate scripts, loaded when chosen (and
// before the first render when the stored choice is one of them).
const DICTS: Partial<Record<Language, Dictionary>> = { en };
const LOADERS: Record<Exclude<Language, 'en'>, () => Promise<Dictionary>> = {
  fr: () => import('./fr').then((m) => m.fr),
  es: () => import('./es').then((m) => m.es),
  de: () => import('./de').then((m) => m.de),
};
const loads = new Map<Language, Promise<void>>();
let loadedCount = 1;
const listeners = new Set<() => void>();

/**
 * Makes the dictionary of `lang` available; resolves once it is (at once for English or a
 * language already loaded). A failed load is tried again by the next call; meanwhile the texts
 * stay English.
 */
export function loadLanguage(lang: Language): Promise<void> {
  if (DICTS[lang] || !Object.prototype.hasOwnProperty.call(LOADERS, lang)) return Promise.resolve();
  let load = loads.get(lang);
  if (!load) {
    load = LOADERS[lang as keyof typeof LOADERS]().then(
      (dict) => {
        DICTS[lang] = dict;
        loadedCount++;
        listeners.forEach((l) => l());
      },
      () => {
        loads.delete(lang);
      },
    );
    loads.set(lang, load);
  }
  return load;
}

// A language chosen later is loaded as soon as it is chosen.
useSettingsStore.subscribe((s) => void loadLanguage(s.language));

function subscribeLoaded(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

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
  const dict: Record<string, string> = (hasOwn(DICTS, lang) && DICTS[lang as Language]) || en;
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
  // A new `t` once the language's own texts have arrived, so that its users render again.
  const loaded = useSyncExternalStore(subscribeLoaded, () => loadedCount);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const t = useCallback<TranslateFn>((key, values) => translate(lang, key, values), [lang, loaded]);
  return useMemo(() => ({ t, lang }), [t, lang]);
}
