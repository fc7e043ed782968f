// The studio file commands as the page calls them. Outside the desktop host nothing is sent:
// saves and deletes do nothing, a load finds nothing, a copy keeps its source and the media
// folder has no path.
import { invoke, isDesktopHost } from '../bridge/core';

export async function savePinnedStudio(wsId: string, data: string): Promise<void> {
  if (!isDesktopHost()) return;
  await invoke('save_pinned_studio', { wsId, data });
}

export async function loadPinnedStudio(wsId: string): Promise<string | null> {
  if (!isDesktopHost()) return null;
  return invoke<string | null>('load_pinned_studio', { wsId });
}

export async function deletePinnedStudio(wsId: string): Promise<void> {
  if (!isDesktopHost()) return;
  await invoke('delete_pinned_studio', { wsId });
}

export async function copyStudioMedia(wsId: string, sourcePath: string): Promise<string> {
  if (!isDesktopHost()) return sourcePath;
  return invoke<string>('copy_studio_media', { wsId, sourcePath });
}

export async function studioMediaDirPath(wsId: string): Promise<string> {
  if (!isDesktopHost()) return '';
  return invoke<string>('studio_media_dir_path', { wsId });
}
