// Hands the explorer to the shell: the grid sets roots and reads the sidebar through it.
import { provideShellServices } from '../app/services';
import { useExplorerDragStore } from './dragStore';
import { ExplorerDragGhost, ExplorerGridSide } from './ExplorerSidebar';
import { useExplorerStore } from './explorerStore';

const store = () => useExplorerStore.getState();

provideShellServices({
  explorer: {
    isSidebarOpen: (wsId) => store().byWorkspace[wsId]?.sidebarOpen ?? false,
    // A root whose first listing fails stays "loading"; the tree shows that.
    setRoot: (wsId, root) => void store().setRoot(wsId, root).catch(() => {}),
    toggleSidebar: (wsId) => store().toggleSidebar(wsId),
    setSidebarOpen: (wsId, open) => store().setSidebarOpen(wsId, open),
    disposeWorkspace: (wsId) => store().disposeWorkspace(wsId),
    subscribe: (listener) => useExplorerStore.subscribe(() => listener()),
    isFileDragActive: () => useExplorerDragStore.getState().drag !== null,
    fileDragOverCell: () => useExplorerDragStore.getState().overCellIndex,
    setOverCell: (cellIndex) => useExplorerDragStore.getState().setOverCell(cellIndex),
    GridSide: ExplorerGridSide,
    DragGhost: ExplorerDragGhost,
  },
});
