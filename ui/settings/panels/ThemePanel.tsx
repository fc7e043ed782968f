import { useState, type KeyboardEvent } from 'react';
import { CheckIcon, PencilIcon, PlusIcon } from '../../app/icons';
import { useSettingsStore } from '../../app/settingsStore';
import { useTranslation } from '../../i18n';
import { appThemes, resolveTheme, syncThemeToDom } from '../../themes';
import { Panel } from '../controls';
import { CustomThemeForm } from './CustomThemeForm';

export interface ThemeCardProps {
  name: string;
  isLight: boolean;
  bgSwatch: string;
  accent: string;
  isActive: boolean;
  onClick: () => void;
  onEdit?: () => void;
  editLabel?: string;
}

const cardBase = {
  display: 'flex',
  alignItems: 'center',
  gap: 10,
  padding: '8px 10px',
  minWidth: 0,
  cursor: 'pointer',
  transition: 'border-color 0.1s, background 0.1s',
} as const;

function activateOnKey(e: KeyboardEvent, run: () => void) {
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    run();
  }
}

export function ThemeCard({ name, isLight, bgSwatch, accent, isActive, onClick, onEdit, editLabel }: ThemeCardProps) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  return (
    <div
      role="button"
      tabIndex={0}
      data-theme-card={name}
      aria-pressed={isActive}
      onClick={onClick}
      onKeyDown={(e) => e.target === e.currentTarget && activateOnKey(e, onClick)}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        ...cardBase,
        border: `1.5px solid ${isActive ? `${accent}60` : hover ? 'var(--border-strong)' : 'var(--border)'}`,
        background: isActive ? `${accent}12` : 'var(--bg-elevated)',
      }}
    >
      <span
        aria-hidden="true"
        style={{
          width: 24,
          height: 24,
          flexShrink: 0,
          boxSizing: 'border-box',
          display: 'grid',
          placeItems: 'center',
          background: bgSwatch,
          border: `1.5px solid ${accent}40`,
        }}
      >
        <span style={{ width: 10, height: 10, borderRadius: '50%', background: accent, boxShadow: `0 0 0 1.5px ${bgSwatch}` }} />
      </span>
      <span style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column' }}>
        <span style={{ fontSize: '0.875rem', fontWeight: 600, color: 'var(--text-primary)', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{name}</span>
        <span style={{ fontSize: '0.75rem', color: 'var(--text-muted)' }}>{isLight ? t('common.light') : t('common.dark')}</span>
      </span>
      {onEdit && hover ? (
        <button
          type="button"
          data-edit-theme
          aria-label={editLabel}
          title={editLabel}
          onClick={(e) => {
            e.stopPropagation();
            onEdit();
          }}
          style={{ width: 18, height: 18, padding: 0, display: 'grid', placeItems: 'center', border: 0, borderRadius: '50%', background: 'var(--bg-overlay)', color: 'var(--text-primary)', cursor: 'pointer' }}
        >
          <PencilIcon size={11} />
        </button>
      ) : (
        isActive && (
          <span aria-hidden="true" style={{ width: 18, height: 18, flexShrink: 0, borderRadius: '50%', background: accent, color: '#fff', display: 'grid', placeItems: 'center' }}>
            <CheckIcon size={11} strokeWidth={3} />
          </span>
        )
      )}
    </div>
  );
}

export function CreateThemeCard({ isActive, label, sublabel, onClick }: { isActive: boolean; label: string; sublabel: string; onClick: () => void }) {
  const [hover, setHover] = useState(false);
  const lit = hover || isActive;
  return (
    <div
      role="button"
      tabIndex={0}
      data-create-theme
      aria-pressed={isActive}
      onClick={onClick}
      onKeyDown={(e) => activateOnKey(e, onClick)}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        ...cardBase,
        border: `1.5px solid ${isActive ? 'var(--accent)' : hover ? 'var(--border-strong)' : 'var(--border)'}`,
        background: isActive ? 'var(--accent-subtle)' : 'var(--bg-elevated)',
      }}
    >
      <span
        aria-hidden="true"
        style={{
          width: 24,
          height: 24,
          flexShrink: 0,
          boxSizing: 'border-box',
          display: 'grid',
          placeItems: 'center',
          border: `1.5px dashed ${lit ? 'var(--accent)' : 'var(--border-strong)'}`,
          color: lit ? 'var(--accent)' : 'var(--text-muted)',
        }}
      >
        <PlusIcon size={12} strokeWidth={2.5} />
      </span>
      <span style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column' }}>
        <span style={{ fontSize: '0.875rem', fontWeight: 600, color: 'var(--text-primary)' }}>{label}</span>
        <span style={{ fontSize: '0.75rem', color: 'var(--text-muted)' }}>{sublabel}</span>
      </span>
    </div>
  );
}

/** The editor open below the cards: none, a new theme, or the id of the custom theme being edited. */
type Editor = null | 'new' | string;

export function ThemePanel() {
  const { t } = useTranslation();
  const themeName = useSettingsStore((s) => s.themeName);
  const customThemes = useSettingsStore((s) => s.customThemes);
  const [editor, setEditor] = useState<Editor>(null);
  // Each opening gets a fresh editor, also when the same theme is opened again.
  const [editorKey, setEditorKey] = useState(0);

  const select = (id: string) => {
    const s = useSettingsStore.getState();
    s.setThemeName(id);
    syncThemeToDom(id, s.customThemes);
    setEditor(null);
  };
  const openEditor = (which: Editor) => {
    setEditor(which);
    setEditorKey((k) => k + 1);
  };
  const editing = editor && editor !== 'new' ? customThemes.find((c) => c.id === editor) : undefined;

  return (
    <Panel label={t('settings.theme.title')}>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 8 }}>
        {appThemes.map((theme) => (
          <ThemeCard
            key={theme.id}
            name={theme.name}
            isLight={theme.mode === 'light'}
            bgSwatch={theme.swatches[0]}
            accent={theme.swatches[2]}
            isActive={themeName === theme.id}
            onClick={() => select(theme.id)}
          />
        ))}
        {customThemes.map((custom) => {
          const resolved = resolveTheme(custom.id, customThemes);
          return (
            <ThemeCard
              key={custom.id}
              name={custom.name}
              isLight={resolved.mode === 'light'}
              bgSwatch={resolved.swatches[0]}
              accent={resolved.swatches[2]}
              isActive={themeName === custom.id}
              onClick={() => select(custom.id)}
              onEdit={() => openEditor(custom.id)}
              editLabel={t('settings.theme.edit')}
            />
          );
        })}
        <CreateThemeCard isActive={editor === 'new'} label={t('settings.theme.create')} sublabel={t('settings.theme.createSub')} onClick={() => openEditor('new')} />
      </div>
      {editor && (editor === 'new' || editing) && (
        <CustomThemeForm key={editorKey} initial={editing} onDone={() => setEditor(null)} />
      )}
    </Panel>
  );
}
