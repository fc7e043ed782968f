// Hands the explorer to the shell: the grid sets roots, draws the sidebar and the Files cell,
// and reads the sidebar and row drags through it.
import { lazyCell } from '../app/lazyCell';
import { provideShellServices } from '../app/services';
import { useExplorerDragStore } from './dragStore';
import { ExplorerDragGhost, ExplorerGridSide } from './ExplorerGridSide';
import { unsavedFilesNow, useExplorerStore } from './explorerStore';
import { unsavedNow } from './unsavedKeeper';

const store = () => useExplorerStore.getState();

// The editor's code is loaded the first time a Files cell is shown.
const FilesCell = lazyCell(() => import('./FileEditor'));

provideShellServices({
  explorer: {
    isSidebarOpen: (wsId) => store().byWorkspace[wsId]?.sidebarOpen ?? false,
    // A root whose first listing fails stays "loading"; the tree shows that.
    setRoot: (wsId, root) => void store().setRoot(wsId, root).catch(() => {}),
    toggleSidebar: (wsId) => store().toggleSidebar(wsId),
    setSidebarOpen: (wsId, open) => store().setSidebarOpen(wsId, open),
    disposeWorkspace: (wsId) => store().disposeWorkspace(wsId),
    subscribe: (listener) => useExplorerStore.subscribe(() => listener()),
    unsavedFiles: unsavedFilesNow,
    unsavedEverywhere: unsavedNow,
    showFile: (wsId, rel) => store().setActiveFile(wsId, rel),
    handOver: (wsId, label) => store().handOver(wsId, label),
    takeBack: (wsId, explorer) => store().takeBack(wsId, explorer),
    unsavedElsewhere: (present) => store().unsavedElsewhere(present),
    isFileDragActive: () => useExplorerDragStore.getState().drag !== null,
    fileDragOverCell: () => useExplorerDragStore.getState().overCellIndex,
    setOverCell: (cellIndex) => useExplorerDragStore.getState().setOverCell(cellIndex),
    GridSide: ExplorerGridSide,
    DragGhost: ExplorerDragGhost,
  },
  cells: { files: FilesCell },
});
