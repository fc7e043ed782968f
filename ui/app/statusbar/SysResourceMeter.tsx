// A small bar with a number for one system figure (CPU or RAM) in the status bar.
import { memo, useLayoutEffect, useRef } from 'react';
import { SLIDE_MS, slideSteps } from './meterSlide';

/** Red from 85 %, amber from 60 %, green below. */
export function meterColor(percent: number): string {
  if (percent >= 85) return '#ef4444';
  if (percent >= 60) return '#f59e0b';
  return '#16a34a';
}

/** Width of a meter's track. */
export const TRACK_PX = 50;

export const SysResourceMeter = memo(function SysResourceMeter({ label, percent }: { label: string; percent: number }) {
  const fill = Math.min(100, Math.max(0, percent));
  // The fill slides to a new figure, a whole pixel at a time (see meterSlide). A change of less
  // than a pixel shows nothing to slide and is applied at once, as is any change while the
  // window is hidden.
  const fillRef = useRef<HTMLSpanElement>(null);
  const shownPx = useRef<number | null>(null);
  useLayoutEffect(() => {
    const node = fillRef.current;
    if (!node) return;
    const target = (fill / 100) * TRACK_PX;
    const from = shownPx.current;
    const settle = () => {
      node.style.width = `${fill}%`;
      shownPx.current = target;
    };
    if (from === null || Math.abs(target - from) < 1 || document.hidden) return settle();
    const timers = slideSteps(from, target).map(({ at, px }) =>
      setTimeout(() => {
        node.style.width = `${px}px`;
        shownPx.current = px;
      }, at),
    );
    timers.push(setTimeout(settle, SLIDE_MS));
    return () => timers.forEach(clearTimeout);
  }, [fill]);
  return (
    <span data-meter={label} style={{ display: 'inline-flex', alignItems: 'center', gap: 6 }}>
      <span style={{ textTransform: 'uppercase', fontWeight: 700, color: 'var(--accent-fg)' }}>{label}</span>
      <span
        style={{
          position: 'relative',
          width: TRACK_PX,
          height: 4,
          borderRadius: 9999,
          overflow: 'hidden',
          background: 'color-mix(in srgb, var(--accent-fg) 22%, transparent)',
        }}
      >
        <span
          ref={fillRef}
          data-meter-fill
          style={{
            position: 'absolute',
            left: 0,
            top: 0,
            bottom: 0,
            borderRadius: 9999,
            background: meterColor(percent),
          }}
        />
      </span>
      <span data-meter-value style={{ minWidth: 24, fontWeight: 700, color: 'var(--accent-fg)' }}>
        {percent}%
      </span>
    </span>
  );
});
