import { beforeEach, describe, expect, it } from 'vitest';
import { byteText, downloadsOf, noteDownload, useBrowserDownloadsStore, type BrowserDownloadPayload } from './downloads';

const report = (id: number, state: BrowserDownloadPayload['state'], webviewId = 'b1-tab-0', extra: Partial<BrowserDownloadPayload> = {}) =>
  noteDownload({ id, webviewId, state, name: `f${id}.txt`, host: 'example.com', size: 10, ...extra });

describe('browser downloads', () => {
  beforeEach(() => useBrowserDownloadsStore.setState({ downloads: {} }));

  it('follows a download from its question to its end, by cell, and keeps only the last ends of a view', () => {
    report(1, 'asked');
    report(2, 'asked', 'b2-tab-0');
    report(1, 'asked', 'b1-tab-0', { refused: true });
    report(1, 'running', 'b1-tab-0', { received: 4, file: 'f1 (1).txt' });
    const all = () => useBrowserDownloadsStore.getState().downloads;
    expect(downloadsOf(all(), 'b1')).toMatchObject([{ id: 1, state: 'running', received: 4, file: 'f1 (1).txt', refused: true }]);
    expect(downloadsOf(all(), 'b2').map((d) => d.id)).toEqual([2]);
    // "b1" is not a prefix of "b10"'s views.
    report(9, 'asked', 'b10-tab-0');
    expect(downloadsOf(all(), 'b1').map((d) => d.id)).toEqual([1]);
    // A cancelled one leaves; of the ended ones, a view keeps its three newest (a running one stays).
    report(2, 'cancelled', 'b2-tab-0');
    expect(downloadsOf(all(), 'b2')).toEqual([]);
    for (const id of [3, 4, 5, 6]) report(id, 'saved');
    expect(downloadsOf(all(), 'b1').map((d) => d.id)).toEqual([1, 4, 5, 6]);
    report(1, 'failed', 'b1-tab-0', { error: 'disk full' });
    expect(downloadsOf(all(), 'b1').map((d) => d.id)).toEqual([1, 5, 6]);
  });

  it('writes byte counts as people read them', () => {
    expect([0, 999, 1000, 1400, 12_345_678, 5e12].map(byteText)).toEqual(['0 B', '999 B', '1.0 KB', '1.4 KB', '12 MB', '5.0 TB']);
  });
});
