import { useLayoutEffect } from 'react';
import { useTranslation } from '../i18n';
import { syncThemeToDom } from '../themes';
import { useSettingsStore } from './settingsStore';

export function App() {
  const { t, lang } = useTranslation();
  const themeName = useSettingsStore((s) => s.themeName);
  const customThemes = useSettingsStore((s) => s.customThemes);

  useLayoutEffect(() => {
    syncThemeToDom(themeName, customThemes);
  }, [themeName, customThemes]);

  useLayoutEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);

  return (
    <main className="app-shell flex h-full flex-col items-center justify-center gap-2">
      <h1 className="text-2xl font-semibold">Quorvale</h1>
      <p style={{ color: 'var(--text-secondary)' }}>{t('welcome.eyebrow')}</p>
    </main>
  );
}
