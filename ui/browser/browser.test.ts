import { afterEach, describe, expect, it, vi } from 'vitest';
import { fileToAssetUrl, getFaviconUrl, getTabTitle, resolveBrowserUrl } from './address';
import { boundsToSend, cssToPhysical } from './bridge';
import { dropPrefix, getAlive, markAlive, markDead } from './liveness';
import { rectsOverlap, useWebviewCoversStore } from './webviewCover';

describe('address resolution', () => {
  it.each([
    ['example.com/a', 'https://example.com/a'],
    ['  sub.example.co.uk:8080/x?y  ', 'https://sub.example.co.uk:8080/x?y'],
    ['localhost:3000/x', 'http://localhost:3000/x'],
    ['[::1]:80', 'http://[::1]:80'],
    ['10.0.0.5:8080', 'https://10.0.0.5:8080'],
    ['HTTP://Example.com', 'HTTP://Example.com'],
    ['/home/me/p.html', 'file:///home/me/p.html'],
    ['file:///home/me/a b#1.html', 'file:///home/me/a%20b%231.html'],
    ['C:\\Users\\me\\page.html', 'file:///C%3A/Users/me/page.html'],
    ['//x', 'https://www.google.com/search?q=%2F%2Fx'],
    ['hello world', 'https://www.google.com/search?q=hello%20world'],
    ['-bad-.com', 'https://www.google.com/search?q=-bad-.com'],
    ['', 'about:blank'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    ['about:config', 'about:config'],
  ])('%j → %s', (input, out) => {
    expect(resolveBrowserUrl(input)).toBe(out);
  });

  it('encodes local paths segment by segment', () => {
    expect(fileToAssetUrl('/tmp/dir with space/#x.pdf')).toBe('file:///tmp/dir%20with%20space/%23x.pdf');
  });

  it("never hands a browser view the app pages' own file address", () => {
    const w = window as unknown as { __QUORVALE_INTERNALS__?: unknown };
    w.__QUORVALE_INTERNALS__ = { convertFileSrc: (p: string) => `http://127.0.0.1:9/secret-token/${encodeURIComponent(p)}` };
    try {
      expect(resolveBrowserUrl('/home/me/p.html')).toBe('file:///home/me/p.html');
    } finally {
      delete w.__QUORVALE_INTERNALS__;
    }
  });
});

describe('tab titles and icons', () => {
  it.each([
    ['https://www.example.com/a', 'example.com'],
    ['http://127.0.0.1:5173/', '127.0.0.1'],
    ['data:text/html,<b>hello world</b>', 'data:text/html,<b>he'],
    ['not a url at all, really', 'not a url at all, re'],
    ['about:blank', 'new tab'],
    ['', 'new tab'],
  ])('%j is titled %j', (url, title) => {
    expect(getTabTitle(url, 'new tab')).toBe(title);
  });

  it('asks the favicon service only about public hosts', () => {
    expect(getFaviconUrl('https://www.example.com/x')).toBe('https://www.google.com/s2/favicons?domain=www.example.com&sz=32');
    for (const url of ['http://127.0.0.1:3000/', 'http://10.1.2.3/', 'http://192.168.0.4/', 'http://172.20.0.1/', 'http://localhost/',
      'http://[::1]:8080/', 'http://intranet/', 'about:blank', '', 'data:text/plain,x', '%%'])
      expect(getFaviconUrl(url), url).toBeNull();
  });
});

describe('physical pixels', () => {
  afterEach(() => {
    Object.defineProperty(window, 'devicePixelRatio', { value: 1, configurable: true });
  });

  it('multiplies by the ratio read at every call and rounds halves upwards', () => {
    Object.defineProperty(window, 'devicePixelRatio', { value: 1.5, configurable: true });
    expect(cssToPhysical(-9999)).toBe(-14998);
    expect(cssToPhysical(100.4)).toBe(151);
    Object.defineProperty(window, 'devicePixelRatio', { value: 0, configurable: true });
    expect(cssToPhysical(100.5)).toBe(101);
    expect(cssToPhysical(-2.5)).toBe(-2);
  });
});

describe('parking', () => {
  it('keeps the size the view was last given, wholly off screen', () => {
    // Never placed: nothing to keep.
    expect(boundsToSend('p-tab-0', -9999, -9999, 1, 1)).toEqual([-9999, -9999, 1, 1]);
    expect(boundsToSend('p-tab-0', 10, 20, 800, 600)).toEqual([10, 20, 800, 600]);
    expect(boundsToSend('p-tab-0', -9999, -9999, 1, 1)).toEqual([-9999, -9999, 800, 600]);
    // Larger than the parking spot's distance from the window: further out.
    expect(boundsToSend('p-tab-1', 0, 0, 12000, 500)).toEqual([0, 0, 12000, 500]);
    expect(boundsToSend('p-tab-1', -9999, -9999, 1, 1)).toEqual([-12001, -9999, 12000, 500]);
    // Parking asks nothing of the view's size: the next placement still sets its own.
    expect(boundsToSend('p-tab-0', 5, 5, 300, 200)).toEqual([5, 5, 300, 200]);
  });
});

describe('covers', () => {
  it('overlap only when they share an area', () => {
    const a = { x: 0, y: 0, w: 100, h: 100 };
    expect(rectsOverlap(a, { x: 100, y: 0, w: 10, h: 10 })).toBe(false);
    expect(rectsOverlap(a, { x: 0, y: 100, w: 10, h: 10 })).toBe(false);
    expect(rectsOverlap(a, { x: 10, y: 10, w: 5, h: 5 })).toBe(true);
    expect(rectsOverlap({ x: 99, y: 99, w: 5, h: 5 }, a)).toBe(true);
  });

  it('notify only on real changes', () => {
    const seen = vi.fn();
    const unsubscribe = useWebviewCoversStore.subscribe(seen);
    const { setCover, removeCover } = useWebviewCoversStore.getState();
    setCover('c', { x: 1, y: 2, w: 3, h: 4 });
    setCover('c', { x: 1, y: 2, w: 3, h: 4 });
    removeCover('absent');
    expect(seen).toHaveBeenCalledTimes(1);
    removeCover('c');
    expect(seen).toHaveBeenCalledTimes(2);
    unsubscribe();
  });
});

describe('liveness', () => {
  it('keeps labels per prefix and hands out copies', () => {
    markAlive('p', 'p-tab-0');
    const copy = getAlive('p');
    copy.add('p-tab-9');
    expect([...getAlive('p')]).toEqual(['p-tab-0']);
    markDead('p', 'p-tab-0');
    expect(dropPrefix('p')).toEqual([]);
    markAlive('q', 'q-tab-0');
    markAlive('q', 'q-tab-1');
    expect(dropPrefix('q').sort()).toEqual(['q-tab-0', 'q-tab-1']);
    expect(getAlive('q').size).toBe(0);
  });
});
