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

/** The operations of the studio slice. */
export interface StudioActions {
  addStudioNode(preset: AgentPreset, x?: number, y?: number): Promise<void>;
  relaunchStudioNode(nodeId: string): Promise<void>;
  removeStudioNode(nodeId: string): Promise<void>;
  updateStudioNode(nodeId: string, patch: Partial<StudioNode>): void;
  bringStudioNodeToFront(nodeId: string): void;

  addStudioGroup(gridSize: number, preset?: AgentPreset, x?: number, y?: number): Promise<void>;
  removeStudioGroup(groupId: string): Promise<void>;
  updateStudioGroup(groupId: string, patch: Partial<StudioGroup>): void;
  bringStudioGroupToFront(groupId: string): void;
  addStudioGroupCell(groupId: string, preset: AgentPreset): Promise<void>;
  removeStudioGroupCell(groupId: string, cellIndex: number): Promise<void>;
  relaunchStudioGroupCell(groupId: string, cellIndex: number): Promise<void>;

  addStudioNote(x?: number, y?: number): void;
  removeStudioNote(noteId: string): void;
  updateStudioNote(noteId: string, patch: Partial<StudioNote>): void;
  bringStudioNoteToFront(noteId: string): void;

  addStudioMedia(src: string, name: string, x?: number, y?: number, width?: number, height?: number, mediaType?: StudioMediaType): void;
  removeStudioMedia(mediaId: string): void;
  updateStudioMedia(mediaId: string, patch: Partial<StudioMediaItem>): void;
  bringStudioMediaToFront(mediaId: string): void;

  addStudioBrowser(url?: string, x?: number, y?: number): void;
  removeStudioBrowser(browserId: string): void;
  updateStudioBrowser(browserId: string, patch: Partial<StudioBrowser>): void;
  bringStudioBrowserToFront(browserId: string): void;

  addStudioTaskList(x?: number, y?: number): void;
  removeStudioTaskList(id: string): void;
  updateStudioTaskList(id: string, patch: Partial<StudioTaskList>): void;
  bringStudioTaskListToFront(id: string): void;
  addTaskItem(listId: string): void;
  updateTaskItem(listId: string, itemId: string, patch: Partial<StudioTaskItem>): void;
  removeTaskItem(listId: string, itemId: string): void;

  setStudioViewport(viewport: StudioViewport): void;
  setStudioWorkingDirectory(dir: string): void;
  setStudioActiveNode(active: StudioActiveNode | null): void;
  setStudioLaunchState(key: string, state: 'pending' | 'failed'): void;
  clearStudioLaunchState(key: string): void;
  relaunchAllStudioAgents(): Promise<void>;
}
