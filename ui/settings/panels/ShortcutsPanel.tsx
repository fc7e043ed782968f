import { useTranslation, type TranslationKey } from '../../i18n';
import { Panel } from '../controls';

export interface ShortcutRow {
  keys: readonly string[];
  descriptionKey: TranslationKey;
}

export interface ShortcutSection {
  titleKey: TranslationKey;
  rows: readonly ShortcutRow[];
}

/** The modifier key of this platform. */
export function modifierKey(platform: string = navigator.platform): string {
  return platform.toUpperCase().includes('MAC') ? '⌘' : 'Ctrl';
}

/**
 * The key reference, documenting keys that the grid, the explorer, the terminal views, the root
 * view and the agents handle. The operating system's speech-to-text key has no counterpart on a
 * Linux desktop, so there is no "System" section.
 */
export function shortcutSections(mod: string): ShortcutSection[] {
  return [
    {
      titleKey: 'settings.shortcuts.agentNavigation',
      rows: [
        { keys: [mod, '←'], descriptionKey: 'settings.shortcuts.focusPreviousAgent' },
        { keys: [mod, '→'], descriptionKey: 'settings.shortcuts.focusNextAgent' },
        { keys: [mod, '↑'], descriptionKey: 'settings.shortcuts.focusAgentAbove' },
        { keys: [mod, '↓'], descriptionKey: 'settings.shortcuts.focusAgentBelow' },
      ],
    },
    {
      titleKey: 'explorer.title',
      rows: [{ keys: [mod, 'B'], descriptionKey: 'settings.shortcuts.toggleExplorer' }],
    },
    {
      titleKey: 'settings.shortcuts.terminal',
      rows: [
        { keys: [mod, 'Shift', 'C'], descriptionKey: 'settings.shortcuts.copySelectedText' },
        { keys: [mod, 'Shift', 'V'], descriptionKey: 'settings.shortcuts.pasteFromClipboard' },
        { keys: [mod, 'C'], descriptionKey: mod === '⌘' ? 'settings.shortcuts.copySelectionMac' : 'settings.shortcuts.copySelection' },
        { keys: [mod, 'V'], descriptionKey: 'settings.shortcuts.pasteIntoTerminal' },
      ],
    },
    {
      titleKey: 'settings.shortcuts.agentPrompts',
      rows: [
        { keys: ['Ctrl', 'J'], descriptionKey: 'settings.shortcuts.insertNewline' },
        { keys: ['\\', 'Enter'], descriptionKey: 'settings.shortcuts.alternativeNewline' },
      ],
    },
    {
      titleKey: 'settings.shortcuts.zoom',
      rows: [
        { keys: [mod, '+'], descriptionKey: 'settings.shortcuts.increaseFontSize' },
        { keys: [mod, '\u2212'], descriptionKey: 'settings.shortcuts.decreaseFontSize' },
        { keys: [mod, '0'], descriptionKey: 'settings.shortcuts.resetFontSize' },
      ],
    },
  ];
}

function KeyCap({ children }: { children: string }) {
  return (
    <kbd
      style={{
        minWidth: 28,
        height: 26,
        boxSizing: 'border-box',
        padding: '0 7px',
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: 'var(--bg-elevated)',
        border: '1px solid var(--border)',
        fontFamily: 'inherit',
        fontSize: '1rem',
        fontWeight: 700,
        color: 'var(--text-primary)',
      }}
    >
      {children}
    </kbd>
  );
}

export function ShortcutsPanel() {
  const { t } = useTranslation();
  const sections = shortcutSections(modifierKey());
  return (
    <>
      {sections.map((section) => (
        <Panel key={section.titleKey} label={t(section.titleKey)}>
          {section.rows.map((row) => (
            <div
              key={row.descriptionKey}
              data-shortcut-row
              style={{
                display: 'flex',
                alignItems: 'center',
                justifyContent: 'space-between',
                gap: 12,
                padding: '7px 10px',
                background: 'var(--bg-elevated)',
                border: '1px solid var(--border)',
              }}
            >
              <span style={{ fontSize: '0.917rem', color: 'var(--text-primary)' }}>{t(row.descriptionKey)}</span>
              <span style={{ display: 'flex', gap: 4, flexShrink: 0 }}>
                {row.keys.map((k, i) => (
                  <KeyCap key={i}>{k}</KeyCap>
                ))}
              </span>
            </div>
          ))}
        </Panel>
      ))}
    </>
  );
}
