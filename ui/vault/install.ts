// Hands the vault section's panel to the settings page; its code loads with the section.
import { lazy } from 'react';
import { provideSettingsPanels } from '../app/settingsPanels';

export function installVaultSettings(): void {
  provideSettingsPanels({ vault: [lazy(() => import('./VaultPanel'))] });
}
