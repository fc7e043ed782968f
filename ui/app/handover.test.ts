import { parseHandover } from './handover';

const base = {
  tab: { id: 'ws-1', name: 'proj', color: '#9d7dd4' },
  snapshot: { view: 'grid', previousView: 'grid', gridSize: 1, cells: [{ cellIndex: 0, preset: { id: 'terminal' } }], workingDirectory: '/proj', sessions: { 0: 'pty-1' } },
};
const tab = (id: string, url: unknown = `file:///proj/${id}.html`) => ({ id, url, title: id });
const files = { root: '/proj', expanded: ['src'], openRels: ['notes.md'], activeRel: 'notes.md', sidebarOpen: false, showHidden: true };

describe('the open files and browser tabs of a hand-over', () => {
  it.each([
    ['a whole record', files, files],
    ['no folder', { ...files, root: 7 }, undefined],
    ['open files that are not names', { ...files, openRels: ['a', 3] }, { ...files, openRels: ['a'] }],
    ['no active file, sidebar unsaid', { root: '/proj', expanded: [], openRels: [] }, { root: '/proj', expanded: [], openRels: [], activeRel: null, sidebarOpen: true, showHidden: false }],
  ])('explorer: %s', (_name, explorer, expected) => {
    expect(parseHandover(JSON.stringify({ ...base, explorer }))?.explorer).toEqual(expected);
  });

  it('keeps each browser whose tabs are whole, showing a known tab, and drops the others alone', () => {
    const browsers = {
      'browser-a': { tabs: [tab('tab-0'), tab('tab-1')], activeTabId: 'tab-1' },
      'browser-b': { tabs: [tab('tab-0')], activeTabId: 'tab-9' },
      'browser-c': { tabs: [tab('tab-0', null)], activeTabId: 'tab-0' },
      'browser-d': { tabs: [], activeTabId: 'tab-0' },
    };
    const h = parseHandover(JSON.stringify({ ...base, browsers }));
    expect(h?.snapshot.sessions).toEqual({ 0: 'pty-1' });
    expect(h?.browsers).toEqual({
      'browser-a': { tabs: [tab('tab-0'), tab('tab-1')], activeTabId: 'tab-1' },
      'browser-b': { tabs: [tab('tab-0')], activeTabId: 'tab-0' },
    });
  });
});
