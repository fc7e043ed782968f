// Hands the studio's screen and its settings section to the shell; their code loads when first shown.
import { lazy } from 'react';
import { provideShellServices } from '../app/services';
import { provideSettingsPanels } from '../app/settingsPanels';

export function installStudio(): void {
  provideShellServices({ screens: { studio: lazy(() => import('./CanvasScreen')) } });
  provideSettingsPanels({ studio: [lazy(() => import('./StudioSettingsPanel').then((m) => ({ default: m.StudioSettingsPanel })))] });
}
