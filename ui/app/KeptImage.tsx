// A picture whose loaded element is kept, up to a bound, after its view goes: a view made again
// for the same address (a workspace switch, a re-flow of the grid) shows that element at once,
// instead of reading the file again (local files are served without caching).
import { useLayoutEffect, useRef } from 'react';
import { keptResults } from './keptResults';

// Weighed by their decoded size; 256 MiB of pictures at most.
const kept = keptResults<HTMLImageElement>(256 * 1024 * 1024, (img) => img.naturalWidth * img.naturalHeight * 4);

export interface KeptImageProps {
  src: string;
  alt: string;
  style: Partial<CSSStyleDeclaration>;
  /** Called with the picture's natural size once it is loaded, also when a kept one is shown. */
  onLoad?: (width: number, height: number) => void;
  /** Data attributes and the like, set on the image element. */
  attributes?: Record<string, string>;
}

export function KeptImage({ src, alt, style, onLoad, attributes }: KeptImageProps) {
  const box = useRef<HTMLSpanElement>(null);
  const latest = useRef(onLoad);
  latest.current = onLoad;

  useLayoutEffect(() => {
    const host = box.current;
    if (!host) return;
    const old = kept.peek(src);
    // The same picture may show twice at once: the second view gets an element of its own.
    const img = old && !old.isConnected ? old : new Image();
    const loaded = () => {
      latest.current?.(img.naturalWidth, img.naturalHeight);
      void kept.get(src, () => Promise.resolve(img));
    };
    img.addEventListener('load', loaded);
    if (img !== old) {
      img.draggable = false;
      img.src = src;
    } else if (img.complete && img.naturalWidth > 0) {
      loaded();
    }
    host.appendChild(img);
    return () => {
      img.removeEventListener('load', loaded);
      img.remove();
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
