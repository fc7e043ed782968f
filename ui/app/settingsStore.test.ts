import { createSettingsStore, defaultSettings, SETTINGS_STORAGE_KEY } from './settingsStore';

function storeWith(doc: unknown) {
  localStorage.setItem(SETTINGS_STORAGE_KEY, typeof doc === 'string' ? doc : JSON.stringify(doc));
  return createSettingsStore();
}

function stored() {
  return JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY)!);
}

function data(store: ReturnType<typeof createSettingsStore>) {
  return Object.fromEntries(Object.entries(store.getState()).filter(([, v]) => typeof v !== 'function'));
}

beforeEach(() => localStorage.clear());

describe('loading', () => {
  it('starts from the defaults and writes nothing until the first change', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    const store = createSettingsStore();
    expect(data(store)).toEqual(defaultSettings());
    expect(Object.keys(defaultSettings())).toHaveLength(36);
    expect(store.getState().fontFamily).toMatch(/^'Cascadia Code'/);
    expect(setItem).not.toHaveBeenCalled();
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBeNull();
    setItem.mockRestore();
  });

  it('lays stored values over the defaults', () => {
    const store = storeWith({ state: { themeName: 'nord', fontSize: 16 }, version: 0 });
    expect(data(store)).toEqual({ ...defaultSettings(), themeName: 'nord', fontSize: 16 });
  });

  it.each([
    ['invalid JSON', '{not json'],
    ['another version', { state: { themeName: 'nord' }, version: 1 }],
    ['a document that is not an object', '[1,2]'],
    ['a state that is not an object', { state: 'nord', version: 0 }],
  ])('keeps the defaults for %s, until the next change overwrites it', (_, doc) => {
    const store = storeWith(doc);
    expect(data(store)).toEqual(defaultSettings());
    store.getState().setFontSize(15);
    expect(stored()).toEqual({ state: { ...defaultSettings(), fontSize: 15 }, version: 0 });
  });

  it('accepts a document whose version is not a number', () => {
    expect(storeWith({ state: { themeName: 'nord' }, version: '0' }).getState().themeName).toBe('nord');
    expect(storeWith({ state: { themeName: 'nord' } }).getState().themeName).toBe('nord');
  });

  it('applies the load fixes without writing them back', () => {
    const doc = {
      state: {
        language: 'it',
        usageMeters: ['claude', 'gemini', 'codex', 'antigravity'],
        customThemes: [
          { id: 'custom-aaaaaa', name: ' Dusk ', background: '#3A2A4A', accent: '#F5E642', extra: true },
          { id: 'bad', name: 'x', background: 'ink', accent: '#ffffff' },
        ],
        themeName: 'custom-aaaaaa',
        savedAgents: [
          { id: 'a', name: 'A', command: 'a', postCommand: 'git status' },
          { id: 'b', name: 'B', command: 'b', postCommand: '   ' },
          { id: 'c', name: 'C', command: 'c', postCommand: 'x', postCommands: ['y'] },
          { id: 'd', name: 'D', command: 'd', postCommand: ' keep spaces ', postCommands: [] },
        ],
      },
      version: 0,
    };
    const text = JSON.stringify(doc);
    const s = storeWith(text).getState();
    expect(s.language).toBe('en');
    expect(s.usageMeters).toEqual(['claude', 'codex']);
    expect(s.customThemes).toEqual([{ id: 'custom-aaaaaa', name: 'Dusk', background: '#3a2a4a', accent: '#f5e642' }]);
    expect(s.themeName).toBe('custom-aaaaaa');
    expect(s.savedAgents).toEqual([
      { id: 'a', name: 'A', command: 'a', postCommands: ['git status'] },
      { id: 'b', name: 'B', command: 'b', postCommand: '   ' },
      { id: 'c', name: 'C', command: 'c', postCommand: 'x', postCommands: ['y'] },
      { id: 'd', name: 'D', command: 'd', postCommands: [' keep spaces '] },
    ]);
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe(text);
  });

  it('drops saved agents the pickers cannot show: no id, no name or no command', () => {
    const good = { id: 'c', name: 'C', command: 'run-c', color: '#123456', icon: '' };
    const s = storeWith({
      state: {
        savedAgents: [{ id: 'a', command: 'run-a', color: '#123456' }, { id: '', name: 'B', command: 'b' }, { id: 'd', name: '  ', command: 'd' }, { id: 'e', name: 'E' }, 'junk', good],
      },
      version: 0,
    }).getState();
    expect(s.savedAgents).toEqual([good]);
  });

  it.each([
    ['custom-gone00', 'a custom id naming no stored theme'],
    ['midnight', 'a background preset id'],
    ['no-such-theme', 'an unknown id'],
  ])('turns the theme %s (%s) into the default theme', (themeName) => {
    expect(storeWith({ state: { themeName }, version: 0 }).getState().themeName).toBe('quorvale');
  });

  it('falls back per key when stored values are damaged, so the rest still loads', () => {
    const s = storeWith({
      state: {
        fontSize: 'big',
        cursorBlink: 'yes',
        hiddenAgents: null,
        usageMeters: 'claude',
        dismissedUpdateVersion: 3,
        usageDisplayMode: 'sideways',
        explorerSide: 'top',
        defaultCounts: { claude: 2, codex: 'three' },
        defaultCustomCommands: ['ok', 7],
        savedAgents: { id: 'x' },
        customThemes: { id: 'custom-aaaaaa' },
        themeName: 42,
        language: ['fr'],
        // Values of the right type next to the damaged ones survive.
        showStatusBar: false,
        appFontSize: 13,
      },
      version: 0,
    }).getState();
    const d = defaultSettings();
    expect(s).toMatchObject({
      fontSize: d.fontSize,
      cursorBlink: d.cursorBlink,
      hiddenAgents: [],
      usageMeters: d.usageMeters,
      dismissedUpdateVersion: null,
      usageDisplayMode: 'used',
      explorerSide: 'left',
      defaultCounts: { claude: 2 },
      defaultCustomCommands: ['ok'],
      savedAgents: [],
      customThemes: [],
      themeName: 'quorvale',
      language: 'en',
      showStatusBar: false,
      appFontSize: 13,
    });
  });

  it('never lets a stored member replace one of the store functions', () => {
    const s = storeWith({ state: { setThemeName: 'oops' }, version: 0 }).getState();
    expect(typeof s.setThemeName).toBe('function');
  });
});

describe('saving', () => {
  it('writes every key in declaration order, then the unknown keys it carried over', () => {
    const store = storeWith({ state: { futureKey: { a: 1 }, themeName: 'nord' }, version: 0 });
    store.getState().setLanguage('de');
    const doc = stored();
    expect(doc.version).toBe(0);
    expect(Object.keys(doc.state)).toEqual([...Object.keys(defaultSettings()), 'futureKey']);
    expect(doc.state).toMatchObject({ language: 'de', themeName: 'nord', futureKey: { a: 1 } });
    store.getState().setShowStatusBar(false);
    expect(stored().state.futureKey).toEqual({ a: 1 });
  });

  it('tells subscribers before it writes', () => {
    const store = createSettingsStore();
    const seen: (string | null)[] = [];
    store.subscribe((next, prev) => {
      expect(prev.sysmonInterval).toBe(2);
      seen.push(next.sysmonInterval === 5 ? localStorage.getItem(SETTINGS_STORAGE_KEY) : 'other');
    });
    store.getState().setSysmonInterval(5);
    expect(seen).toEqual([null]);
    expect(stored().state.sysmonInterval).toBe(5);
  });

  it('keeps working in memory when storage refuses the write', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const store = createSettingsStore();
    expect(() => store.getState().setFontSize(20)).not.toThrow();
    expect(store.getState().fontSize).toBe(20);
    setItem.mockRestore();
  });
});

describe('setters', () => {
  it.each([
    [100, 160],
    [600, 560],
    [239.6, 240],
    [300, 300],
  ])('setExplorerWidth(%d) stores %d', (given, kept) => {
    const store = createSettingsStore();
    store.getState().setExplorerWidth(given);
    expect(store.getState().explorerWidth).toBe(kept);
  });

  it('adds, updates and deletes custom themes; deleting the active one selects the default', () => {
    const store = createSettingsStore();
    const { addCustomTheme, updateCustomTheme, deleteCustomTheme, setThemeName } = store.getState();
    addCustomTheme({ id: 'custom-one111', name: 'One', background: 'ink', accent: '#f5e642' });
    addCustomTheme({ id: 'custom-two222', name: 'Two', background: 'paper', accent: '#0969da' });
    updateCustomTheme('custom-one111', { name: 'Uno' });
    expect(store.getState().customThemes.map((t) => t.name)).toEqual(['Uno', 'Two']);

    setThemeName('custom-two222');
    deleteCustomTheme('custom-one111');
    expect(store.getState().themeName).toBe('custom-two222');

    let changes = 0;
    const unsubscribe = store.subscribe(() => changes++);
    deleteCustomTheme('custom-two222');
    unsubscribe();
    expect(changes).toBe(1);
    expect(store.getState()).toMatchObject({ customThemes: [], themeName: 'quorvale' });
    expect(stored().state).toMatchObject({ customThemes: [], themeName: 'quorvale' });
  });

  it('has one plain setter per key except customThemes', () => {
    const state = createSettingsStore().getState();
    for (const key of Object.keys(defaultSettings())) {
      const setter = `set${key[0].toUpperCase()}${key.slice(1)}`;
      expect(typeof (state as unknown as Record<string, unknown>)[setter]).toBe(key === 'customThemes' ? 'undefined' : 'function');
    }
  });
});
