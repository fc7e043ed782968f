// The records of a studio canvas: the items the user places, the viewport and the markers the
// canvas keeps beside them. Geometry is in canvas units; a higher zIndex is drawn above a lower one.

import type { AgentPreset } from '../agents/presets';

export interface StudioGroupCell {
  /** The cell's terminal session; null when none runs (restored from a saved snapshot). */
  sessionId: string | null;
  preset: AgentPreset;
  conversationId?: string | null;
  /** Older stored data may carry it; dropped wherever a studio is saved. */
  displayLabel?: string;
}

export interface StudioNode {
  id: string;
  sessionId: string | null;
  preset: AgentPreset;
  x: number;
  y: number;
  width: number;
  height: number;
  zIndex: number;
  conversationId?: string | null;
  pinned?: boolean;
  /** Font size of the node's terminal, 8 to 48; absent: the application font size. */
  fontSize?: number;
  displayLabel?: string;
}

export interface StudioGroup {
  id: string;
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  zIndex: number;
  /** The number of cells, kept equal to `cells.length`. */
  gridSize: number;
  cells: StudioGroupCell[];
  pinned?: boolean;
  /** Font size of all the group's terminals; absent: the terminal font size setting. */
  fontSize?: number;
}

export interface StudioNote {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  text: string;
  color: string;
  zIndex: number;
}

export type StudioMediaType = 'image' | 'video' | 'audio';

export interface StudioMediaItem {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  zIndex: number;
  /** A local file path, or an address beginning "data:", "http" or "blob:". */
  src: string;
  name: string;
  mediaType: StudioMediaType;
}

export interface StudioBrowser {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  url: string;
  zIndex: number;
}

export interface StudioTaskItem {
  id: string;
  text: string;
  done: boolean;
}

export interface StudioTaskList {
  id: string;
  x: number;
  y: number;
  width: number;
  /** Not used: a list is as tall as its content. */
  height: number;
  zIndex: number;
  title: string;
  items: StudioTaskItem[];
}

export interface StudioViewport {
  x: number;
  y: number;
  zoom: number;
}

export interface StudioActiveNode {
  type: 'node' | 'group';
  id: string;
}

export type StudioLaunchState = 'pending' | 'failed';

/** The studio fields that travel with a workspace (in its snapshot while it is in the background). */
export interface StudioFields {
  studioNodes: StudioNode[];
  studioViewport: StudioViewport;
  studioNextZIndex: number;
  studioWorkingDirectory: string | null;
  studioNotes: StudioNote[];
  studioGroups: StudioGroup[];
  studioMedia: StudioMediaItem[];
  studioBrowsers: StudioBrowser[];
  studioTaskLists: StudioTaskList[];
}

export function emptyStudioFields(): StudioFields {
  return {
    studioNodes: [],
    studioViewport: { x: 0, y: 0, zoom: 1 },
    studioNextZIndex: 1,
    studioWorkingDirectory: null,
    studioNotes: [],
    studioGroups: [],
    studioMedia: [],
    studioBrowsers: [],
    studioTaskLists: [],
  };
}

/** The launch key of an agent node (its id) or of a group cell ("<group id>:<position>"). */
export function cellLaunchKey(groupId: string, cellIndex: number): string {
  return `${groupId}:${cellIndex}`;
}
