// The sidebar's sections, in order. The "Media" entry has no section: it is shown disabled.
import {
  BarChartIcon,
  CanvasNodesIcon,
  Grid2x2Icon,
  InfoIcon,
  KeyboardIcon,
  KeyIcon,
  LayoutColumnsIcon,
  MediaPlayerIcon,
  PaletteIcon,
  RefreshIcon,
  SlidersIcon,
  type IconComponent,
} from '../app/icons';
import type { TranslationKey } from '../i18n';

export interface SettingsSection {
  id: string | null;
  labelKey: TranslationKey;
  icon: IconComponent;
}

export const SETTINGS_SECTIONS: readonly SettingsSection[] = [
  { id: 'agents', labelKey: 'settings.nav.agents', icon: Grid2x2Icon },
  { id: 'studio', labelKey: 'settings.nav.studio', icon: CanvasNodesIcon },
  { id: 'kanban', labelKey: 'settings.nav.kanban', icon: LayoutColumnsIcon },
  { id: null, labelKey: 'settings.nav.media', icon: MediaPlayerIcon },
  { id: 'vault', labelKey: 'settings.nav.vault', icon: KeyIcon },
  { id: 'appearance', labelKey: 'settings.nav.appearance', icon: PaletteIcon },
  { id: 'shortcuts', labelKey: 'settings.nav.shortcuts', icon: KeyboardIcon },
  { id: 'preferences', labelKey: 'settings.nav.preferences', icon: SlidersIcon },
  { id: 'stats', labelKey: 'settings.nav.usage', icon: BarChartIcon },
  { id: 'updates', labelKey: 'settings.nav.updates', icon: RefreshIcon },
  { id: 'about', labelKey: 'settings.nav.about', icon: InfoIcon },
];

export const DEFAULT_SECTION = 'agents';
