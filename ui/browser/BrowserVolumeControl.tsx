// The volume of a browser cell's media: a speaker button that mutes and unmutes, and a slider
// that slides out under the pointer. It follows what the cell's pages report.
import { memo, useCallback, useEffect, useRef, useState } from 'react';
import { isDesktopHost } from '../bridge/core';
import { useTranslation } from '../i18n';
import { VolumeIcon, VolumeMuteIcon } from '../app/icons';
import { onBrowserVolume, setBrowserVolume } from './bridge';

const ACCENT = '#9ca3af';
const inHost = isDesktopHost();

/** The level each cell's control last showed, for the life of the page. */
export const volumeCache = new Map<string, number>();

const SLIDER_CSS = `
.qv-vol-slider { -webkit-appearance: none; appearance: none; cursor: default; background: none; outline: none;
  flex: 1; min-width: 0; height: 14px; margin: 0; padding: 0; }
.qv-vol-slider::-webkit-slider-runnable-track { height: 3px; border: none; border-radius: 2px;
  background: linear-gradient(to right, var(--qv-vol-fill) 0, var(--qv-vol-fill) var(--qv-vol-pct, 100%),
    var(--qv-vol-track) var(--qv-vol-pct, 100%), var(--qv-vol-track) 100%); }
.qv-vol-slider::-moz-range-track { height: 3px; border: none; border-radius: 2px; background: var(--qv-vol-track); }
.qv-vol-slider::-moz-range-progress { height: 3px; border-radius: 2px; background: var(--qv-vol-fill); }
.qv-vol-slider::-webkit-slider-thumb { -webkit-appearance: none; appearance: none; width: 9px; height: 9px;
  margin-top: -3px; border-radius: 50%; background: var(--qv-vol-fill); border: 1.5px solid var(--bg-base);
  box-shadow: 0 0 0 1px var(--qv-vol-fill); transition: transform 0.1s, box-shadow 0.1s; }
.qv-vol-slider::-moz-range-thumb { width: 9px; height: 9px; border-radius: 50%; background: var(--qv-vol-fill);
  border: 1.5px solid var(--bg-base); box-shadow: 0 0 0 1px var(--qv-vol-fill); transition: transform 0.1s, box-shadow 0.1s; }
.qv-vol-slider:hover::-webkit-slider-thumb, .qv-vol-slider:focus::-webkit-slider-thumb {
  transform: scale(1.25); box-shadow: 0 0 0 1px var(--qv-vol-fill), 0 0 0 4px #ffffff0d; }
.qv-vol-slider:hover::-moz-range-thumb, .qv-vol-slider:focus::-moz-range-thumb {
  transform: scale(1.25); box-shadow: 0 0 0 1px var(--qv-vol-fill), 0 0 0 4px #ffffff0d; }
.qv-vol-slider:active::-webkit-slider-thumb { transform: scale(1.4); }
.qv-vol-slider:active::-moz-range-thumb { transform: scale(1.4); }
`;

function ensureStyles(): void {
  if (typeof document === 'undefined' || document.getElementById('qv-vol-slider-style')) return;
  const style = document.createElement('style');
  style.id = 'qv-vol-slider-style';
  style.textContent = SLIDER_CSS;
  document.head.appendChild(style);
}

export const BrowserVolumeControl = memo(function BrowserVolumeControl({ cellPrefix, webviewReady }: {
  cellPrefix: string;
  webviewReady: boolean;
}) {
  const { t } = useTranslation();
  const [level, setLevel] = useState(() => volumeCache.get(cellPrefix) ?? 1);
  const [open, setOpen] = useState(false);
  const [hover, setHover] = useState(false);
  const dragging = useRef(false);
  const over = useRef(false);
  const beforeMute = useRef(1);
  const inFlight = useRef(false);
  const pending = useRef<number | null>(null);
  const ready = useRef(webviewReady);
  ready.current = webviewReady;
  const prefixRef = useRef(cellPrefix);

  useEffect(ensureStyles, []);

  // A new prefix shows that cell's level.
  useEffect(() => {
    if (prefixRef.current !== cellPrefix) {
      prefixRef.current = cellPrefix;
      setLevel(volumeCache.get(cellPrefix) ?? 1);
    }
  }, [cellPrefix]);

  useEffect(() => {
    volumeCache.set(cellPrefix, level);
  }, [cellPrefix, level]);

  const send = useCallback(
    (value: number) => {
      if (!inHost || !ready.current) return;
      if (inFlight.current) {
        pending.current = value;
        return;
      }
      inFlight.current = true;
      const settle = () => {
        inFlight.current = false;
        const next = pending.current;
        pending.current = null;
        if (next !== null) send(next);
      };
      setBrowserVolume(cellPrefix, value).then(settle, settle);
    },
    [cellPrefix],
  );

  const apply = useCallback(
    (value: number) => {
      setLevel(value);
      send(value);
    },
    [send],
  );

  // The pages' reports move the control (never while dragging), and are not sent back.
  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    void onBrowserVolume((payload) => {
      if (!payload.webviewId.startsWith(`${cellPrefix}-`) || dragging.current) return;
      setLevel(payload.level);
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [cellPrefix]);

  useEffect(() => {
    const up = () => {
      if (!dragging.current) return;
      dragging.current = false;
      if (!over.current) setOpen(false);
    };
    window.addEventListener('mouseup', up);
    return () => window.removeEventListener('mouseup', up);
  }, []);

  const toggleMute = () => {
    if (level > 0) {
      beforeMute.current = level;
      apply(0);
    } else {
      apply(beforeMute.current > 0 ? beforeMute.current : 1);
    }
  };

  const pct = Math.round(level * 100);
  const muted = level === 0;
  const title = muted ? t('browser.volume.unmute') : t('browser.volume.clickToMute', { pct: String(pct) });
  return (
    <div
      data-volume-control={cellPrefix}
      onMouseEnter={() => {
        over.current = true;
        setOpen(true);
      }}
      onMouseLeave={() => {
        over.current = false;
        if (!dragging.current) setOpen(false);
      }}
      style={{ display: 'flex', alignItems: 'center', flexShrink: 0 }}
    >
      <button
        type="button"
        data-volume-button
        title={title}
        aria-label={title}
        onMouseDown={(e) => {
          e.stopPropagation();
          e.preventDefault();
        }}
        onClick={(e) => {
          e.stopPropagation();
          toggleMute();
        }}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        style={{
          width: 18,
          height: 18,
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          background: hover ? `${ACCENT}33` : 'transparent',
          border: 'none',
          borderRadius: 3,
          color: hover ? '#fff' : ACCENT,
          cursor: 'default',
          padding: 0,
          outline: 'none',
          lineHeight: 1,
          transition: 'background 0.1s, color 0.1s',
          flexShrink: 0,
        }}
      >
        {muted ? <VolumeMuteIcon size={13} /> : <VolumeIcon size={13} />}
      </button>
      <div
        onMouseDown={(e) => e.stopPropagation()}
        style={{
          width: open ? 140 : 0,
          paddingLeft: open ? 6 : 0,
          overflow: 'hidden',
          transition: 'width 180ms ease-out, padding 180ms ease-out',
          display: 'flex',
          alignItems: 'center',
          gap: 6,
          flexShrink: 0,
          boxSizing: 'border-box',
        }}
      >
        <input
          type="range"
          data-volume-slider
          min={0}
          max={100}
          step={1}
          value={pct}
          tabIndex={open ? 0 : -1}
          className="qv-vol-slider"
          onMouseDown={() => {
            dragging.current = true;
          }}
          onChange={(e) => apply(Number(e.target.value) / 100)}
          style={{ ['--qv-vol-fill' as string]: ACCENT, ['--qv-vol-track' as string]: `${ACCENT}33`, ['--qv-vol-pct' as string]: `${pct}%` }}
        />
        <span
          data-volume-readout
          style={{ minWidth: 28, textAlign: 'right', fontSize: '0.72rem', fontVariantNumeric: 'tabular-nums', fontWeight: 600, color: ACCENT, letterSpacing: '0.02em' }}
        >
          {pct}%
        </span>
      </div>
    </div>
  );
});
