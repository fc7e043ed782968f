// The canvas's arithmetic: coordinates, stepped and wheel zoom, font zoom of the active item,
// menu placement, hit tests of the selection box, and the kinds of media files.

import type { StudioFields, StudioViewport } from './types';

export const TITLEBAR_HEIGHT = 40;
export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.05;
export const WHEEL_NOTCH = 100;
export const KEY_STEP_IN = 1.1;
export const KEY_STEP_OUT = 1 / 1.1;
export const FONT_MIN = 8;
export const FONT_MAX = 48;
export const NODE_MIN_W = 320;
export const NODE_MIN_H = 220;
export const GROUP_MIN_W = 400;
export const GROUP_MIN_H = 300;
export const NODE_MAX_W = 4000;
export const NODE_MAX_H = 3000;
export const DEFAULT_MEDIA_WIDTH = 300;
export const GROUP_SIZES: readonly number[] = [1, 2, 3, 4, 6, 8];
export const SELECT_THRESHOLD = 5;
export const DROP_OFFSET = { x: 200, y: 150 };
export const STAGGER = 30;
/** The height of a media item's header, added to a picture's height. */
export const MEDIA_HEADER = 28;

export const MENU_WIDTH = 180;
export const MENU_HEIGHT = 400;
export const FLYOUT_WIDTH = 260;
export const MENU_GAP = 4;
export const MENU_MARGIN = 8;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** A window point as a canvas point. */
export function toCanvas(px: number, py: number, vp: StudioViewport): { x: number; y: number } {
  return { x: px / vp.zoom - vp.x, y: (py - TITLEBAR_HEIGHT) / vp.zoom - vp.y };
}

/** The next zoom on the 0.05 grid in the given direction; an off-grid zoom snaps to its neighbour. */
export function steppedZoom(z: number, direction: 1 | -1): number {
  const i = z / ZOOM_STEP;
  const next = direction > 0 ? Math.floor(i + 0.000001) + 1 : Math.ceil(i - 0.000001) - 1;
  return clamp(Math.round(next * 5) / 100, ZOOM_MIN, ZOOM_MAX);
}

/**
 * Wheel zoom of the viewport: deltas add up, a change of direction starts afresh, and every
 * 100 accumulated makes one step. Answers the new accumulator and the steps (signed).
 */
export function accumulateWheel(acc: number, deltaY: number): { acc: number; steps: number } {
  const d = -deltaY;
  if (d === 0) return { acc, steps: 0 };
  let a = acc !== 0 && Math.sign(d) !== Math.sign(acc) ? 0 : acc;
  a += d;
  let steps = 0;
  while (Math.abs(a) >= WHEEL_NOTCH) {
    const sign = Math.sign(a);
    steps += sign;
    a -= sign * WHEEL_NOTCH;
  }
  return { acc: a, steps };
}

/** The font zoom factor of one wheel event over an active item. */
export function wheelFontFactor(deltaY: number): number {
  const r = -deltaY * 0.01;
  return 1 + Math.sign(r) * Math.min(Math.abs(r), 0.15);
}

interface Sized {
  width: number;
  height: number;
  fontSize?: number;
}

/**
 * Font zoom of an agent node or group by `factor`: the font within 8..48 and the size scaled by
 * the factor that really applied, within the kind's minimum and 4000 × 3000.
 */
export function fontZoomPatch(kind: 'node' | 'group', record: Sized, factor: number, fallbackFont: number): { fontSize: number; width: number; height: number } {
  const current = record.fontSize ?? fallbackFont;
  const fontSize = clamp(current * factor, FONT_MIN, FONT_MAX);
  const e = fontSize / current;
  const [minW, minH] = kind === 'node' ? [NODE_MIN_W, NODE_MIN_H] : [GROUP_MIN_W, GROUP_MIN_H];
  return { fontSize, width: clamp(record.width * e, minW, NODE_MAX_W), height: clamp(record.height * e, minH, NODE_MAX_H) };
}

export interface MenuPlacement {
  left?: number;
  right?: number;
  top: number;
  flyoutsLeft: boolean;
}

/** Where the context menu opens for a right-click at (x, y) in a window of W × H. */
export function menuPlacement(x: number, y: number, w: number, h: number): MenuPlacement {
  const left = Math.min(x, w - MENU_WIDTH - MENU_MARGIN);
  // Never above the window's top, also in a window lower than the menu.
  const top = Math.max(MENU_MARGIN, Math.min(y, h - MENU_HEIGHT));
  if (left + MENU_WIDTH + MENU_GAP + FLYOUT_WIDTH + MENU_MARGIN > w) {
    return { right: Math.max(MENU_MARGIN, w - left - MENU_WIDTH), top, flyoutsLeft: true };
  }
  return { left, top, flyoutsLeft: false };
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** True when the rectangle touches or overlaps the box (shared edges count). */
export function touches(r: Rect, box: { x1: number; y1: number; x2: number; y2: number }): boolean {
  return !(r.x + r.width < box.x1 || r.x > box.x2 || r.y + r.height < box.y1 || r.y > box.y2);
}

export type SelectionKind = 'node' | 'group' | 'note' | 'task' | 'media' | 'browser';

/** The selection keys of every item the box touches: agent nodes, notes, media, browsers, groups, task lists. */
export function itemsInBox(f: StudioFields, box: { x1: number; y1: number; x2: number; y2: number }): string[] {
  const keys: string[] = [];
  const add = (kind: SelectionKind, list: readonly (Rect & { id: string })[]) => {
    for (const r of list) if (touches(r, box)) keys.push(`${kind}:${r.id}`);
  };
  add('node', f.studioNodes);
  add('note', f.studioNotes);
  add('media', f.studioMedia);
  add('browser', f.studioBrowsers);
  add('group', f.studioGroups);
  add('task', f.studioTaskLists);
  return keys;
}

export const VIDEO_EXTS = ['.mp4', '.webm', '.mov', '.avi', '.mkv'];
export const AUDIO_EXTS = ['.mp3', '.wav', '.flac', '.aac', '.ogg', '.m4a', '.wma'];
export const PDF_EXTS = ['.pdf'];
export const IMAGE_EXTS = ['.png', '.jpg', '.jpeg', '.gif', '.webp', '.svg', '.bmp'];
export const ALL_MEDIA_EXTS = [...IMAGE_EXTS, ...VIDEO_EXTS, ...AUDIO_EXTS, ...PDF_EXTS];

const endsWithAny = (name: string, exts: readonly string[]) => {
  const lower = name.toLowerCase();
  return exts.some((e) => lower.endsWith(e));
};

export type DetectedMedia = 'video' | 'audio' | 'pdf' | 'image';

export function detectMediaType(name: string): DetectedMedia {
  if (endsWithAny(name, VIDEO_EXTS)) return 'video';
  if (endsWithAny(name, AUDIO_EXTS)) return 'audio';
  if (endsWithAny(name, PDF_EXTS)) return 'pdf';
  return 'image';
}

export function isMediaName(name: string): boolean {
  return endsWithAny(name, ALL_MEDIA_EXTS);
}

/** The last segment of a path (backslashes read as "/"), "file" when there is none. */
export function fileNameOf(path: string): string {
  const parts = path.replace(/\\/g, '/').split('/');
  return parts[parts.length - 1] || 'file';
}
