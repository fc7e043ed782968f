import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/core', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../bridge/core')>()),
  isDesktopHost: () => true,
}));

type Report = (payload: { level: number; webviewId: string }) => void;
const sent: Array<{ prefix: string; level: number; settle: () => void }> = [];
const subscribers: Report[] = [];
vi.mock('./bridge', () => ({
  setBrowserVolume: (prefix: string, level: number) =>
    new Promise<void>((resolve) => sent.push({ prefix, level, settle: resolve })),
  onBrowserVolume: async (cb: Report) => {
    subscribers.push(cb);
    return () => subscribers.splice(subscribers.indexOf(cb), 1);
  },
}));

const { BrowserVolumeControl, volumeCache } = await import('./BrowserVolumeControl');

const slider = () => screen.getByRole('slider') as HTMLInputElement;
const button = () => screen.getByRole('button');
const report = (level: number, webviewId: string) => act(() => subscribers.forEach((s) => s({ level, webviewId })));

beforeEach(() => {
  sent.length = 0;
  volumeCache.clear();
});
afterEach(() => vi.useRealTimers());

describe('BrowserVolumeControl', () => {
  it('keeps one command in flight and sends only the latest pending level', async () => {
    render(<BrowserVolumeControl cellPrefix="browser-7" webviewReady />);
    fireEvent.change(slider(), { target: { value: '10' } });
    fireEvent.change(slider(), { target: { value: '20' } });
    fireEvent.change(slider(), { target: { value: '30' } });
    expect(sent.map((s) => s.level)).toEqual([0.1]);
    await act(async () => sent[0].settle());
    expect(sent.map((s) => s.level)).toEqual([0.1, 0.3]);
    expect(screen.getByText('30%')).toBeTruthy();
  });

  it('unmutes to the level before muting, and to 1 when the page muted it', async () => {
    render(<BrowserVolumeControl cellPrefix="browser-7" webviewReady />);
    fireEvent.change(slider(), { target: { value: '45' } });
    await act(async () => sent[0].settle());
    fireEvent.click(button());
    await act(async () => sent[1].settle());
    expect(slider().value).toBe('0');
    fireEvent.click(button());
    expect(slider().value).toBe('45');
    expect(sent.map((s) => s.level)).toEqual([0.45, 0, 0.45]);

    const other = render(<BrowserVolumeControl cellPrefix="browser-8" webviewReady />);
    await act(async () => {});
    report(0, 'browser-8-tab-0');
    const controls = other.container.querySelector('[data-volume-button]') as HTMLButtonElement;
    fireEvent.click(controls);
    expect((other.container.querySelector('[data-volume-slider]') as HTMLInputElement).value).toBe('100');
  });

  it("follows only its own cell's reports, and sends nothing before the view is ready", async () => {
    render(<BrowserVolumeControl cellPrefix="browser-7" webviewReady={false} />);
    await act(async () => {});
    report(0.25, 'browser-70-tab-0');
    expect(slider().value).toBe('100');
    report(0.25, 'browser-7-tab-3');
    expect(slider().value).toBe('25');
    fireEvent.change(slider(), { target: { value: '60' } });
    expect(sent).toEqual([]);
    expect(volumeCache.get('browser-7')).toBe(0.6);
  });
});
