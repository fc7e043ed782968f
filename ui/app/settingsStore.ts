// The user's settings: one persisted store per window, loaded synchronously when the module
// is evaluated and written back whole after every change.

import { create } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import {
  appThemes,
  DEFAULT_THEME,
  FONT_FAMILIES,
  isCustomThemeId,
  sanitizeCustomThemes,
  type CustomTheme,
} from '../themes';
import type { SavedAgent } from '../agents/presets';

export const SETTINGS_STORAGE_KEY = 'quorvale-settings';
const SETTINGS_VERSION = 0;

export type Language = 'en' | 'fr' | 'es' | 'de';
export const LANGUAGE_CODES: readonly Language[] = ['en', 'fr', 'es', 'de'];

export interface SettingsData {
  fontSize: number;
  appFontSize: number;
  cursorStyle: string;
  cursorBlink: boolean;
  lineHeight: number;
  terminalOpacity: number;
  dangerousModeAll: boolean;
  dangerousModeAgents: string[];
  hiddenAgents: string[];
  dismissedUpdateVersion: string | null;
  lastSeenVersion: string | null;
  confirmBeforeClosingWorkspace: boolean;
  showWelcomeOnStartup: boolean;
  onboardingCompleted: boolean;
  freeformResize: boolean;
  usageMeters: string[];
  /** Minutes between usage polls; "on-idle" polls every 5 minutes. */
  usagePollInterval: number | 'on-idle';
  usageDisplayMode: 'used' | 'remaining';
  studioDefaultBrowserUrl: string;
  studioCanvasBackground: 'plain' | 'dots' | 'grid';
  browserSnipEnabled: boolean;
  kanbanGitignore: boolean;
  kanbanShowPriority: boolean;
  explorerSide: 'left' | 'right';
  explorerWidth: number;
  showCpuMeter: boolean;
  showRamMeter: boolean;
  sysmonInterval: number;
  themeName: string;
  language: Language;
  fontFamily: string;
  showStatusBar: boolean;
  defaultCounts: Record<string, number>;
  defaultCustomCommands: string[];
  savedAgents: SavedAgent[];
  customThemes: CustomTheme[];
}

type Setter<K extends keyof SettingsData> = `set${Capitalize<K>}`;
type PlainSetters = {
  [K in Exclude<keyof SettingsData, 'customThemes'> as Setter<K>]: (value: SettingsData[K]) => void;
};

export interface SettingsActions extends PlainSetters {
  addCustomTheme: (theme: CustomTheme) => void;
  updateCustomTheme: (id: string, patch: Partial<CustomTheme>) => void;
  /** Removes the theme; when it was active, the default theme becomes active in the same change. */
  deleteCustomTheme: (id: string) => void;
}

export type SettingsState = SettingsData & SettingsActions;

export const EXPLORER_WIDTH_MIN = 160;
export const EXPLORER_WIDTH_MAX = 560;

/** The defaults, in the order in which the keys are declared and written. */
export function defaultSettings(): SettingsData {
  return {
    fontSize: 14,
    appFontSize: 11,
    cursorStyle: 'block',
    cursorBlink: true,
    lineHeight: 1,
    terminalOpacity: 1,
    dangerousModeAll: false,
    dangerousModeAgents: [],
    hiddenAgents: [],
    dismissedUpdateVersion: null,
    lastSeenVersion: null,
    confirmBeforeClosingWorkspace: true,
    showWelcomeOnStartup: true,
    onboardingCompleted: false,
    freeformResize: false,
    usageMeters: ['claude'],
    usagePollInterval: 5,
    usageDisplayMode: 'used',
    studioDefaultBrowserUrl: 'https://www.google.com/',
    studioCanvasBackground: 'plain',
    browserSnipEnabled: true,
    kanbanGitignore: false,
    kanbanShowPriority: true,
    explorerSide: 'left',
    explorerWidth: 240,
    showCpuMeter: true,
    showRamMeter: true,
    sysmonInterval: 2,
    themeName: DEFAULT_THEME,
    language: 'en',
    fontFamily: FONT_FAMILIES[0].value,
    showStatusBar: true,
    defaultCounts: { claude: 4 },
    defaultCustomCommands: [],
    savedAgents: [],
    customThemes: [],
  };
}

// ---- loading -------------------------------------------------------------------------

type Json = Record<string, unknown>;

function isObject(v: unknown): v is Json {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isBoolean = (v: unknown): v is boolean => typeof v === 'boolean';
const isText = (v: unknown): v is string => typeof v === 'string';

// Brings one stored value to its key's type, or answers undefined when it cannot: the key then
// keeps its default. Lists keep the entries of the right type.
type Coerce = (v: unknown) => unknown;
const exact =
  (test: (v: unknown) => boolean): Coerce =>
  (v) =>
    test(v) ? v : undefined;
const oneOf = (...values: string[]): Coerce => exact((v) => values.includes(v as string));
const listOf =
  (test: (v: unknown) => boolean): Coerce =>
  (v) =>
    Array.isArray(v) ? v.filter(test) : undefined;

const isFilled = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

/**
 * Saved agents the pickers and the launcher can show: one without an id, a name or a command is
 * dropped, since every view that lists agents reads those.
 */
const isUsableSavedAgent = (v: unknown): boolean => isObject(v) && isFilled(v.id) && isFilled(v.name) && isText(v.command);

const COERCE: Record<keyof SettingsData, Coerce> = {
  fontSize: exact(isNumber),
  appFontSize: exact(isNumber),
  cursorStyle: exact(isText),
  cursorBlink: exact(isBoolean),
  lineHeight: exact(isNumber),
  terminalOpacity: exact(isNumber),
  dangerousModeAll: exact(isBoolean),
  dangerousModeAgents: listOf(isText),
  hiddenAgents: listOf(isText),
  dismissedUpdateVersion: exact((v) => v === null || isText(v)),
  lastSeenVersion: exact((v) => v === null || isText(v)),
  confirmBeforeClosingWorkspace: exact(isBoolean),
  showWelcomeOnStartup: exact(isBoolean),
  onboardingCompleted: exact(isBoolean),
  freeformResize: exact(isBoolean),
  usageMeters: listOf(isText),
  usagePollInterval: exact((v) => (isNumber(v) && v > 0) || v === 'on-idle'),
  usageDisplayMode: oneOf('used', 'remaining'),
  studioDefaultBrowserUrl: exact(isText),
  studioCanvasBackground: oneOf('plain', 'dots', 'grid'),
  browserSnipEnabled: exact(isBoolean),
  kanbanGitignore: exact(isBoolean),
  kanbanShowPriority: exact(isBoolean),
  explorerSide: oneOf('left', 'right'),
  explorerWidth: exact(isNumber),
  showCpuMeter: exact(isBoolean),
  showRamMeter: exact(isBoolean),
  sysmonInterval: exact(isNumber),
  themeName: exact(isText),
  language: exact(isText),
  fontFamily: exact(isText),
  showStatusBar: exact(isBoolean),
  defaultCounts: (v) => (isObject(v) ? Object.fromEntries(Object.entries(v).filter(([, n]) => isNumber(n))) : undefined),
  defaultCustomCommands: listOf(isText),
  savedAgents: listOf(isUsableSavedAgent),
  customThemes: (v) => v,
};

// Repairs applied after the merge, in this order.
const LOAD_FIXES: ((s: SettingsData) => void)[] = [
  (s) => {
    if (!LANGUAGE_CODES.includes(s.language)) s.language = 'en';
  },
  (s) => {
    // Providers whose meters were withdrawn.
    s.usageMeters = s.usageMeters.filter((id) => id !== 'gemini' && id !== 'antigravity');
  },
  (s) => {
    s.customThemes = sanitizeCustomThemes(s.customThemes);
  },
  (s) => {
    const known = isCustomThemeId(s.themeName)
      ? s.customThemes.some((t) => t.id === s.themeName)
      : appThemes.some((t) => t.id === s.themeName);
    if (!known) s.themeName = DEFAULT_THEME;
  },
  (s) => {
    // Agents saved with a single follow-up command in the older `postCommand` member.
    s.savedAgents = s.savedAgents.map((agent) => {
      const { postCommand, postCommands } = agent as { postCommand?: unknown; postCommands?: unknown };
      const noList = !Array.isArray(postCommands) || postCommands.length === 0;
      if (!noList || typeof postCommand !== 'string' || postCommand.trim() === '') return agent;
      const { postCommand: _legacy, ...rest } = agent;
      return { ...rest, postCommands: [postCommand] };
    });
  },
];

/**
 * Lays the stored state over the current one: declared keys of the wrong type keep their
 * default, unknown keys are carried along, and the load fixes run each on its own so that one
 * damaged value cannot take the others (or the start of the application) down with it.
 */
export function mergeStoredSettings<T extends SettingsData>(stored: unknown, current: T): T {
  if (!isObject(stored)) return current;
  const defaults = defaultSettings();
  const merged: Json = { ...(current as unknown as Json) };
  for (const [key, value] of Object.entries(stored)) {
    if (key in defaults) {
      const coerced = COERCE[key as keyof SettingsData](value);
      if (coerced !== undefined) merged[key] = coerced;
    } else if (typeof merged[key] !== 'function') {
      // A stored member never replaces one of the store's own functions.
      merged[key] = value;
    }
  }
  const state = merged as unknown as T;
  for (const fix of LOAD_FIXES) {
    try {
      fix(state);
    } catch {
      // The value this fix reads keeps its merged form; the remaining fixes still run.
    }
  }
  return state;
}

function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// Reads the stored document as {state, version}, treating a document of another numeric
// version, invalid JSON or missing storage as absent. Write failures (no storage, quota) leave
// the store working in memory.
const settingsStorage: PersistStorage<Json> = {
  getItem(name) {
    let text: string | null = null;
    try {
      text = localStorageOrNull()?.getItem(name) ?? null;
    } catch {
      return null;
    }
    if (text === null) return null;
    let doc: unknown;
    try {
      doc = JSON.parse(text);
    } catch {
      return null;
    }
    if (!isObject(doc)) return null;
    if (typeof doc.version === 'number' && doc.version !== SETTINGS_VERSION) return null;
    return { state: isObject(doc.state) ? doc.state : {}, version: SETTINGS_VERSION };
  },
  setItem(name, value: StorageValue<Json>) {
    try {
      localStorageOrNull()?.setItem(name, JSON.stringify(value));
    } catch {
      // Not stored this time; the next change tries again.
    }
  },
  removeItem(name) {
    try {
      localStorageOrNull()?.removeItem(name);
    } catch {
      // Nothing to do.
    }
  },
};

function dataOnly(state: SettingsState): Json {
  const out: Json = {};
  for (const [key, value] of Object.entries(state)) {
    if (typeof value !== 'function') out[key] = value;
  }
  return out;
}

function setterName(key: string): string {
  return `set${key[0].toUpperCase()}${key.slice(1)}`;
}

/** Creates a store loaded from local storage; the application holds one (`useSettingsStore`). */
export function createSettingsStore() {
  return create<SettingsState>()(
    persist(
      (set, get) => {
        const setters: Record<string, (value: unknown) => void> = {};
        for (const key of Object.keys(defaultSettings())) {
          if (key === 'customThemes') continue;
          setters[setterName(key)] = (value) => set({ [key]: value } as Partial<SettingsState>);
        }
        const actions: SettingsActions = {
          ...(setters as unknown as PlainSetters),
          setExplorerWidth: (width) => {
            if (!Number.isFinite(width)) return;
            set({ explorerWidth: Math.min(EXPLORER_WIDTH_MAX, Math.max(EXPLORER_WIDTH_MIN, Math.round(width))) });
          },
          addCustomTheme: (theme) => set({ customThemes: [...get().customThemes, theme] }),
          updateCustomTheme: (id, patch) =>
            set({ customThemes: get().customThemes.map((t) => (t.id === id ? { ...t, ...patch } : t)) }),
          deleteCustomTheme: (id) => {
            const { customThemes, themeName } = get();
            set({
              customThemes: customThemes.filter((t) => t.id !== id),
              ...(themeName === id ? { themeName: DEFAULT_THEME } : {}),
            });
          },
        };
        return { ...defaultSettings(), ...actions };
      },
      {
        name: SETTINGS_STORAGE_KEY,
        version: SETTINGS_VERSION,
        storage: settingsStorage,
        partialize: dataOnly,
        merge: (stored, current) => mergeStoredSettings(stored, current),
      },
    ),
  );
}

export const useSettingsStore = createSettingsStore();
