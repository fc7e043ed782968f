// Hands the board cell and the board's settings section to the shell; both load on first use.
import { lazy, Suspense } from 'react';
import { provideShellServices, type CellComponentProps } from '../app/services';
import { provideSettingsPanels } from '../app/settingsPanels';
import { flushKanbanBoards } from './kanbanStore';

const LazyKanbanCell = lazy(() => import('./KanbanCell'));
function KanbanCell(props: CellComponentProps) {
  return (
    <Suspense fallback={null}>
      <LazyKanbanCell {...props} />
    </Suspense>
  );
}

provideShellServices({ cells: { kanban: KanbanCell }, flushBeforeClose: flushKanbanBoards });
provideSettingsPanels({ kanban: [lazy(() => import('./KanbanSettingsPanel'))] });
