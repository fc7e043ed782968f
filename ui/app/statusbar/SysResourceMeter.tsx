// A small bar with a number for one system figure (CPU or RAM) in the status bar.
import { memo, useEffect, useRef } from 'react';

/** Red from 85 %, amber from 60 %, green below. */
export function meterColor(percent: number): string {
  if (percent >= 85) return '#ef4444';
  if (percent >= 60) return '#f59e0b';
  return '#16a34a';
}

const TRACK_PX = 50;
/** Smallest change of the fill, in percent of the track, that moves its edge by a whole pixel. */
export const ANIMATED_STEP = 100 / TRACK_PX;

export const SysResourceMeter = memo(function SysResourceMeter({ label, percent }: { label: string; percent: number }) {
  const fill = Math.min(100, Math.max(0, percent));
  // The fill slides to a new figure. A change of less than a pixel shows nothing to slide, and
  // animating it would still draw the window for half a second every few seconds while idle.
  const shown = useRef(fill);
  const slide = Math.abs(fill - shown.current) >= ANIMATED_STEP;
  useEffect(() => {
    shown.current = fill;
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
          data-meter-fill
          style={{
            position: 'absolute',
            left: 0,
            top: 0,
            bottom: 0,
            width: `${fill}%`,
            borderRadius: 9999,
            background: meterColor(percent),
            transition: slide ? 'width 0.5s ease' : 'none',
          }}
        />
      </span>
      <span data-meter-value style={{ minWidth: 24, fontWeight: 700, color: 'var(--accent-fg)' }}>
        {percent}%
      </span>
    </span>
  );
});
