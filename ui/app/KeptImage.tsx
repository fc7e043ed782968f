// A picture whose loaded element is kept, up to the window's bound, after its view goes: a view
// made again for the same version of the file (a workspace switch, a re-flow of the grid) shows
// that element at once, instead of reading the file again (local files are served without
// caching). A local picture is asked for at the screen's size (`fittedAddress`). SVG pictures are
// never kept (see `isSvgAddress`).
import { useLayoutEffect, useRef } from 'react';
import { isSvgAddress, keptMedia, pictureCost } from './keptMedia';
import { fittedAddress } from './pictureFit';

export interface KeptImageProps {
  /** The picture's address; a local file's names its version (`fileAddress`). */
  src: string;
  alt: string;
  style: Partial<CSSStyleDeclaration>;
  /** The workspace that shows it, the file it comes from and the file's size in bytes. */
  keep: { owner: string; path?: string; bytes?: number };
  /** Called with the picture's natural size once it is loaded, also when a kept one is shown. */
  onLoad?: (width: number, height: number) => void;
  /** Data attributes and the like, set on the image element. */
  attributes?: Record<string, string>;
}

// A picture shown nowhere and kept by nobody lets go of its file at once: its decoded pixels, or
// an SVG's whole document, would otherwise wait for the element to be collected.
function release(img: HTMLImageElement) {
  if (!img.isConnected) img.removeAttribute('src');
}

export function KeptImage({ src, alt, style, keep, onLoad, attributes }: KeptImageProps) {
  const box = useRef<HTMLSpanElement>(null);
  const latest = useRef(onLoad);
  latest.current = onLoad;
  const how = useRef(keep);
  how.current = keep;

  useLayoutEffect(() => {
    const host = box.current;
    if (!host) return;
    const keepable = !isSvgAddress(src);
    const address = fittedAddress(src);
    const key = `picture:${address}`;
    const old = keepable ? keptMedia.peek<HTMLImageElement>(key, how.current.owner) : undefined;
    // The same picture may show twice at once: the second view gets an element of its own.
    const img = old && !old.isConnected ? old : new Image();
    const loaded = () => {
      latest.current?.(img.naturalWidth, img.naturalHeight);
      if (!keepable) return;
      const { owner, path, bytes } = how.current;
      void keptMedia.get(key, () => Promise.resolve(img), { cost: (i) => pictureCost(i.naturalWidth, i.naturalHeight, bytes), path, owner, dispose: release });
    };
    img.addEventListener('load', loaded);
    if (img !== old) {
      img.draggable = false;
      img.src = address;
    } else if (img.complete && img.naturalWidth > 0) {
      loaded();
    }
    host.appendChild(img);
    return () => {
      img.removeEventListener('load', loaded);
      img.remove();
      if (keptMedia.peek(key) !== img) release(img);
    };
  }, [src]);

  // Attributes and style follow the props on every render.
  useLayoutEffect(() => {
    const img = box.current?.firstElementChild as HTMLImageElement | null;
    if (!img) return;
    img.alt = alt;
    img.removeAttribute('style');
    Object.assign(img.style, style);
    for (const [k, v] of Object.entries(attributes ?? {})) img.setAttribute(k, v);
  });

  return <span ref={box} style={{ display: 'contents' }} />;
}
