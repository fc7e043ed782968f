// The start of a browser cell's toolbar: the places of the snip button and the volume control.
import type { RefObject } from 'react';

export function BrowserToolbarExtras(_props: { prefix: string; ready: boolean; contentRef: RefObject<HTMLDivElement | null> }) {
  return null;
}
