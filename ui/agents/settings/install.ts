// Hands the agents section's panels and the usage meters' section to the settings page; their
// code loads with the section.
import { lazy } from 'react';
import { provideSettingsPanels } from '../../app/settingsPanels';

export function installAgentSettings(): void {
  provideSettingsPanels({
    agents: [
      lazy(() => import('./DefaultLaunchPanel').then((m) => ({ default: m.DefaultLaunchPanel }))),
      lazy(() => import('./VisibleAgentsPanel').then((m) => ({ default: m.VisibleAgentsPanel }))),
      lazy(() => import('./DangerousModePanel').then((m) => ({ default: m.DangerousModePanel }))),
    ],
    stats: [lazy(() => import('../UsageMetersPanel').then((m) => ({ default: m.UsageMetersPanel })))],
  });
}
