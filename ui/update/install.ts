// Hands the update and about panels to the settings page and the waiting-release notice to
// the status bar; the panels' code loads with their sections.
import { lazy } from 'react';
import { provideSettingsPanels } from '../app/settingsPanels';
import { provideStatusBarParts } from '../app/statusbar/slots';
import { UpdateIndicator } from './UpdateIndicator';

export function installUpdates(): void {
  provideSettingsPanels({
    updates: [lazy(() => import('./UpdatePanel'))],
    about: [lazy(() => import('./AboutPanel'))],
  });
  provideStatusBarParts({ UpdateIndicator });
}
