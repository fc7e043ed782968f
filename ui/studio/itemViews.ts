// The views of the canvas's item kinds other than agent nodes. Each takes its record, the zoom,
// whether it is selected and the screen's group-drag handle.
import type { ComponentType } from 'react';
import { CanvasBrowserNode } from './CanvasBrowserNode';
import { CanvasGroupNode } from './CanvasGroupNode';
import { CanvasMediaNode } from './CanvasMediaNode';
import { CanvasNoteNode } from './CanvasNoteNode';
import { CanvasTaskNode } from './CanvasTaskNode';
import type { GroupDrag } from './useItemGestures';
import type { StudioBrowser, StudioGroup, StudioMediaItem, StudioNote, StudioTaskList } from './types';

interface Common {
  zoom: number;
  isSelected: boolean;
  groupDrag: GroupDrag;
}

export interface StudioItemViews {
  GroupView?: ComponentType<Common & { group: StudioGroup }>;
  NoteView?: ComponentType<Common & { note: StudioNote }>;
  TaskListView?: ComponentType<Common & { list: StudioTaskList }>;
  MediaView?: ComponentType<Common & { item: StudioMediaItem }>;
  BrowserView?: ComponentType<Common & { browser: StudioBrowser }>;
}

const views: StudioItemViews = {
  GroupView: CanvasGroupNode,
  NoteView: CanvasNoteNode,
  TaskListView: CanvasTaskNode,
  MediaView: CanvasMediaNode,
  BrowserView: CanvasBrowserNode,
};

export function studioItemViews(): StudioItemViews {
  return views;
}
