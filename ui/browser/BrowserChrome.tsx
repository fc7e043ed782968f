// The parts a grid browser cell and a canvas browser node show alike: the navigation row with the
// address field, the error line, and the content area the native view is laid over (an inline
// frame outside the desktop host).
import { useState, type CSSProperties, type ReactNode } from 'react';
import { useTranslation } from '../i18n';
import { ChevronLeftIcon, ChevronRightIcon, RefreshIcon } from '../app/icons';
import { resolveBrowserUrl } from './address';
import { BrowserToolbarExtras } from './toolbarExtras';
import { DownloadStrip } from './DownloadStrip';
import type { BrowserTabsHandle } from './useBrowserTabs';

export const BROWSER_ACCENT = '#9ca3af';

export const embeddedNavBtnStyle: CSSProperties = {
  width: 18,
  height: 18,
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  background: 'transparent',
  border: 'none',
  borderRadius: 3,
  color: BROWSER_ACCENT,
  cursor: 'default',
  padding: 0,
  flexShrink: 0,
  transition: 'background 0.1s, color 0.1s',
};

export function NavButton({ title, onClick, disabled = false, children }: { title: string; onClick: () => void; disabled?: boolean; children: ReactNode }) {
  const [hover, setHover] = useState(false);
  const lit = hover && !disabled;
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      disabled={disabled}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        ...embeddedNavBtnStyle,
        background: lit ? `${BROWSER_ACCENT}33` : 'transparent',
        color: lit ? '#fff' : BROWSER_ACCENT,
        opacity: disabled ? 0.4 : 1,
      }}
    >
      {children}
    </button>
  );
}

/** Snip and volume, back, forward, reload and the address field. */
export function BrowserNavRow({ b, prefix, titles, strokes }: {
  b: BrowserTabsHandle;
  prefix: string;
  titles: { back: string; forward: string };
  /** Stroke widths of the back and forward icons and of the reload icon (the icons' own by default). */
  strokes?: { step: number; reload: number };
}) {
  const { t } = useTranslation();
  const accent = BROWSER_ACCENT;
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 2, height: 22, flex: 1, minWidth: 0, background: `${accent}18`, borderRadius: 4, padding: '0 4px' }}>
      <BrowserToolbarExtras prefix={prefix} ready={b.ready} contentRef={b.content} />
      <NavButton title={titles.back} onClick={() => b.step('back')} disabled={!b.canGoBack}>
        <ChevronLeftIcon size={13} strokeWidth={strokes?.step} />
      </NavButton>
      <NavButton title={titles.forward} onClick={() => b.step('forward')} disabled={!b.canGoForward}>
        <ChevronRightIcon size={13} strokeWidth={strokes?.step} />
      </NavButton>
      <NavButton title={t('common.refresh')} onClick={b.reload}>
        <RefreshIcon size={13} strokeWidth={strokes?.reload} />
      </NavButton>
      <div style={{ width: 1, height: 12, margin: '0 6px', background: `${accent}40`, flexShrink: 0 }} />
      <input
        ref={b.addressField}
        data-browser-address
        value={b.address}
        spellCheck={false}
        onMouseDown={(e) => e.stopPropagation()}
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => b.setAddress(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            if (!b.address.trim()) return;
            b.navigate(resolveBrowserUrl(b.address));
          } else if (e.key === 'Escape') {
            b.setAddress(b.currentUrl);
            e.currentTarget.blur();
          }
        }}
        className="qv-browser-address"
        style={{ flex: 1, minWidth: 0, background: 'transparent', border: 'none', outline: 'none', fontSize: '0.917rem', fontWeight: 700, color: accent }}
      />
    </div>
  );
}

/** The error line (a click dismisses it) and the area the active view is laid over. */
export function BrowserBody({ b, dismissTitle }: { b: BrowserTabsHandle; dismissTitle: string }) {
  const { t } = useTranslation();
  return (
    <>
      {b.error && (
        <div
          data-browser-error
          title={dismissTitle}
          onClick={() => b.setError(null)}
          style={{ fontSize: '0.75rem', color: '#fca5a5', background: '#7f1d1d33', borderBottom: '1px solid #7f1d1d80', padding: '2px 8px', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}
        >
          {b.error}
        </div>
      )}
      <DownloadStrip prefix={b.prefix} accent={BROWSER_ACCENT} />
      <div ref={b.content} data-browser-content style={{ flex: 1, position: 'relative', background: '#111', minHeight: 0 }}>
        {b.inHost ? (
          b.crashed ? (
            <div data-browser-crashed role="status" style={{ position: 'absolute', inset: 0, padding: 24, color: '#ddd', fontSize: '0.85rem', overflow: 'auto' }}>
              <div style={{ fontSize: '1rem', fontWeight: 700, marginBottom: 8 }}>{t('browser.pageStopped')}</div>
              <p style={{ margin: '0 0 12px' }}>{t('browser.pageCrashed')}</p>
              <button
                type="button"
                onMouseDown={(e) => e.stopPropagation()}
                onClick={b.reload}
                style={{ background: `${BROWSER_ACCENT}33`, color: '#fff', border: `1px solid ${BROWSER_ACCENT}66`, borderRadius: 4, padding: '3px 12px', fontSize: '0.8rem' }}
              >
                {t('common.refresh')}
              </button>
            </div>
          ) : (
            !b.ready && (
              <div style={{ position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', color: `${BROWSER_ACCENT}80`, fontSize: '0.8rem' }}>
                {t('common.loading')}
              </div>
            )
          )
        ) : (
          <iframe
            key={b.frameKey}
            ref={b.frame}
            src={b.currentUrl}
            title="browser"
            sandbox="allow-same-origin allow-scripts allow-forms allow-popups allow-pointer-lock allow-downloads"
            style={{ width: '100%', height: '100%', border: 'none', background: '#fff' }}
          />
        )}
      </div>
    </>
  );
}
