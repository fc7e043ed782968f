// The panels of the settings sections that belong to other features. A feature hands in its
// panels with `provideSettingsPanels({ vault: [VaultPanel] })` when its module loads (a
// `lazy` component keeps the feature's code out of the start-up script); the settings page
// shows them top to bottom. A section nobody has handed panels to shows nothing.

import type { ComponentType } from 'react';

/** The sections whose panels come from other features. */
export type SettingsSectionId = 'agents' | 'studio' | 'kanban' | 'vault' | 'stats' | 'updates' | 'about';

export type SettingsPanels = Partial<Record<SettingsSectionId, readonly ComponentType[]>>;

let current: SettingsPanels = {};
const listeners = new Set<() => void>();

/** The panels handed in so far, by section. */
export function settingsPanels(): SettingsPanels {
  return current;
}

/** Sets the panels of the given sections (replacing what those sections had); others keep theirs. */
export function provideSettingsPanels(part: SettingsPanels): void {
  current = { ...current, ...part };
  for (const l of listeners) l();
}

/** Subscribes to changes of the handed-in panels; answers the unsubscribe function. */
export function subscribeSettingsPanels(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Back to no panels; for tests. */
export function resetSettingsPanels(): void {
  current = {};
  for (const l of listeners) l();
}
