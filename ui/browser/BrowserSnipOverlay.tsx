// Copies a region of a browser page to the clipboard as an image. The page is a native view
// above the front end, so the overlay first has the screen under the content area captured
// while the view is still there, then shows that still picture in its place (publishing a
// cover, so the host parks its view) and lets the user drag over it. The region is cut from
// the picture at its full resolution and put on the clipboard.
import { memo, useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';
import { isDesktopHost } from '../bridge/core';
import { useTranslation } from '../i18n';
import { captureScreenRegion, copyImageToClipboard, errText } from './bridge';
import { useWebviewCover } from './webviewCover';

export const COPIED_HOLD_MS = 450;
export const CLOSING_HOLD_MS = 170;
export const DIM = 'rgba(0,0,0,0.4)';
/** A released selection narrower or lower than this (CSS px) cancels the snip. */
const MIN_REGION = 3;

export type SnipPhase = 'capturing' | 'ready' | 'copying' | 'copied' | 'closing' | 'error';

interface Region {
  x: number;
  y: number;
  w: number;
  h: number;
}

interface Point {
  x: number;
  y: number;
}

const roundHalfUp = (v: number) => Math.floor(v + 0.5);
const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);
const regionBetween = (a: Point, b: Point): Region => ({
  x: Math.min(a.x, b.x),
  y: Math.min(a.y, b.y),
  w: Math.abs(b.x - a.x),
  h: Math.abs(b.y - a.y),
});

/** The element's own layout size, or its box on screen where it has none (a page without layout). */
function layoutSize(el: HTMLElement): { w: number; h: number } {
  if (el.offsetWidth > 0 && el.offsetHeight > 0) return { w: el.offsetWidth, h: el.offsetHeight };
  const r = el.getBoundingClientRect();
  return { w: r.width, h: r.height };
}

/**
 * A pointer position in the overlay's own pixels, kept inside it. The overlay may be drawn
 * scaled (a browser node on a zoomed canvas), so window pixels are divided by its scale.
 */
export function pointInBox(clientX: number, clientY: number, box: { left: number; top: number; width: number; height: number }, layoutW: number, layoutH: number): Point {
  const sx = layoutW > 0 && box.width > 0 ? box.width / layoutW : 1;
  const sy = layoutH > 0 && box.height > 0 ? box.height / layoutH : 1;
  return { x: clamp((clientX - box.left) / sx, 0, box.width / sx), y: clamp((clientY - box.top) / sy, 0, box.height / sy) };
}

/**
 * The part of a content area that lies inside the window (the screen holds nothing of the rest):
 * as a window rectangle to capture, and as a box in the area's own pixels where the still picture
 * goes. Null when nothing of it is inside.
 */
export function visiblePart(
  rect: { left: number; top: number; width: number; height: number },
  layoutW: number,
  layoutH: number,
  windowW: number,
  windowH: number,
): { capture: Region; box: Region } | null {
  const left = Math.max(rect.left, 0);
  const top = Math.max(rect.top, 0);
  const right = Math.min(rect.left + rect.width, windowW);
  const bottom = Math.min(rect.top + rect.height, windowH);
  if (right - left < 1 || bottom - top < 1) return null;
  const sx = layoutW > 0 && rect.width > 0 ? rect.width / layoutW : 1;
  const sy = layoutH > 0 && rect.height > 0 ? rect.height / layoutH : 1;
  return {
    capture: { x: left, y: top, w: right - left, h: bottom - top },
    box: { x: (left - rect.left) / sx, y: (top - rect.top) / sy, w: (right - left) / sx, h: (bottom - top) / sy },
  };
}

/** The part of the picture under `region` (the overlay's own px) as PNG bytes, or null. */
async function cutRegion(picture: HTMLImageElement | null, region: Region): Promise<Uint8Array | null> {
  if (!picture || !picture.naturalWidth) return null;
  const shown = layoutSize(picture);
  if (!shown.w || !shown.h) return null;
  // The picture may hold only the part of the area that was on screen: the region is cut to it.
  const x0 = Math.max(region.x, picture.offsetLeft);
  const y0 = Math.max(region.y, picture.offsetTop);
  const x1 = Math.min(region.x + region.w, picture.offsetLeft + shown.w);
  const y1 = Math.min(region.y + region.h, picture.offsetTop + shown.h);
  if (x1 - x0 <= 0 || y1 - y0 <= 0) return null;
  const scaleX = picture.naturalWidth / shown.w;
  const scaleY = picture.naturalHeight / shown.h;
  const sx = roundHalfUp((x0 - picture.offsetLeft) * scaleX);
  const sy = roundHalfUp((y0 - picture.offsetTop) * scaleY);
  const sw = Math.max(1, roundHalfUp((x1 - x0) * scaleX));
  const sh = Math.max(1, roundHalfUp((y1 - y0) * scaleY));
  const canvas = document.createElement('canvas');
  canvas.width = sw;
  canvas.height = sh;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.drawImage(picture, sx, sy, sw, sh, 0, 0, sw, sh);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) return null;
  return new Uint8Array(await blob.arrayBuffer());
}

export const BrowserSnipOverlay = memo(function BrowserSnipOverlay({
  contentRef,
  onClose,
}: {
  contentRef: RefObject<HTMLElement | null>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const overlay = useRef<HTMLDivElement>(null);
  const picture = useRef<HTMLImageElement>(null);
  const [phase, setPhaseState] = useState<SnipPhase>('capturing');
  const [entered, setEntered] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [frozen, setFrozen] = useState<string | null>(null);
  // Where the picture lies in the overlay (its own px); the whole overlay unless part of the
  // area was off screen.
  const [pictureBox, setPictureBox] = useState<Region | null>(null);
  const [sel, setSel] = useState<Region | null>(null);
  const dragStart = useRef<Point | null>(null);
  // Window pixels per overlay pixel, for the size badge: it tells the size as seen.
  const shownScale = useRef(1);
  const phaseRef = useRef<SnipPhase>('capturing');
  const frozenRef = useRef<string | null>(null);
  const shown = useRef(true);
  const closed = useRef(false);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const dragHandlers = useRef<{ move: (e: MouseEvent) => void; up: (e: MouseEvent) => void } | null>(null);

  const setPhase = useCallback((next: SnipPhase) => {
    phaseRef.current = next;
    setPhaseState(next);
  }, []);

  const close = useCallback(() => {
    if (closed.current) return;
    closed.current = true;
    onCloseRef.current();
  }, []);

  const finish = useCallback(() => {
    if (phaseRef.current === 'closing') return;
    if (frozenRef.current) setPhase('closing');
    else close();
  }, [close, setPhase]);

  const coverActive = phase === 'ready' || phase === 'copying' || phase === 'copied' || phase === 'error';
  useWebviewCover(overlay, coverActive);

  // Capture once, while the live view still lies over the content area.
  useEffect(() => {
    shown.current = true;
    let abandoned = false;
    let url: string | null = null;
    const el = contentRef.current;
    const rect = el?.getBoundingClientRect();
    const own = el ? layoutSize(el) : { w: 0, h: 0 };
    const part = rect && rect.width >= 1 && rect.height >= 1 ? visiblePart(rect, own.w, own.h, window.innerWidth, window.innerHeight) : null;
    if (!rect || !part || !isDesktopHost()) {
      close();
      return;
    }
    const whole = part.capture.w === rect.width && part.capture.h === rect.height;
    void (async () => {
      try {
        const { x, y, w, h } = whole ? { x: rect.left, y: rect.top, w: rect.width, h: rect.height } : part.capture;
        const bytes = await captureScreenRegion(x, y, w, h);
        if (abandoned) return;
        url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'image/png' }));
        const still = new Image();
        still.src = url;
        try {
          await still.decode();
        } catch {
          // shown as well as the page can
        }
        if (abandoned) return;
        frozenRef.current = url;
        setPictureBox(whole ? null : part.box);
        setFrozen(url);
        setPhase('ready');
      } catch (e) {
        console.error('[snip] capture failed', e);
        if (abandoned) return;
        setMessage(errText(e));
        setPhase('error');
      }
    })();
    return () => {
      abandoned = true;
      shown.current = false;
      if (url) URL.revokeObjectURL(url);
    };
    // Once per overlay.
  }, []);

  // Fade in on the first frame after the cover is up.
  useEffect(() => {
    if (!coverActive || entered) return;
    const frame = requestAnimationFrame(() => setEntered(true));
    return () => cancelAnimationFrame(frame);
  }, [coverActive, entered]);

  useEffect(() => {
    if (phase === 'copied') {
      // The hold counts from the first frame that shows the message: a window kept busy just
      // after the copy (the clipboard handing the image over) would otherwise use it up before
      // the message was ever on the screen. A frame's callback runs once the one before it is shown.
      let timer: ReturnType<typeof setTimeout> | undefined;
      let frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(() => {
          timer = setTimeout(() => setPhase('closing'), COPIED_HOLD_MS);
        });
      });
      return () => {
        cancelAnimationFrame(frame);
        clearTimeout(timer);
      };
    }
    if (phase === 'closing') {
      const timer = setTimeout(close, CLOSING_HOLD_MS);
      return () => clearTimeout(timer);
    }
    return undefined;
  }, [phase, close, setPhase]);

  // Escape, before anything else on the page sees it.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      finish();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [finish]);

  useEffect(
    () => () => {
      const h = dragHandlers.current;
      if (h) {
        window.removeEventListener('mousemove', h.move);
        window.removeEventListener('mouseup', h.up);
      }
    },
    [],
  );

  const pointIn = (e: { clientX: number; clientY: number }): Point => {
    const el = overlay.current;
    if (!el) return { x: 0, y: 0 };
    const r = el.getBoundingClientRect();
    const own = layoutSize(el);
    shownScale.current = own.w > 0 && r.width > 0 ? r.width / own.w : 1;
    return pointInBox(e.clientX, e.clientY, r, own.w, own.h);
  };

  const copy = async (region: Region) => {
    const png = await cutRegion(picture.current, region);
    if (!png) {
      if (shown.current) finish();
      return;
    }
    try {
      await copyImageToClipboard(png);
      if (shown.current && phaseRef.current === 'copying') setPhase('copied');
    } catch (e) {
      console.error('[snip] clipboard copy failed', e);
      if (shown.current && phaseRef.current === 'copying') {
        setMessage(errText(e));
        setPhase('error');
      }
    }
  };

  const onMouseDown = (e: ReactMouseEvent) => {
    if (phaseRef.current === 'error') {
      e.preventDefault();
      e.stopPropagation();
      finish();
      return;
    }
    if (phaseRef.current !== 'ready' || e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const start = pointIn(e);
    dragStart.current = start;
    setSel({ x: start.x, y: start.y, w: 0, h: 0 });
    const move = (ev: MouseEvent) => {
      if (dragStart.current) setSel(regionBetween(dragStart.current, pointIn(ev)));
    };
    const up = (ev: MouseEvent) => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      dragHandlers.current = null;
      const from = dragStart.current;
      dragStart.current = null;
      if (!from) {
        finish();
        return;
      }
      const region = regionBetween(from, pointIn(ev));
      if (region.w < MIN_REGION || region.h < MIN_REGION) {
        finish();
        return;
      }
      setSel(region);
      setPhase('copying');
      void copy(region);
    };
    dragHandlers.current = { move, up };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  const hasSelection = !!sel && (sel.w >= MIN_REGION || sel.h >= MIN_REGION);
  const showHint = phase === 'ready' && !hasSelection;
  const fullDim = showHint || phase === 'error';
  const dimOutside = (phase === 'ready' || phase === 'copying') && hasSelection;
  const showBox = hasSelection && (phase === 'ready' || phase === 'copying' || phase === 'copied');
  const badgeBelow = !!sel && sel.y <= 22;
  const fade = { opacity: entered ? 1 : 0, transition: 'opacity 130ms ease' };

  let text: string | null = null;
  if (showHint) text = t('browser.snip.hint');
  else if (phase === 'copied') text = `✓ ${t('browser.snip.copied')}`;
  else if (phase === 'error') text = message ? `${t('browser.snip.failed')}: ${message}` : t('browser.snip.failed');

  return (
    <div
      ref={overlay}
      data-snip-overlay
      data-phase={phase}
      onMouseDown={onMouseDown}
      style={{
        position: 'absolute',
        inset: 0,
        zIndex: 50,
        cursor: phase === 'ready' ? 'crosshair' : 'default',
        userSelect: 'none',
        overflow: 'hidden',
      }}
    >
      {frozen && (
        <img
          ref={picture}
          src={frozen}
          alt=""
          draggable={false}
          style={
            pictureBox
              ? { position: 'absolute', left: pictureBox.x, top: pictureBox.y, width: pictureBox.w, height: pictureBox.h, display: 'block', pointerEvents: 'none' }
              : { position: 'absolute', inset: 0, width: '100%', height: '100%', display: 'block', pointerEvents: 'none' }
          }
        />
      )}
      {fullDim && <div data-snip-dim style={{ position: 'absolute', inset: 0, background: DIM, pointerEvents: 'none', ...fade }} />}
      {showBox && sel && (
        <div
          data-snip-selection
          style={{
            position: 'absolute',
            left: sel.x,
            top: sel.y,
            width: sel.w,
            height: sel.h,
            border: '1.5px solid #fff',
            outline: '1px solid rgba(0,0,0,0.45)',
            boxShadow: `0 0 0 9999px ${dimOutside ? DIM : 'rgba(0,0,0,0)'}`,
            transition: 'box-shadow 160ms ease',
            pointerEvents: 'none',
          }}
        >
          {(phase === 'ready' || phase === 'copying') && (
            <div
              data-snip-size
              style={{
                position: 'absolute',
                left: 0,
                ...(badgeBelow ? { top: 'calc(100% + 4px)' } : { top: -20 }),
                fontSize: '0.7rem',
                fontWeight: 700,
                color: '#fff',
                background: 'rgba(0,0,0,0.6)',
                padding: '1px 5px',
                borderRadius: 3,
                fontVariantNumeric: 'tabular-nums',
                whiteSpace: 'nowrap',
              }}
            >
              {Math.round(sel.w * shownScale.current)} × {Math.round(sel.h * shownScale.current)}
            </div>
          )}
        </div>
      )}
      {text !== null && (
        <div
          data-snip-message
          style={{
            position: 'absolute',
            top: 8,
            left: '50%',
            transform: 'translateX(-50%)',
            fontSize: '0.72rem',
            fontWeight: 600,
            letterSpacing: '0.02em',
            color: '#fff',
            background: 'rgba(0,0,0,0.72)',
            padding: '3px 9px',
            borderRadius: 4,
            pointerEvents: 'none',
            maxWidth: '92%',
            textAlign: 'center',
            whiteSpace: 'pre-wrap',
            overflowWrap: 'anywhere',
            ...fade,
          }}
        >
          {text}
        </div>
      )}
    </div>
  );
});
