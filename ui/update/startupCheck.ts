// The update check each window runs once when its root view mounts.
import { useAppStore } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import { checkForUpdate } from './api';

/** Announces a newer release unless the user put exactly that version off; failures are swallowed. */
export async function runStartupUpdateCheck(): Promise<void> {
  try {
    const info = await checkForUpdate();
    if (!info) return;
    if (useSettingsStore.getState().dismissedUpdateVersion === info.version) return;
    useAppStore.getState().setPendingUpdate({ version: info.version, body: info.body ?? '' });
  } catch {
    // The next load asks again.
  }
}
