// The start of a browser cell's toolbar: the snip button's place and the volume control.
import type { RefObject } from 'react';
import { BrowserVolumeControl } from './BrowserVolumeControl';

export function BrowserToolbarExtras({ prefix, ready }: { prefix: string; ready: boolean; contentRef: RefObject<HTMLDivElement | null> }) {
  return <BrowserVolumeControl cellPrefix={prefix} webviewReady={ready} />;
}
