// The eight resize handles around a canvas item: edge strips 6 units thick that stop 10 short of
// the corners, and 12 × 12 corner squares, all reaching 3 units outside the frame.
import type { CSSProperties, MouseEvent as ReactMouseEvent } from 'react';
import type { ResizeDir } from './gestures';

const CURSORS: Record<ResizeDir, string> = {
  t: 'ns-resize',
  b: 'ns-resize',
  l: 'ew-resize',
  r: 'ew-resize',
  tl: 'nwse-resize',
  br: 'nwse-resize',
  tr: 'nesw-resize',
  bl: 'nesw-resize',
};

const PLACES: Record<ResizeDir, CSSProperties> = {
  t: { top: -3, left: 10, right: 10, height: 6 },
  b: { bottom: -3, left: 10, right: 10, height: 6 },
  l: { left: -3, top: 10, bottom: 10, width: 6 },
  r: { right: -3, top: 10, bottom: 10, width: 6 },
  tl: { top: -3, left: -3, width: 12, height: 12 },
  tr: { top: -3, right: -3, width: 12, height: 12 },
  bl: { bottom: -3, left: -3, width: 12, height: 12 },
  br: { bottom: -3, right: -3, width: 12, height: 12 },
};

export const ALL_DIRS: readonly ResizeDir[] = ['t', 'b', 'l', 'r', 'tl', 'tr', 'bl', 'br'];

export function ResizeHandles({ dirs = ALL_DIRS, onStart }: { dirs?: readonly ResizeDir[]; onStart: (dir: ResizeDir, e: ReactMouseEvent) => void }) {
  return (
    <>
      {dirs.map((dir) => (
        <div
          key={dir}
          data-resize={dir}
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            e.stopPropagation();
            onStart(dir, e);
          }}
          style={{ position: 'absolute', ...PLACES[dir], cursor: CURSORS[dir], zIndex: dir.length === 2 ? 3 : 2 }}
        />
      ))}
    </>
  );
}
