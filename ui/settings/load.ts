// The settings page is a module of its own. The shell gets it as a lazily loaded screen, and
// the module is fetched in the background once the window is idle, so that opening the
// settings later shows them at once.
import { lazy } from 'react';
import { provideShellServices } from '../app/services';

const loadSettingsPage = () => import('./SettingsPage');

export function installSettingsScreen(): void {
  provideShellServices({ screens: { settings: lazy(loadSettingsPage) } });
}

/** Asks for the module when the window is idle (at most 4 s later), or after 1.5 s without idle callbacks. */
export function preloadSettingsPage(load: () => Promise<unknown> = loadSettingsPage): void {
  const run = () => {
    load().catch(() => {
      // The view asks again when it is first shown.
    });
  };
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(run, { timeout: 4000 });
  else window.setTimeout(run, 1500);
}
