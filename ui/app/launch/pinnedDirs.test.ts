import { PINNED_DIRS_KEY, pinFor, usePinnedDirsStore } from './pinnedDirs';

beforeEach(() => {
  localStorage.clear();
  usePinnedDirsStore.setState({ pins: [], defaultPath: '' });
});

describe('pinFor', () => {
  it.each([
    ['C:\\work\\site', 'C:/work/site', 'site'],
    // A trailing slash goes, so one folder is pinned once however it was chosen.
    ['/home/me/projects/app/', '/home/me/projects/app', 'app'],
    ['C:\\a\\', 'C:/a', 'a'],
    ['//', '/', '/'],
    ['/', '/', '/'],
    ['relative', 'relative', 'relative'],
  ])('%s', (input, path, label) => {
    expect(pinFor(input)).toEqual({ path, label });
  });
});

describe('usePinnedDirsStore', () => {
  it('appends new paths in order and keeps an already pinned one where it is', () => {
    const { addPin } = usePinnedDirsStore.getState();
    addPin(pinFor('/a/one'));
    addPin(pinFor('/b/two'));
    addPin({ path: '/a/one', label: 'other label' });
    expect(usePinnedDirsStore.getState().pins).toEqual([
      { path: '/a/one', label: 'one' },
      { path: '/b/two', label: 'two' },
    ]);
    usePinnedDirsStore.getState().removePin('/a/one');
    expect(usePinnedDirsStore.getState().pins.map((p) => p.path)).toEqual(['/b/two']);
  });

  it('stores the pins as a versioned document and reads them back', async () => {
    usePinnedDirsStore.getState().addPin(pinFor('/srv/site'));
    expect(JSON.parse(localStorage.getItem(PINNED_DIRS_KEY)!)).toEqual({
      state: { pins: [{ path: '/srv/site', label: 'site' }], defaultPath: '' },
      version: 0,
    });
    usePinnedDirsStore.setState({ pins: [] }, false);
    localStorage.setItem(PINNED_DIRS_KEY, JSON.stringify({ state: { pins: [{ path: '/x/y', label: 'y' }] }, version: 0 }));
    await usePinnedDirsStore.persist.rehydrate();
    expect(usePinnedDirsStore.getState().pins).toEqual([{ path: '/x/y', label: 'y' }]);
  });

  it('keeps the default folder across restarts; unpinning it moves it to the first other pin, then clears it', async () => {
    const { addPin, setDefaultPath, removePin } = usePinnedDirsStore.getState();
    for (const p of ['/a', '/b', '/c']) addPin(pinFor(p));
    setDefaultPath('/b');
    const stored = localStorage.getItem(PINNED_DIRS_KEY)!;
    usePinnedDirsStore.setState({ defaultPath: '' }, false);
    localStorage.setItem(PINNED_DIRS_KEY, stored);
    await usePinnedDirsStore.persist.rehydrate();
    expect(usePinnedDirsStore.getState().defaultPath).toBe('/b');
    removePin('/c');
    expect(usePinnedDirsStore.getState().defaultPath).toBe('/b');
    removePin('/b');
    expect(usePinnedDirsStore.getState().defaultPath).toBe('/a');
    removePin('/a');
    expect(usePinnedDirsStore.getState().defaultPath).toBe('');
  });

  it.each([
    ['pins that is not a list', { state: { pins: 'nope' }, version: 0 }, []],
    ['malformed entries', { state: { pins: [null, { path: '/ok', label: 'ok' }, { path: 3 }] }, version: 0 }, [{ path: '/ok', label: 'ok' }]],
  ])('survives a stored document with %s', async (_name, doc, pins) => {
    localStorage.setItem(PINNED_DIRS_KEY, JSON.stringify(doc));
    await usePinnedDirsStore.persist.rehydrate();
    expect(usePinnedDirsStore.getState().pins).toEqual(pins);
  });
});
