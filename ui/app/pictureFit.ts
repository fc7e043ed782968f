// Which size a local picture is asked for, so that the page never decodes more than the screen
// can show.
import { convertFileSrc } from '../bridge/core';

/**
 * Whether an address is an SVG picture. Its cost is its document, which neither its declared
 * size nor its bytes tell (a few bytes of nested references make millions of shapes): such a
 * picture is never kept, and is read again when shown again.
 */
export function isSvgAddress(src: string): boolean {
  if (src.startsWith('data:')) return /^data:image\/svg\+xml[;,]/i.test(src);
  const bare = src.replace(/[?#].*$/s, '');
  let name = bare;
  try {
    name = decodeURIComponent(bare);
  } catch {
    // Kept as written.
  }
  return /\.svgz?$/i.test(name);
}

/**
 * The longest side, in device pixels, a picture is asked for: the screen's longer side, rounded up
 * to a multiple of 512 (so that views ask for the same copy), from 1024 to 4096.
 */
export function screenFit(): number {
  const side = Math.max(screen.width, screen.height) * (window.devicePixelRatio || 1);
  return Math.min(4096, Math.max(1024, Math.ceil(side / 512) * 512));
}

/**
 * A local picture's address with the fit of the screen: the file server then sends a picture
 * larger than that, an animated one or one with far more bytes than pixels as a still copy of at
 * most that size, made off the page, so the page never decodes more than the screen can show.
 * Other addresses, and SVG pictures, are left as they are.
 */
export function fittedAddress(src: string): string {
  const local = convertFileSrc('');
  if (!local || !src.startsWith(local) || isSvgAddress(src)) return src;
  return `${src}${src.includes('?') ? '&' : '?'}fit=${screenFit()}`;
}
