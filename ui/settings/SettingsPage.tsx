// The settings view: a sidebar of sections beside a scrolling column with the active
// section's panels. The page's own sections are the appearance, shortcut and preference
// panels; the other sections show what their features handed in (ui/app/settingsPanels.ts).
import { Suspense, useLayoutEffect, useMemo, useState, useSyncExternalStore, type ComponentType } from 'react';
import { useAppStore } from '../app/appStore';
import { logoWhite } from '../app/logo';
import { settingsPanels, subscribeSettingsPanels, type SettingsSectionId } from '../app/settingsPanels';
import { useSettingsStore } from '../app/settingsStore';
import { useTranslation } from '../i18n';
import { resolveTheme } from '../themes';
import { SidebarNavItem } from './controls';
import { InterfacePanel } from './panels/InterfacePanel';
import { LanguagePanel } from './panels/LanguagePanel';
import { PreferencesPanel } from './panels/PreferencesPanel';
import { ShortcutsPanel } from './panels/ShortcutsPanel';
import { ThemePanel } from './panels/ThemePanel';
import { DEFAULT_SECTION, SETTINGS_SECTIONS } from './sections';

const OWN_PANELS: Record<string, readonly ComponentType[]> = {
  appearance: [InterfacePanel, ThemePanel],
  shortcuts: [ShortcutsPanel],
  preferences: [LanguagePanel, PreferencesPanel],
};

function usePanelsOf(section: string): readonly ComponentType[] {
  const handedIn = useSyncExternalStore(subscribeSettingsPanels, settingsPanels);
  return OWN_PANELS[section] ?? handedIn[section as SettingsSectionId] ?? [];
}

/** The active section: the requested one on opening, else "agents"; later requests switch it. */
function useActiveSection(): [string, (id: string) => void] {
  const [section, setSection] = useState(() => useAppStore.getState().settingsTab ?? DEFAULT_SECTION);
  const requested = useAppStore((s) => s.settingsTab);
  useLayoutEffect(() => {
    if (!requested) return;
    setSection(requested);
    // Cleared at once so that asking for the same section again switches again.
    useAppStore.getState().clearSettingsTab();
  }, [requested]);
  return [section, setSection];
}

function SidebarFooter() {
  const themeName = useSettingsStore((s) => s.themeName);
  const customThemes = useSettingsStore((s) => s.customThemes);
  const light = useMemo(() => resolveTheme(themeName, customThemes).mode === 'light', [themeName, customThemes]);
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 7, padding: '8px 10px', marginTop: 4 }}>
      <img
        src={logoWhite}
        alt="Quorvale"
        draggable={false}
        style={{ width: 18, height: 18, opacity: 0.7, filter: light ? 'invert(1) brightness(0.2)' : undefined }}
      />
      <span style={{ color: 'var(--text-muted)', fontSize: '0.833rem', fontWeight: 600, letterSpacing: '0.01em' }}>Quorvale</span>
    </div>
  );
}

function SectionPanels({ section }: { section: string }) {
  const panels = usePanelsOf(section);
  return (
    <>
      {panels.map((P, i) => (
        <P key={i} />
      ))}
    </>
  );
}

export function SettingsPage() {
  const { t } = useTranslation();
  const [section, setSection] = useActiveSection();
  return (
    <div data-settings-page style={{ height: '100%', display: 'flex', background: 'var(--bg-base)', minHeight: 0 }}>
      <div style={{ flexShrink: 0, padding: '28px 12px 40px 16px', display: 'flex' }}>
        <nav
          aria-label={t('settings.nav.preferences')}
          style={{
            width: 210,
            boxSizing: 'border-box',
            display: 'flex',
            flexDirection: 'column',
            gap: 2,
            padding: '10px 8px',
            background: 'var(--bg-surface)',
          }}
        >
          {SETTINGS_SECTIONS.map((s) => (
            <SidebarNavItem
              key={s.labelKey}
              active={s.id !== null && s.id === section}
              onClick={() => s.id && setSection(s.id)}
              icon={s.icon}
              label={t(s.labelKey)}
              comingSoon={s.id === null}
            />
          ))}
          <div style={{ flex: 1 }} />
          <SidebarFooter />
        </nav>
      </div>
      {/* Contained: without it the engine repaints far more than the field on each key typed in
          a panel's form (a quarter of a second a key on a busy machine). */}
      <div data-settings-content style={{ flex: 1, minWidth: 0, overflowY: 'auto', contain: 'content', padding: '28px 32px 40px 32px' }}>
        <div data-settings-section={section} style={{ maxWidth: 900, margin: '0 auto', display: 'flex', flexDirection: 'column', gap: 10 }}>
          <Suspense fallback={null}>
            <SectionPanels key={section} section={section} />
          </Suspense>
        </div>
      </div>
    </div>
  );
}

export default SettingsPage;
