// The start of a browser surface's toolbar (grid cell or studio node): the snip button, while
// the setting allows it, and the volume control. A snip's overlay goes into the surface's
// content element, which is positioned so that the overlay covers it exactly.
import { useCallback, useState, type RefObject, type SyntheticEvent } from 'react';
import { createPortal } from 'react-dom';
import { isDesktopHost } from '../bridge/core';
import { useSettingsStore } from '../app/settingsStore';
import { BrowserSnipButton } from './BrowserSnipButton';
import { BrowserSnipOverlay } from './BrowserSnipOverlay';
import { BrowserVolumeControl } from './BrowserVolumeControl';

const inHost = isDesktopHost();
const stop = (e: SyntheticEvent) => e.stopPropagation();

export function BrowserToolbarExtras({ prefix, ready, contentRef }: {
  prefix: string;
  ready: boolean;
  contentRef: RefObject<HTMLDivElement | null>;
}) {
  const snipEnabled = useSettingsStore((s) => s.browserSnipEnabled);
  const [snipping, setSnipping] = useState(false);
  // Outside the desktop host there is no screen to capture, so no snip opens.
  const startSnip = useCallback(() => setSnipping(inHost && !!contentRef.current), [contentRef]);
  const endSnip = useCallback(() => setSnipping(false), []);
  const content = contentRef.current;
  return (
    <>
      {snipEnabled && <BrowserSnipButton onClick={startSnip} disabled={!ready || snipping} />}
      <BrowserVolumeControl cellPrefix={prefix} webviewReady={ready} />
      {snipping &&
        inHost &&
        content &&
        createPortal(
          // React passes a portal's events up to this toolbar's owners (a header that starts a
          // drag, a node that moves): the overlay's own presses end here.
          <div style={{ display: 'contents' }} onMouseDown={stop} onPointerDown={stop} onClick={stop} onDoubleClick={stop}>
            <BrowserSnipOverlay contentRef={contentRef} onClose={endSnip} />
          </div>,
          content,
        )}
    </>
  );
}
