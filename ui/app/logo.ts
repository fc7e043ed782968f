// The white product logo, drawn for dark backgrounds; on light themes every place that shows it
// darkens it with one filter.
import { useMemo } from 'react';
import logoWhite from '../../assets/logo-white.svg';
import { resolveTheme } from '../themes';
import { useSettingsStore } from './settingsStore';

export { logoWhite };

export const LIGHT_LOGO_FILTER = 'invert(1) brightness(0.2)';

/** True while the active theme is a light one. */
export function useLightTheme(): boolean {
  const themeName = useSettingsStore((s) => s.themeName);
  const customThemes = useSettingsStore((s) => s.customThemes);
  return useMemo(() => resolveTheme(themeName, customThemes).mode === 'light', [themeName, customThemes]);
}
