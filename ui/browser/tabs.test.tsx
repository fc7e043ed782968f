import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/core', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../bridge/core')>()),
  isDesktopHost: () => true,
}));

type PageReport = import('./bridge').BrowserPagePayload;
const calls: string[] = [];
// What the next navigation of a view fails with.
const navigateFailures = new Map<string, unknown>();
const pageSubscribers: Array<(p: PageReport) => void> = [];
vi.mock('./bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./bridge')>()),
  createBrowserWebview: async (id: string, url: string) => void calls.push(`create ${id} ${url}`),
  navigateBrowserWebview: async (id: string, url: string) => {
    calls.push(`navigate ${id} ${url}`);
    const failure = navigateFailures.get(id);
    navigateFailures.delete(id);
    if (failure) throw failure;
  },
  goBackBrowserWebview: async (id: string) => void calls.push(`back ${id}`),
  goForwardBrowserWebview: async (id: string) => void calls.push(`forward ${id}`),
  closeBrowserWebview: async (id: string) => void calls.push(`close ${id}`),
  updateBrowserWebviewBounds: async () => {},
  setBrowserVolume: async () => {},
  onBrowserVolume: async () => () => {},
  onBrowserPage: async (cb: (p: PageReport) => void) => {
    pageSubscribers.push(cb);
    return () => {};
  },
}));

const { BrowserTabStrip, scrollToReveal, wheelStrip } = await import('./BrowserCell');
const { BrowserNavRow, BrowserBody } = await import('./BrowserChrome');
const { useBrowserTabs, FOLLOW_BURST, FOLLOW_EVERY_MS } = await import('./useBrowserTabs');
const { passGate } = await import('./pages');
type State = import('./useBrowserTabs').BrowserTabsState;

const texts = { closeTab: 'Close tab', newTab: 'New tab', tabLimit: 'Tab limit reached' };
const tab = (id: string, title = id) => ({ id, url: `https://${id}.test/`, title });

const report = (webviewId: string, url: string, more: Partial<PageReport> = {}) =>
  act(async () => pageSubscribers.forEach((s) => s({ webviewId, url, title: '', canGoBack: false, canGoForward: false, crashed: false, ...more })));

/** A browser as a cell shows it: navigation row, tab strip and content area. */
function Browser({ prefix, cache, record }: { prefix: string; cache: Map<string, State>; record?: { value: string; set: (u: string) => void } }) {
  const b = useBrowserTabs({
    prefix,
    cache,
    firstUrl: 'https://first.test/',
    newTabUrl: 'https://new.test/',
    newTabTitle: 'new tab',
    url: record,
    stillUsed: () => true,
    onLastTabClosed: () => {},
  });
  return (
    <>
      <BrowserNavRow b={b} prefix={prefix} titles={{ back: 'Back', forward: 'Forward' }} />
      <BrowserTabStrip tabs={b.tabs} activeTabId={b.activeTab.id} accent="#9ca3af" texts={texts} onSwitch={b.switchTab} onClose={b.closeTab} onAdd={b.addTab} />
      <BrowserBody b={b} dismissTitle="dismiss" />
    </>
  );
}

/** A node whose record keeps the shown address, as a studio node's does. */
function RecordedBrowser({ prefix, cache, seen }: { prefix: string; cache: Map<string, State>; seen: string[] }) {
  const [url, setUrl] = useState('https://first.test/');
  return <Browser prefix={prefix} cache={cache} record={{ value: url, set: (u) => { seen.push(u); setUrl(u); } }} />;
}

const frames = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
const address = () => document.querySelector('[data-browser-address]') as HTMLInputElement;
const nav = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const tabEl = (id: string) => document.querySelector(`[data-browser-tab="${id}"]`) as HTMLElement;

beforeEach(() => {
  calls.length = 0;
});
afterEach(() => vi.useRealTimers());

describe('a browser follows its pages', () => {
  it('takes the address, title and history of its pages into the field, the tabs and the reload target', async () => {
    render(<Browser prefix="f1" cache={new Map()} />);
    await frames();
    expect(calls).toEqual(['create f1-tab-0 https://first.test/']);
    expect(nav('Back').disabled).toBe(true);
    expect(nav('Forward').disabled).toBe(true);

    // A link: the field, the tab (by the page's title) and the reload target follow.
    await report('f1-tab-0', 'https://first.test/next', { title: ' Next page ', canGoBack: true });
    expect(address().value).toBe('https://first.test/next');
    expect(tabEl('tab-0').textContent).toBe('Next page');
    expect(nav('Back').disabled).toBe(false);
    fireEvent.click(nav('Refresh'));
    expect(calls.at(-1)).toBe('navigate f1-tab-0 https://first.test/next');

    // Back and forward step the native view's history.
    fireEvent.click(nav('Back'));
    expect(calls.at(-1)).toBe('back f1-tab-0');
    await report('f1-tab-0', 'https://first.test/', { canGoForward: true });
    expect(tabEl('tab-0').textContent).toBe('first.test');  // no title: named by its host
    expect([nav('Back').disabled, nav('Forward').disabled]).toEqual([true, false]);
    fireEvent.click(nav('Forward'));
    expect(calls.at(-1)).toBe('forward f1-tab-0');

    // Another browser's reports, and reports without an address, change nothing.
    await report('f10-tab-0', 'https://other.test/');
    await report('f1-tab-0', '', { title: 'blank' });
    expect(address().value).toBe('https://first.test/');
  });

  it("keeps a stopped page's address, so that Refresh brings the page back", async () => {
    render(<Browser prefix="f5" cache={new Map()} />);
    await frames();
    await report('f5-tab-0', 'https://first.test/heavy', { title: 'Heavy' });
    // Its view made anew on an empty page, then the notice, which has no address of its own.
    await report('f5-tab-0', 'about:blank');
    await report('f5-tab-0', 'about:blank', { title: 'Page stopped' });
    expect(tabEl('tab-0').textContent).toBe('Page stopped');
    expect(address().value).toBe('https://first.test/heavy');
    fireEvent.click(nav('Refresh'));
    expect(calls.at(-1)).toBe('navigate f5-tab-0 https://first.test/heavy');
    // A page of that title elsewhere is followed as any other.
    await report('f5-tab-0', 'https://first.test/other', { title: 'Page stopped' });
    expect(address().value).toBe('https://first.test/other');
  });

  it('leaves an address being typed alone, and an inactive tab follows without touching the field', async () => {
    render(<Browser prefix="f2" cache={new Map()} />);
    await frames();
    fireEvent.click(screen.getByRole('button', { name: 'New tab' }));
    await frames();
    // The first tab, now in the background, moves on: only its tab changes.
    await report('f2-tab-0', 'https://first.test/moved', { title: 'Moved' });
    expect(tabEl('tab-0').textContent).toBe('Moved');
    expect(address().value).toBe('https://new.test/');

    const field = address();
    field.focus();
    fireEvent.change(field, { target: { value: 'typed text' } });
    const active = document.querySelector('[role="tab"][aria-selected="true"]')!.getAttribute('data-browser-tab')!;
    await report(`f2-${active}`, 'https://new.test/redirected');
    expect(field.value).toBe('typed text');
    // Escape gives the page's address back.
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(field.value).toBe('https://new.test/redirected');

    // Switching back shows the page the first tab went to.
    fireEvent.click(tabEl('tab-0'));
    expect(address().value).toBe('https://first.test/moved');
  });

  it('takes a storm of reports in a few at once, then one a second, the last one winning', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const view = render(<Browser prefix="f4" cache={new Map()} />);
    await frames();
    const storm = async (from: number, to: number) => {
      for (let i = from; i < to; i++) await report('f4-tab-0', `https://first.test/#${i}`, { title: `T${i}` });
    };
    await storm(0, FOLLOW_BURST);
    expect(address().value).toBe(`https://first.test/#${FOLLOW_BURST - 1}`);
    await storm(FOLLOW_BURST, 50);
    expect(address().value).toBe(`https://first.test/#${FOLLOW_BURST - 1}`);
    await act(async () => vi.advanceTimersByTime(FOLLOW_EVERY_MS));
    expect([address().value, tabEl('tab-0').textContent]).toEqual(['https://first.test/#49', 'T49']);
    // Still going: the next one a second later again, never one before.
    await storm(50, 60);
    await act(async () => vi.advanceTimersByTime(FOLLOW_EVERY_MS - 10));
    expect(address().value).toBe('https://first.test/#49');
    await act(async () => vi.advanceTimersByTime(10));
    expect(address().value).toBe('https://first.test/#59');
    // Calm again: the next report is taken at once; a browser gone leaves nothing due.
    await act(async () => vi.advanceTimersByTime(FOLLOW_BURST * FOLLOW_EVERY_MS));
    await report('f4-tab-0', 'https://first.test/calm');
    expect(address().value).toBe('https://first.test/calm');
    await storm(60, 70);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    // when passes are asked for (ms) → the answers: 0 goes now, else how long to wait
    [[0, 0, 0], [0, 0, 1000]],
    [[0, 0, 400, 1000, 1000, 1999, 2000], [0, 0, 600, 0, 1000, 1, 0]],
    [[0, 0, 5000, 5000, 5000], [0, 0, 0, 0, 1000]],
  ])('a gate of two, then one a second, asked at %j answers %j', (times, answers) => {
    let t = 0;
    const gate = passGate(2, 1000, () => t);
    expect(times.map((at) => ((t = at), gate.take()))).toEqual(answers);
  });

  it("says so when its page's process crashed, and Refresh there loads the page again", async () => {
    render(<Browser prefix="c1" cache={new Map()} />);
    await frames();
    await report('c1-tab-0', 'https://first.test/a', { title: 'A', crashed: true });
    const notice = document.querySelector('[data-browser-crashed]') as HTMLElement;
    expect(notice.textContent).toContain('Page stopped');
    expect(notice.textContent).toContain("The page's process crashed, so it stopped.");
    expect(address().value).toBe('https://first.test/a');
    fireEvent.click(within(notice).getByRole('button', { name: 'Refresh' }));
    expect(calls.at(-1)).toBe('navigate c1-tab-0 https://first.test/a');
    await report('c1-tab-0', 'https://first.test/a', { title: 'A' });
    expect(document.querySelector('[data-browser-crashed]')).toBeNull();
  });

  it('makes a view anew when the back end answers, by its code, that the view is gone; the same words without it are an error like any other', async () => {
    render(<Browser prefix="g1" cache={new Map()} />);
    await frames();
    navigateFailures.set('g1-tab-0', Object.assign(new Error('browser view `g1-tab-0` not found'), { code: 'view-gone' }));
    fireEvent.click(nav('Refresh'));
    await act(async () => {});
    await frames();
    expect(calls.slice(-2)).toEqual(['navigate g1-tab-0 https://first.test/', 'create g1-tab-0 https://first.test/']);
    expect(document.querySelector('[data-browser-error]')).toBeNull();

    navigateFailures.set('g1-tab-0', 'browser view `g1-tab-0` not found');
    fireEvent.click(nav('Refresh'));
    await act(async () => {});
    await frames();
    expect(calls.at(-1)).toBe('navigate g1-tab-0 https://first.test/');
    expect(document.querySelector('[data-browser-error]')?.textContent).toBe('browser view `g1-tab-0` not found');
  });

  it("writes the page's address into a record that keeps it, and takes a report that came while it was away", async () => {
    const cache = new Map<string, State>();
    const seen: string[] = [];
    const view = render(<RecordedBrowser prefix="f3" cache={cache} seen={seen} />);
    await frames();
    await report('f3-tab-0', 'https://first.test/a');
    expect(seen).toEqual(['https://first.test/a']);
    view.unmount();

    // Off the screen the page moves on; shown again, the browser takes it in.
    await report('f3-tab-0', 'https://first.test/b', { title: 'B' });
    render(<Browser prefix="f3" cache={cache} />);
    expect(address().value).toBe('https://first.test/b');
    expect(tabEl('tab-0').textContent).toBe('B');
  });
});

describe('the tab strip', () => {
  it.each([
    // scrollLeft, clientWidth, item left, item width → scrollLeft
    [0, 100, 20, 50, 0],   // in sight
    [0, 100, 80, 50, 30],  // beyond the right edge: its right edge at the box's
    [60, 100, 10, 50, 10], // before the left edge: its left edge at the box's
    [0, 40, 100, 96, 156], // wider than the box: its right edge shown
  ])('scrolled at %d in %d, an item at %d of %d → %d', (scroll, width, left, itemWidth, out) => {
    expect(scrollToReveal(scroll, width, left, itemWidth)).toBe(out);
  });

  it.each([
    // scrollWidth, clientWidth, scrollLeft, wheel → scrolled to (null: left to others)
    [300, 100, 0, { deltaY: 53 }, 53],
    [300, 100, 190, { deltaY: 53 }, 200],
    [300, 100, 20, { deltaY: -53 }, 0],
    [300, 100, 0, { deltaX: 30, deltaY: 4 }, 30],
    [300, 100, 0, { deltaY: 2, deltaMode: 1 }, 80],
    [100, 100, 0, { deltaY: 53 }, null],
    [300, 100, 0, { deltaY: 53, ctrlKey: true }, null],
  ])('%d wide in %d at %d, wheel %j → %s', (scrollWidth, clientWidth, scrollLeft, wheel, out) => {
    const box = document.createElement('div');
    Object.defineProperty(box, 'scrollWidth', { value: scrollWidth });
    Object.defineProperty(box, 'clientWidth', { value: clientWidth });
    box.scrollLeft = scrollLeft;
    const taken = wheelStrip(box, { deltaX: 0, deltaMode: 0, ctrlKey: false, metaKey: false, ...wheel });
    expect(taken).toBe(out !== null);
    expect(box.scrollLeft).toBe(out ?? scrollLeft);
  });

  it('lets the keyboard reach, switch and close every tab', () => {
    const onSwitch = vi.fn();
    const onClose = vi.fn();
    const strip = (active: string) => (
      <BrowserTabStrip tabs={[tab('a'), tab('b'), tab('c')]} activeTabId={active} accent="#9ca3af" texts={texts} onSwitch={onSwitch} onClose={onClose} onAdd={() => {}} />
    );
    const view = render(strip('a'));
    expect(screen.getAllByRole('tab').map((t) => t.tabIndex)).toEqual([0, 0, 0]);
    for (const key of ['Enter', ' ']) fireEvent.keyDown(tabEl('c'), { key });
    fireEvent.keyDown(tabEl('a'), { key: 'Enter' });  // the active tab: nothing
    expect(onSwitch.mock.calls).toEqual([['c'], ['c']]);

    // A focused tab shows its close button, labelled; Enter on it closes without switching.
    expect(document.querySelector('[data-browser-tab-close="b"]')).toBeNull();
    act(() => tabEl('b').focus());
    const close = document.querySelector('[data-browser-tab-close="b"]') as HTMLButtonElement;
    expect([close.title, close.getAttribute('aria-label')]).toEqual(['Close tab', 'Close tab']);
    act(() => close.focus());
    expect(document.querySelector('[data-browser-tab-close="b"]')).not.toBeNull();
    fireEvent.keyDown(close, { key: 'Enter' });
    fireEvent.click(close);
    expect(onClose.mock.calls).toEqual([['b']]);
    expect(onSwitch).toHaveBeenCalledTimes(2);
    // The focus leaves the tab: its close button goes.
    act(() => close.blur());
    expect(document.querySelector('[data-browser-tab-close="b"]')).toBeNull();

    // Closed from the keyboard, the focus goes to the tab that is active after.
    act(() => tabEl('c').focus());
    fireEvent.click(document.querySelector('[data-browser-tab-close="c"]')!);
    view.rerender(<BrowserTabStrip tabs={[tab('a'), tab('b')]} activeTabId="b" accent="#9ca3af" texts={texts} onSwitch={onSwitch} onClose={onClose} onAdd={() => {}} />);
    expect(document.activeElement).toBe(tabEl('b'));
  });

  it.each([
    [2, 'New tab', false],
    [6, 'Tab limit reached', true],
  ])('with %d tabs the add button says %j', (count, title, disabled) => {
    const tabs = Array.from({ length: count }, (_, i) => tab(`t${i}`));
    render(<BrowserTabStrip tabs={tabs} activeTabId="t0" accent="#9ca3af" texts={texts} onSwitch={() => {}} onClose={() => {}} onAdd={() => {}} />);
    const add = document.querySelector('[data-browser-add-tab]') as HTMLButtonElement;
    expect([add.title, add.disabled]).toEqual([title, disabled]);
  });
});
