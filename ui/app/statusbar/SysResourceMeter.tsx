// A small bar with a number for one system figure (CPU or RAM) in the status bar.
import { memo, useLayoutEffect, useRef } from 'react';
import { slideSteps } from './meterSlide';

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
  // The fill slides to a new figure, a whole pixel at a time (see meterSlide). Each write is a
  // repaint of the window, so the slide makes no more than one per pixel: its first pixel goes
  // with the new number, and its last lands on the exact figure. A change that moves the edge by
  // one pixel or less is applied at once, as is any change while the window is hidden.
  const fillRef = useRef<HTMLSpanElement>(null);
  const shownPx = useRef<number | null>(null);
  useLayoutEffect(() => {
    const node = fillRef.current;
    if (!node) return;
    const target = (fill / 100) * TRACK_PX;
    const from = shownPx.current;
    const show = (px: number) => {
      node.style.width = `${px}px`;
      shownPx.current = px;
    };
    const settle = () => {
      node.style.width = `${fill}%`;
      shownPx.current = target;
    };
    const steps = from === null || document.hidden ? [] : slideSteps(from, target);
    if (steps.length < 2) return settle();
    show(steps[0].px);
    const last = steps.length - 1;
    const timers = steps
      .slice(1)
      .map(({ at, px }, i) => setTimeout(i + 1 === last ? settle : () => show(px), at));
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
