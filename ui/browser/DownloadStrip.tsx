// The downloads a cell's pages started, above its page: a question first (name, size, the page's
// host; Save or Don't save), then the download's progress with Cancel, then where it went.
import { useBrowserDownloadsStore, answerDownload, byteText, cancelDownload, dismissDownload, downloadsOf, type BrowserDownload } from './downloads';
import { useTranslation } from '../i18n';
import { useShallow } from 'zustand/react/shallow';
import type React from 'react';

const buttonOf = (accent: string) => ({
  background: `${accent}33`,
  color: '#fff',
  border: `1px solid ${accent}66`,
  borderRadius: 4,
  padding: '1px 10px',
  fontSize: '0.75rem',
  flex: 'none',
}) as const;

export function DownloadStrip({ prefix, accent }: { prefix: string; accent: string }) {
  const downloads = useBrowserDownloadsStore(useShallow((s) => downloadsOf(s.downloads, prefix)));
  if (downloads.length === 0) return null;
  return (
    <div data-browser-downloads style={{ borderBottom: `1px solid ${accent}40`, background: `${accent}10` }}>
      {downloads.map((d) => (
        <DownloadRow key={d.id} d={d} button={buttonOf(accent)} />
      ))}
    </div>
  );
}

function DownloadRow({ d, button }: { d: BrowserDownload; button: React.CSSProperties }) {
  const { t } = useTranslation();
  const stop = (e: React.MouseEvent) => e.stopPropagation();
  const act = (fn: () => Promise<void>) => () => void fn().catch((e) => console.error('[browser] download', e));
  const size = d.size !== null ? byteText(d.size) : t('browser.download.sizeUnknown');
  let text: string;
  let actions: React.ReactNode;
  if (d.state === 'asked') {
    text = t('browser.download.ask', { host: d.host || t('browser.download.thisPage'), name: d.name, size });
    actions = (
      <>
        <button type="button" data-download-save style={button} onMouseDown={stop} onClick={act(() => answerDownload(d.id, true))}>
          {t('browser.download.save')}
        </button>
        <button type="button" data-download-decline style={button} onMouseDown={stop} onClick={act(() => answerDownload(d.id, false))}>
          {t('browser.download.dontSave')}
        </button>
      </>
    );
  } else if (d.state === 'running') {
    const received = d.received ?? 0;
    text = d.size
      ? t('browser.download.progress', { name: d.file ?? d.name, pct: Math.min(100, Math.floor((received / d.size) * 100)), received: byteText(received), size })
      : t('browser.download.progressUnknown', { name: d.file ?? d.name, received: byteText(received) });
    actions = (
      <button type="button" data-download-cancel style={button} onMouseDown={stop} onClick={act(() => cancelDownload(d.id))}>
        {t('common.cancel')}
      </button>
    );
  } else {
    text = d.state === 'saved'
      ? t('browser.download.saved', { name: d.file ?? d.name })
      : t('browser.download.failed', { name: d.name, error: d.error ?? '' });
    actions = (
      <button type="button" data-download-dismiss style={button} title={t('common.close')} onMouseDown={stop} onClick={() => dismissDownload(d.id)}>
        ×
      </button>
    );
  }
  return (
    <div
      data-browser-download={d.id}
      data-download-state={d.state}
      role={d.state === 'asked' ? 'alertdialog' : 'status'}
      style={{ display: 'flex', alignItems: 'center', gap: 6, padding: '3px 8px', fontSize: '0.75rem', color: d.state === 'failed' ? '#fca5a5' : '#ddd' }}
    >
      <div style={{ flex: 1, minWidth: 0 }}>
        <div title={d.path ?? text} style={{ whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>
          {text}
        </div>
        {d.state === 'asked' && d.refused && (
          <div data-download-refused style={{ color: '#aaa', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>
            {t('browser.download.refused')}
          </div>
        )}
      </div>
      {actions}
    </div>
  );
}
