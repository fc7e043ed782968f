import { beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn(async (_cmd: string, _args?: unknown): Promise<unknown> => null);
vi.mock('../bridge/core', () => ({ invoke: (cmd: string, args?: unknown) => invoke(cmd, args), isDesktopHost: () => true }));

// Each import after a module reset is a new page in the same view: the session storage stays.
async function loadPage() {
  vi.resetModules();
  return import('./pageHoldings');
}

describe('a page that loads again in the same view', () => {
  beforeEach(() => {
    sessionStorage.clear();
    invoke.mockClear();
  });

  it('ends the sessions and browser views its predecessor held, and only those', async () => {
    const first = await loadPage();
    let sessions = ['s-1', 's-2'];
    await first.takeOverPageHoldings(() => sessions);
    expect(invoke).not.toHaveBeenCalled();
    first.noteViewOpened('browser-1');
    first.noteViewOpened('browser-2');
    first.noteViewClosed('browser-1');
    sessions = ['s-2', 's-3'];
    first.recordPageHoldings();

    const second = await loadPage();
    const ended = await second.takeOverPageHoldings(() => ['s-9']);
    expect(ended).toEqual({ sessions: ['s-2', 's-3'], views: ['browser-2'] });
    expect(invoke.mock.calls).toEqual([
      ['close_pty', { sessionId: 's-2' }],
      ['close_pty', { sessionId: 's-3' }],
      ['close_browser_webview', { id: 'browser-2' }],
    ]);

    // The next page ends the second page's session, not the first page's again.
    invoke.mockClear();
    const third = await loadPage();
    await third.takeOverPageHoldings(() => []);
    expect(invoke.mock.calls).toEqual([['close_pty', { sessionId: 's-9' }]]);
  });

  it('a failing close does not stop the others, and a garbled record ends nothing', async () => {
    sessionStorage.setItem('quorvale-page-holdings', JSON.stringify({ sessions: ['gone', 'live', 7], views: 'x' }));
    invoke.mockImplementationOnce(async () => {
      throw new Error('Session gone not found');
    });
    const page = await loadPage();
    await expect(page.takeOverPageHoldings(() => [])).resolves.toEqual({ sessions: ['gone', 'live'], views: [] });
    expect(invoke).toHaveBeenCalledWith('close_pty', { sessionId: 'live' });

    sessionStorage.setItem('quorvale-page-holdings', '{not json');
    invoke.mockClear();
    await (await loadPage()).takeOverPageHoldings(() => []);
    expect(invoke).not.toHaveBeenCalled();
  });
});
