// Placing media files on the canvas: pictures sized from their natural proportions, video and
// sound at their fixed sizes, PDFs as browser nodes showing the file.
import { convertFileSrc, isDesktopHost, openDialog } from '../bridge/core';
import { fittedAddress } from '../app/pictureFit';
import { fileToAssetUrl } from '../browser/address';
import { DEFAULT_MEDIA_WIDTH, IMAGE_EXTS, MEDIA_HEADER, STAGGER, VIDEO_EXTS, AUDIO_EXTS, PDF_EXTS, detectMediaType, fileNameOf } from './canvasMath';
import type { StudioMediaType } from './types';

/** True for addresses the page loads as they are; anything else is a local file path. */
export function isMediaAddress(src: string): boolean {
  return src.startsWith('data:') || src.startsWith('http') || src.startsWith('blob:');
}

/** The address a page element loads a media source from. */
export function resolveMediaSrc(src: string): string {
  return isMediaAddress(src) ? src : convertFileSrc(src);
}

export interface MediaAdders {
  addStudioMedia(src: string, name: string, x?: number, y?: number, width?: number, height?: number, mediaType?: StudioMediaType): void;
  addStudioBrowser(url?: string, x?: number, y?: number): void;
}

/** A picture's item size: 300 wide, its height from the natural ratio plus the header. */
export function imageItemSize(naturalWidth: number, naturalHeight: number): { width: number; height: number } {
  const nw = naturalWidth || 400;
  const nh = naturalHeight || 300;
  return { width: DEFAULT_MEDIA_WIDTH, height: Math.round((nh / nw) * DEFAULT_MEDIA_WIDTH) + MEDIA_HEADER };
}

/** Places one file with its top-left corner at (x, y). */
export function addMediaNode(src: string, name: string, adders: MediaAdders, x: number, y: number): void {
  const kind = detectMediaType(name);
  if (kind === 'pdf') {
    // The browser view is sent to the file itself, which the local-file scheme serves to it alone.
    adders.addStudioBrowser(isMediaAddress(src) ? src : fileToAssetUrl(src), x, y);
  } else if (kind === 'video') {
    adders.addStudioMedia(src, name, x, y, 500, 305, 'video');
  } else if (kind === 'audio') {
    adders.addStudioMedia(src, name, x, y, 360, 128, 'audio');
  } else {
    const img = new Image();
    img.onload = () => {
      const size = imageItemSize(img.naturalWidth, img.naturalHeight);
      adders.addStudioMedia(src, name, x, y, size.width, size.height, 'image');
    };
    img.onerror = () => adders.addStudioMedia(src, name, x, y, 400, 300, 'image');
    // Its proportions are all that is needed: a large picture is measured by its copy.
    img.src = fittedAddress(resolveMediaSrc(src));
  }
}

/** Places local files by path, each 30 units further right and down. */
export function placePaths(paths: readonly string[], adders: MediaAdders, x: number, y: number): void {
  paths.forEach((p, i) => addMediaNode(p, fileNameOf(p), adders, x + STAGGER * i, y + STAGGER * i));
}

/** GTK matches patterns case-sensitively, so each ending is offered in both cases. */
const DIALOG_EXTENSIONS = [...IMAGE_EXTS, ...VIDEO_EXTS, ...AUDIO_EXTS, ...PDF_EXTS].flatMap((e) => [e.slice(1), e.slice(1).toUpperCase()]);

/** Places files the page received as objects (outside the desktop host): sound and video as object addresses, the rest read whole. */
export function placeFiles(files: readonly File[], adders: MediaAdders, x: number, y: number): void {
  files.forEach((file, i) => {
    const px = x + STAGGER * i;
    const py = y + STAGGER * i;
    const kind = detectMediaType(file.name);
    if (kind === 'audio' || kind === 'video' || file.type.startsWith('audio/') || file.type.startsWith('video/')) {
      addMediaNode(URL.createObjectURL(file), file.name, adders, px, py);
      return;
    }
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result === 'string') addMediaNode(reader.result, file.name, adders, px, py);
    };
    reader.readAsDataURL(file);
  });
}

/** Lets the user pick media files and places them from (x, y). */
export async function pickMedia(adders: MediaAdders, x: number, y: number): Promise<void> {
  if (isDesktopHost()) {
    let picked: string[] | string | null;
    try {
      picked = await openDialog({ multiple: true, filters: [{ name: 'Media', extensions: DIALOG_EXTENSIONS }] });
    } catch {
      return;
    }
    if (!picked) return;
    placePaths(Array.isArray(picked) ? picked : [picked], adders, x, y);
    return;
  }
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.accept = 'image/*,video/*,audio/*,application/pdf';
  input.onchange = () => placeFiles(Array.from(input.files ?? []), adders, x, y);
  input.click();
}
