// The grid view of the active workspace: its cells in one of the fixed layouts, resize handles
// between tracks, swapping cells by dragging a header onto another, and Ctrl+arrow focus moves.
import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useAppStore, type GridCell, type SessionMap } from '../appStore';
import { GridShown } from '../screenFocus';
import { chooseGridTemplate, getGridTrackInfo, GRID_GAP, GRID_PADDING, navigateGrid, type ArrowDirection } from '../gridLayout';
import { shellServices, subscribeShellServices } from '../services';
import { useSettingsStore } from '../settingsStore';
import { isModalOpen } from '../modal/useModalFocus';
import { CellWrapper } from './CellWrapper';
import { GridHandle } from './GridHandle';
import { useWindowWidth } from './useWindowWidth';

const EMPTY_GRID = { cells: [] as GridCell[], gridSize: 0, sessions: {} as SessionMap, workingDirectory: '', freeformColumns: [] as number[], freeformRows: [] as number[] };

const ARROWS: Record<string, ArrowDirection> = { ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down' };

function useExplorer() {
  return useSyncExternalStore(subscribeShellServices, () => shellServices().explorer);
}

interface GridFields {
  cells: GridCell[];
  gridSize: number;
  sessions: SessionMap;
  workingDirectory: string;
  freeformColumns: number[];
  freeformRows: number[];
}

const NO_TRACKS: number[] = [];

// A workspace's grid: its snapshot while it is parked, the active fields while it is active.
// Between the two steps of a switch the workspace being left has neither: null keeps what it had.
function pickGrid(s: ReturnType<typeof useAppStore.getState>, wsId: string): GridFields | null {
  const snap = s.workspaceSnapshots[wsId];
  if (snap)
    return {
      cells: snap.cells,
      gridSize: snap.gridSize,
      sessions: snap.sessions,
      workingDirectory: snap.workingDirectory,
      freeformColumns: snap.freeformColumns ?? NO_TRACKS,
      freeformRows: snap.freeformRows ?? NO_TRACKS,
    };
  if (s.activeWorkspaceId !== wsId) return null;
  const { cells, gridSize, sessions, workingDirectory, freeformColumns, freeformRows } = s;
  return { cells, gridSize, sessions, workingDirectory, freeformColumns, freeformRows };
}

/**
 * The grid of workspace `wsId` (the active one when not given). A grid that is not `shown` stays
 * mounted, laid out as it was, under the screen that is shown: its cells keep their views and
 * give up their browser views and focus requests.
 */
export const AgentGrid = memo(function AgentGrid({ wsId: givenId, shown = true }: { wsId?: string; shown?: boolean }) {
  const activeId = useAppStore((s) => s.activeWorkspaceId);
  const activeWorkspaceId = givenId ?? activeId;
  const picked = useAppStore(useShallow((s) => pickGrid(s, activeWorkspaceId)));
  const kept = useRef<GridFields | null>(null);
  if (picked) kept.current = picked;
  const { cells, gridSize, sessions, workingDirectory, freeformColumns, freeformRows } = kept.current ?? EMPTY_GRID;
  const freeformResize = useSettingsStore((s) => s.freeformResize);
  const explorerSide = useSettingsStore((s) => s.explorerSide);
  // Moving into a window of its own, the grid takes no keys: they would reach files left behind.
  const moving = useAppStore((s) => s.movingWorkspaceId === activeWorkspaceId);
  const width = useWindowWidth();
  const explorer = useExplorer();
  const boxRef = useRef<HTMLDivElement>(null);

  const template = useMemo(
    () => chooseGridTemplate(gridSize, width, freeformResize, freeformColumns, freeformRows),
    [gridSize, width, freeformResize, freeformColumns, freeformRows],
  );
  const navColumns = template.navColumns;

  // The explorer follows the shown workspace and its folder.
  useEffect(() => {
    if (shown) explorer.setRoot(activeWorkspaceId, workingDirectory);
  }, [explorer, activeWorkspaceId, workingDirectory, shown]);

  // ---- swap drag: state for drawing, references for the handlers ----
  const sourceRef = useRef<number | null>(null);
  const targetRef = useRef<number | null>(null);
  const [drag, setDrag] = useState<{ source: number | null; target: number | null; version: number }>({ source: null, target: null, version: 0 });
  const publish = useCallback(() => {
    setDrag((d) => ({ source: sourceRef.current, target: targetRef.current, version: d.version + 1 }));
  }, []);
  const cancelDrag = useCallback(() => {
    if (sourceRef.current === null && targetRef.current === null) return;
    sourceRef.current = null;
    targetRef.current = null;
    publish();
  }, [publish]);

  const onTabMouseDown = useCallback(
    (index: number) => {
      sourceRef.current = index;
      targetRef.current = null;
      publish();
    },
    [publish],
  );
  const onMouseEnter = useCallback(
    (index: number) => {
      const files = shellServices().explorer;
      if (files.isFileDragActive()) files.setOverCell(index);
      if (sourceRef.current === null || index === sourceRef.current) return;
      targetRef.current = index;
      publish();
    },
    [publish],
  );
  const onMouseLeave = useCallback(
    (index: number) => {
      const files = shellServices().explorer;
      if (files.fileDragOverCell() === index) files.setOverCell(null);
      if (targetRef.current !== index) return;
      targetRef.current = null;
      publish();
    },
    [publish],
  );
  const onMouseUp = useCallback(
    (index: number) => {
      const source = sourceRef.current;
      if (source !== null && source !== index) useAppStore.getState().swapCells(source, index);
      cancelDrag();
    },
    [cancelDrag],
  );
  const onCellMeasured = useCallback(
    (index: number, rows: number, cols: number) => useAppStore.getState().onCellMeasured(index, rows, cols, activeWorkspaceId),
    [activeWorkspaceId],
  );

  useEffect(() => {
    window.addEventListener('blur', cancelDrag);
    return () => window.removeEventListener('blur', cancelDrag);
  }, [cancelDrag]);

  // ---- Ctrl+arrow moves the focus between cells, ahead of every other listener ----
  const navColumnsRef = useRef(navColumns);
  navColumnsRef.current = navColumns;
  useEffect(() => {
    if (!shown) return;
    const onKey = (e: KeyboardEvent) => {
      if (isModalOpen()) return;
      const dir = ARROWS[e.key];
      if (!dir || !e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
      const s = useAppStore.getState();
      // The grid stays mounted under the settings page, whose fields keep their keys.
      if (s.view === 'settings') return;
      if (s.cells.length < 2) return;
      e.preventDefault();
      e.stopPropagation();
      const current = s.lastFocusedCellIndex ?? s.cells[0].cellIndex;
      const pos = s.cells.findIndex((c) => c.cellIndex === current);
      if (pos < 0) return;
      const target = navigateGrid(pos, s.cells.length, navColumnsRef.current, dir);
      if (target !== pos) s.setFocusCellIndex(s.cells[target].cellIndex);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [shown]);

  // ---- resize handles ----
  const { cols, rows } = getGridTrackInfo(gridSize);
  const setColumns = useCallback((w: number[]) => useAppStore.getState().setFreeformColumns(w), []);
  const setRows = useCallback((w: number[]) => useAppStore.getState().setFreeformRows(w), []);
  const resetColumns = useCallback(() => useAppStore.getState().setFreeformColumns(new Array(cols).fill(1)), [cols]);
  const resetRows = useCallback(() => useAppStore.getState().setFreeformRows(new Array(rows).fill(1)), [rows]);
  const handles: React.ReactNode[] = [];
  if (template.freeform) {
    if (cols > 1 && freeformColumns.length === cols)
      for (let i = 0; i < cols - 1; i++)
        handles.push(
          <GridHandle key={`c${i}`} containerRef={boxRef} axis="column" index={i} tracks={freeformColumns} gap={GRID_GAP} padding={GRID_PADDING} onTracksChange={setColumns} onReset={resetColumns} />,
        );
    if (rows > 1 && freeformRows.length === rows)
      for (let i = 0; i < rows - 1; i++)
        handles.push(
          <GridHandle key={`r${i}`} containerRef={boxRef} axis="row" index={i} tracks={freeformRows} gap={GRID_GAP} padding={GRID_PADDING} onTracksChange={setRows} onReset={resetRows} />,
        );
  }

  const { GridSide, DragGhost } = explorer;
  return (
    <GridShown.Provider value={shown}>
      <div data-agent-grid={activeWorkspaceId} inert={moving} style={{ display: 'flex', flexDirection: explorerSide === 'right' ? 'row-reverse' : 'row', height: '100%', minHeight: 0 }}>
        {GridSide ? <GridSide wsId={activeWorkspaceId} /> : null}
        <div
          ref={boxRef}
          data-grid-box
          onMouseUp={(e) => {
            if (!(e.target as HTMLElement).closest('[data-cell-slot]')) cancelDrag();
          }}
          onMouseLeave={cancelDrag}
          style={{
            position: 'relative',
            flex: 1,
            minWidth: 0,
            height: '100%',
            boxSizing: 'border-box',
            display: 'grid',
            gap: GRID_GAP,
            padding: GRID_PADDING,
            gridTemplateColumns: template.gridTemplateColumns,
            gridTemplateRows: template.gridTemplateRows,
            gridTemplateAreas: template.gridTemplateAreas,
          }}
        >
          {cells.map((cell) => {
            // A cell without a session has nothing to show.
            const sessionId = sessions[cell.cellIndex];
            if (sessionId === undefined) return null;
            return (
              <CellWrapper
                key={sessionId}
                cell={cell}
                sessionId={sessionId}
                wsId={activeWorkspaceId}
                gridSize={gridSize}
                forceAutoPlacement={template.forceAutoPlacement}
                dragSource={drag.source}
                dragOver={drag.target}
                dragVersion={drag.version}
                onTabMouseDown={onTabMouseDown}
                onMouseEnter={onMouseEnter}
                onMouseLeave={onMouseLeave}
                onMouseUp={onMouseUp}
                onCellMeasured={onCellMeasured}
              />
            );
          })}
          {handles}
        </div>
        {DragGhost && shown ? <DragGhost /> : null}
      </div>
    </GridShown.Provider>
  );
});
