// Hands the agents section's panels to the settings page; their code loads with the section.
import { lazy } from 'react';
import { provideSettingsPanels } from '../../app/settingsPanels';

export function installAgentSettings(): void {
  provideSettingsPanels({
    agents: [
      lazy(() => import('./DefaultLaunchPanel').then((m) => ({ default: m.DefaultLaunchPanel }))),
      lazy(() => import('./VisibleAgentsPanel').then((m) => ({ default: m.VisibleAgentsPanel }))),
      lazy(() => import('./DangerousModePanel').then((m) => ({ default: m.DangerousModePanel }))),
    ],
  });
}
