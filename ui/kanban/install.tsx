// Hands the board cell and the board's settings section to the shell; both load on first use.
import { lazy } from 'react';
import { lazyCell } from '../app/lazyCell';
import { provideShellServices } from '../app/services';
import { provideSettingsPanels } from '../app/settingsPanels';
import { flushKanbanBoards } from './kanbanStore';

provideShellServices({ cells: { kanban: lazyCell(() => import('./KanbanCell')) }, flushBeforeClose: flushKanbanBoards });
provideSettingsPanels({ kanban: [lazy(() => import('./KanbanSettingsPanel'))] });
