// The studio fields of a stored document, checked: a damaged or hand-edited snapshot yields the
// records that can be drawn and nothing that would break the canvas. Records missing what they
// need are dropped; optional members of the wrong type are left out; the rest is kept as stored.
import type { AgentPreset } from '../agents/presets';
import { ZOOM_MAX, ZOOM_MIN } from './canvasMath';
import {
  emptyStudioFields,
  type StudioBrowser,
  type StudioFields,
  type StudioGroup,
  type StudioGroupCell,
  type StudioMediaItem,
  type StudioNode,
  type StudioNote,
  type StudioTaskItem,
  type StudioTaskList,
  type StudioViewport,
} from './types';

type Doc = Record<string, unknown>;

const NOTE_FALLBACK_COLOR = '#f1fa8c';
const MEDIA_TYPES = ['image', 'video', 'audio'] as const;

function isObject(v: unknown): v is Doc {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const text = (v: unknown, fallback: string): string => (typeof v === 'string' ? v : fallback);

/** The members every item has: a text id and a finite box; anything else stored is kept. */
function box(v: unknown): (Doc & { id: string; x: number; y: number; width: number; height: number; zIndex: number }) | null {
  if (!isObject(v) || typeof v.id !== 'string' || v.id === '') return null;
  if (![v.x, v.y, v.width].every(finite)) return null;
  return { ...v, id: v.id, x: v.x as number, y: v.y as number, width: v.width as number, height: finite(v.height) ? v.height : 0, zIndex: finite(v.zIndex) ? v.zIndex : 1 };
}

/** Leaves out the optional members that are present with another type than theirs. */
function dropMistyped(record: Doc, checks: Record<string, (v: unknown) => boolean>): void {
  for (const [key, ok] of Object.entries(checks)) if (key in record && !ok(record[key])) delete record[key];
}

const isText = (v: unknown) => typeof v === 'string';
const isTextOrNull = (v: unknown) => typeof v === 'string' || v === null;
const isFlag = (v: unknown) => typeof v === 'boolean';
const isSize = (v: unknown) => finite(v) && v > 0;
const AGENT_OPTIONAL = { conversationId: isTextOrNull, displayLabel: isText };
const LAYOUT_OPTIONAL = { pinned: isFlag, fontSize: isSize };

function preset(v: unknown): AgentPreset | null {
  if (!isObject(v) || typeof v.id !== 'string' || v.id === '') return null;
  return { ...(v as unknown as AgentPreset), name: text(v.name, v.id), command: text(v.command, ''), icon: text(v.icon, ''), color: text(v.color, '#808080') };
}

function node(v: unknown): StudioNode | null {
  const b = box(v);
  const p = b && preset(b.preset);
  if (!b || !p) return null;
  const out: Doc = { ...b, preset: p, sessionId: typeof b.sessionId === 'string' ? b.sessionId : null };
  dropMistyped(out, { ...AGENT_OPTIONAL, ...LAYOUT_OPTIONAL });
  return out as unknown as StudioNode;
}

function groupCell(v: unknown): StudioGroupCell | null {
  if (!isObject(v)) return null;
  const p = preset(v.preset);
  if (!p) return null;
  const out: Doc = { ...v, preset: p, sessionId: typeof v.sessionId === 'string' ? v.sessionId : null };
  dropMistyped(out, AGENT_OPTIONAL);
  return out as unknown as StudioGroupCell;
}

function group(v: unknown): StudioGroup | null {
  const b = box(v);
  if (!b || !Array.isArray(b.cells)) return null;
  const cells = b.cells.map(groupCell).filter((c): c is StudioGroupCell => c !== null);
  // A group lives as long as it has a cell.
  if (cells.length === 0) return null;
  const out: Doc = { ...b, name: text(b.name, ''), cells, gridSize: cells.length };
  dropMistyped(out, LAYOUT_OPTIONAL);
  return out as unknown as StudioGroup;
}

function note(v: unknown): StudioNote | null {
  const b = box(v);
  if (!b) return null;
  const color = typeof b.color === 'string' && /^#[0-9a-fA-F]{6}$/.test(b.color) ? b.color : NOTE_FALLBACK_COLOR;
  return { ...b, text: text(b.text, ''), color } as unknown as StudioNote;
}

function mediaItem(v: unknown): StudioMediaItem | null {
  const b = box(v);
  if (!b || typeof b.src !== 'string' || b.src === '') return null;
  const mediaType = (MEDIA_TYPES as readonly unknown[]).includes(b.mediaType) ? b.mediaType : 'image';
  return { ...b, name: text(b.name, 'file'), mediaType } as unknown as StudioMediaItem;
}

function browser(v: unknown): StudioBrowser | null {
  const b = box(v);
  if (!b || typeof b.url !== 'string') return null;
  return b as unknown as StudioBrowser;
}

function taskItem(v: unknown): StudioTaskItem | null {
  if (!isObject(v) || typeof v.id !== 'string') return null;
  return { ...v, id: v.id, text: text(v.text, ''), done: v.done === true };
}

function taskList(v: unknown): StudioTaskList | null {
  const b = box(v);
  if (!b) return null;
  const items = Array.isArray(b.items) ? b.items.map(taskItem).filter((t): t is StudioTaskItem => t !== null) : [];
  return { ...b, title: text(b.title, ''), items } as unknown as StudioTaskList;
}

function list<T>(v: unknown, read: (item: unknown) => T | null): T[] {
  return Array.isArray(v) ? v.map(read).filter((r): r is T => r !== null) : [];
}

function viewport(v: unknown): StudioViewport {
  if (!isObject(v) || !finite(v.x) || !finite(v.y) || !finite(v.zoom)) return emptyStudioFields().studioViewport;
  return { x: v.x, y: v.y, zoom: Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, v.zoom)) };
}

/** The studio fields of a stored document, every damaged one cleaned and every missing one at its initial value. */
export function cleanStudioFields(doc: Doc): StudioFields {
  const fields: StudioFields = {
    studioNodes: list(doc.studioNodes, node),
    studioGroups: list(doc.studioGroups, group),
    studioNotes: list(doc.studioNotes, note),
    studioMedia: list(doc.studioMedia, mediaItem),
    studioBrowsers: list(doc.studioBrowsers, browser),
    studioTaskLists: list(doc.studioTaskLists, taskList),
    studioViewport: viewport(doc.studioViewport),
    studioNextZIndex: 1,
    studioWorkingDirectory: typeof doc.studioWorkingDirectory === 'string' ? doc.studioWorkingDirectory : null,
  };
  // New items go above every restored one.
  const top = Math.max(
    0,
    ...[fields.studioNodes, fields.studioGroups, fields.studioNotes, fields.studioMedia, fields.studioBrowsers, fields.studioTaskLists].flat().map((r) => r.zIndex),
  );
  fields.studioNextZIndex = finite(doc.studioNextZIndex) && doc.studioNextZIndex > top ? doc.studioNextZIndex : top + 1;
  return fields;
}
