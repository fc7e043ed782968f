// One cell's slot in the grid: placed in its named area (or flowing in order), reporting the
// pointer for swap drags, and holding the view of the cell's kind.
import { memo, useCallback, useSyncExternalStore, type ComponentType } from 'react';
import { getCellPlacement } from '../gridLayout';
import type { GridCell } from '../appStore';
import { shellServices, subscribeShellServices, type CellComponentProps } from '../services';
import { TerminalCell } from '../../terminal/TerminalCell';
import { ErrorBoundary } from '../ErrorBoundary';
import { CellFrame } from './CellFrame';

export interface CellWrapperProps {
  cell: GridCell;
  sessionId: string | undefined;
  wsId: string;
  gridSize: number;
  forceAutoPlacement: boolean;
  dragSource: number | null;
  dragOver: number | null;
  dragVersion: number;
  onTabMouseDown: (cellIndex: number) => void;
  onMouseEnter: (cellIndex: number) => void;
  onMouseLeave: (cellIndex: number) => void;
  onMouseUp: (cellIndex: number) => void;
  onCellMeasured: (cellIndex: number, rows: number, cols: number) => void;
}

function dragFlags(p: CellWrapperProps) {
  const index = p.cell.cellIndex;
  const isDragging = p.dragSource === index;
  const isDragOver = p.dragOver === index && p.dragSource !== null && p.dragSource !== index;
  return { isDragging, isDragOver };
}

// A slot is drawn again when its own record or callbacks change, or when it becomes or stops
// being the source or the target of a swap drag; other changes of the drag leave it alone.
function sameSlot(a: CellWrapperProps, b: CellWrapperProps): boolean {
  if (
    a.cell !== b.cell ||
    a.sessionId !== b.sessionId ||
    a.wsId !== b.wsId ||
    a.gridSize !== b.gridSize ||
    a.forceAutoPlacement !== b.forceAutoPlacement ||
    a.onTabMouseDown !== b.onTabMouseDown ||
    a.onMouseEnter !== b.onMouseEnter ||
    a.onMouseLeave !== b.onMouseLeave ||
    a.onMouseUp !== b.onMouseUp ||
    a.onCellMeasured !== b.onCellMeasured
  )
    return false;
  const fa = dragFlags(a);
  const fb = dragFlags(b);
  return fa.isDragging === fb.isDragging && fa.isDragOver === fb.isDragOver;
}

function useCellViews() {
  return useSyncExternalStore(subscribeShellServices, () => shellServices().cells);
}

export const CellWrapper = memo(function CellWrapper(props: CellWrapperProps) {
  const { cell, sessionId, wsId, gridSize, forceAutoPlacement, onTabMouseDown, onMouseEnter, onMouseLeave, onMouseUp, onCellMeasured } = props;
  const index = cell.cellIndex;
  const { isDragging, isDragOver } = dragFlags(props);
  const views = useCellViews();
  const kind = cell.preset.type ?? 'terminal';
  const View = views[kind] ?? (kind === 'terminal' ? (TerminalCell as ComponentType<CellComponentProps>) : undefined);
  const placement = forceAutoPlacement ? {} : getCellPlacement(gridSize, index);
  const onInitialFit = useCallback((rows: number, cols: number) => onCellMeasured(index, rows, cols), [onCellMeasured, index]);

  const viewProps: CellComponentProps = {
    cell,
    sessionId,
    wsId,
    cellIndex: index,
    isDragging,
    isDragOver,
    onTabMouseDown,
    ...(kind === 'terminal' ? { onInitialFit } : {}),
  };
  return (
    <div
      data-cell-slot={index}
      onMouseEnter={() => onMouseEnter(index)}
      onMouseLeave={() => onMouseLeave(index)}
      onMouseUp={() => onMouseUp(index)}
      style={{ minWidth: 0, minHeight: 0, overflow: 'hidden', position: 'relative', ...placement }}
    >
      {View ? (
        // A cell that fails shows the failure in its own frame, which still closes and drags.
        <ErrorBoundary
          kind="cell"
          resetKey={cell}
          fallback={(note) => (
            <CellFrame cell={cell} cellIndex={index} isDragging={isDragging} isDragOver={isDragOver} onTabMouseDown={onTabMouseDown}>
              {note}
            </CellFrame>
          )}
        >
          <View {...viewProps} />
        </ErrorBoundary>
      ) : (
        <CellFrame cell={cell} cellIndex={index} isDragging={isDragging} isDragOver={isDragOver} onTabMouseDown={onTabMouseDown} />
      )}
    </div>
  );
}, sameSlot);
