import type { en } from './en';

export type TranslationKey = keyof typeof en;

/** A dictionary of one language: every English key, the same placeholders. */
export type Dictionary = Record<TranslationKey, string>;

export type TranslationValues = Record<string, string | number>;
