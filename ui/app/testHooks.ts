// Page hooks for the end-to-end suite. Loaded only when the page is driven by WebDriver, which
// only test builds of the host allow.

import { resolveTheme, appThemes } from '../themes';
import { useSettingsStore } from './settingsStore';

function terminalPalette() {
  const { themeName, customThemes } = useSettingsStore.getState();
  return resolveTheme(themeName, customThemes).xterm;
}

Object.assign(window, {
  __quorvaleTest: { settings: useSettingsStore, terminalPalette, appThemes },
});
