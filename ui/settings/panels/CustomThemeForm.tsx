// The custom-theme editor. It previews the theme on the whole window while open and puts the
// stored theme back when it closes, however it closes.
import { useEffect, useMemo, useRef, useState, type ChangeEvent, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';
import { CheckIcon, TrashIcon, WarningIcon } from '../../app/icons';
import { useSettingsStore } from '../../app/settingsStore';
import { useTranslation } from '../../i18n';
import {
  ACCENT_PRESETS,
  BACKGROUND_PRESETS,
  NAME_MAX,
  accentContrast,
  applyThemePreview,
  backgroundContrast,
  backgroundFromColour,
  deriveTheme,
  isCustomBackground,
  newCustomThemeId,
  resolveBackground,
  syncThemeToDom,
  type Background,
  type CustomTheme,
} from '../../themes';

/** Text below this contrast gets a warning; below the lower floor in the error colour. */
export const CONTRAST_WARN = 4.5;
export const CONTRAST_BAD = 3;

/** What a hex field accepts while typing: an optional "#" and up to six hex digits. */
const HEX_EDIT = /^#?[0-9a-fA-F]{0,6}$/;

/** The typed text as the field keeps it ("#" first, lower case), or null when it is refused. */
export function acceptHexEdit(text: string): string | null {
  const trimmed = text.trim();
  if (!HEX_EDIT.test(trimmed)) return null;
  return `#${trimmed.replace(/^#/, '')}`.toLowerCase();
}

const RAINBOW = 'conic-gradient(#f56565, #ecc94b, #3ecf8e, #22d3ee, #8b78fa, #f56565)';

const fieldLabel: CSSProperties = {
  fontSize: '0.7rem',
  fontWeight: 700,
  letterSpacing: '0.09em',
  textTransform: 'uppercase',
  color: 'var(--text-muted)',
};

const textField: CSSProperties = {
  background: 'var(--bg-overlay)',
  color: 'var(--text-primary)',
  border: '1px solid var(--border)',
  fontSize: '0.875rem',
  fontFamily: 'inherit',
  padding: '5px 8px',
};

const hexField: CSSProperties = { ...textField, width: 96, boxSizing: 'border-box', fontFamily: 'ui-monospace, monospace' };

const invisiblePicker: CSSProperties = { position: 'absolute', inset: 0, width: '100%', height: '100%', opacity: 0, cursor: 'pointer', border: 0, padding: 0 };

function Stripes({ bg, size }: { bg: Background; size: number }) {
  return (
    <span aria-hidden="true" style={{ width: size, height: size, flexShrink: 0, display: 'flex', overflow: 'hidden', border: '1px solid var(--border)' }}>
      {[bg.bgBase, bg.bgSurface, bg.bgElevated, bg.bgOverlay].map((c, i) => (
        <span key={i} style={{ flex: 1, background: c }} />
      ))}
    </span>
  );
}

function Warning({ ratio, text }: { ratio: number; text: string }) {
  return (
    <div data-contrast-warning role="status" style={{ display: 'flex', alignItems: 'center', gap: 6, fontSize: '0.8rem', color: 'var(--text-secondary)' }}>
      <WarningIcon size={14} style={{ color: ratio < CONTRAST_BAD ? 'var(--error)' : 'var(--warning)', flexShrink: 0 }} />
      <span>{text}</span>
    </div>
  );
}

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
      <span style={fieldLabel}>{label}</span>
      {hint && <span style={{ fontSize: '0.8rem', color: 'var(--text-muted)' }}>{hint}</span>}
      {children}
    </div>
  );
}

export interface CustomThemeFormProps {
  initial?: CustomTheme;
  onDone: () => void;
}

export function CustomThemeForm({ initial, onDone }: CustomThemeFormProps) {
  const { t } = useTranslation();
  const [background, setBackground] = useState<Background>(() => (initial && resolveBackground(initial.background)) || BACKGROUND_PRESETS[0]);
  const [accent, setAccent] = useState(() => initial?.accent ?? ACCENT_PRESETS[0]);
  const [name, setName] = useState(() => initial?.name ?? '');
  const [ownColour, setOwnColour] = useState<string | null>(() => (initial && isCustomBackground(initial.background) ? initial.background.toLowerCase() : null));
  const [draft, setDraft] = useState<string | null>(null);
  const [deleteHover, setDeleteHover] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);

  const accentValid = isCustomBackground(accent);
  const ownSelected = isCustomBackground(background.id);
  const tokens = useMemo(() => (accentValid ? deriveTheme(background, accent) : null), [background, accent, accentValid]);
  const accentRatio = accentValid ? accentContrast(background, accent) : null;
  const bgRatio = ownSelected ? backgroundContrast(background) : null;
  const canSave = name.trim() !== '' && accentValid;

  useEffect(() => {
    nameRef.current?.focus();
  }, []);

  // Live preview; an incomplete accent leaves the last preview in place.
  useEffect(() => {
    if (tokens) applyThemePreview(tokens, background.mode);
  }, [tokens, background.mode]);

  // Closing, for whatever reason, shows the stored theme again.
  useEffect(
    () => () => {
      const s = useSettingsStore.getState();
      syncThemeToDom(s.themeName, s.customThemes);
    },
    [],
  );

  const chooseOwn = (colour: string) => {
    const c = colour.toLowerCase();
    setDraft(null);
    setOwnColour(c);
    setBackground(backgroundFromColour(c));
  };

  const save = () => {
    if (!canSave) return;
    const s = useSettingsStore.getState();
    const entry = { name: name.trim(), background: background.id, accent: accent.toLowerCase() };
    let id: string;
    if (initial) {
      id = initial.id;
      s.updateCustomTheme(id, entry);
    } else {
      id = newCustomThemeId(s.customThemes);
      s.addCustomTheme({ id, ...entry });
    }
    useSettingsStore.getState().setThemeName(id);
    onDone();
  };

  const remove = () => {
    if (initial) useSettingsStore.getState().deleteCustomTheme(initial.id);
    onDone();
  };

  const onFieldKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      save();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onDone();
    }
  };

  const onOwnHex = (e: ChangeEvent<HTMLInputElement>) => {
    const text = acceptHexEdit(e.target.value);
    if (text === null) return;
    if (isCustomBackground(text)) chooseOwn(text);
    else setDraft(text);
  };

  const onAccentHex = (e: ChangeEvent<HTMLInputElement>) => {
    const text = acceptHexEdit(e.target.value);
    if (text !== null) setAccent(text);
  };

  const frameAccent = accentValid ? accent : 'var(--accent)';
  const accentFg = tokens ? tokens['--accent-fg'] : 'var(--accent-fg)';

  return (
    <div
      data-theme-editor
      style={{
        display: 'flex',
        flexDirection: 'column',
        gap: 14,
        padding: 14,
        background: `color-mix(in srgb, ${frameAccent} 5%, var(--bg-base))`,
        border: `1.5px solid ${accentValid ? `${accent}55` : 'var(--border)'}`,
        transition: 'background 0.18s, border-color 0.18s',
      }}
    >
      <Field label={t('settings.theme.name')}>
        <input
          ref={nameRef}
          data-theme-name
          type="text"
          value={name}
          maxLength={NAME_MAX}
          placeholder={t('settings.theme.namePlaceholder')}
          onChange={(e) => setName(e.target.value.slice(0, NAME_MAX))}
          onKeyDown={onFieldKey}
          style={textField}
        />
      </Field>

      <Field label={t('settings.theme.background')} hint={t('settings.theme.backgroundHint')}>
        <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 6 }}>
          {BACKGROUND_PRESETS.map((p) => {
            const selected = background.id === p.id;
            return (
              <button
                key={p.id}
                type="button"
                data-background={p.id}
                aria-pressed={selected}
                title={p.name}
                onClick={() => {
                  setDraft(null);
                  setBackground(p);
                }}
                style={{
                  display: 'inline-flex',
                  alignItems: 'center',
                  gap: 6,
                  padding: '4px 8px',
                  fontFamily: 'inherit',
                  fontSize: '0.8rem',
                  cursor: 'pointer',
                  color: 'var(--text-primary)',
                  background: selected ? `color-mix(in srgb, ${frameAccent} 14%, transparent)` : 'var(--bg-overlay)',
                  border: `1.5px solid ${selected ? frameAccent : 'var(--border)'}`,
                }}
              >
                <Stripes bg={p} size={20} />
                {p.name}
              </button>
            );
          })}
          <span
            data-own-background
            title={t('settings.theme.customBackground')}
            style={{
              position: 'relative',
              display: 'inline-flex',
              alignItems: 'center',
              gap: 6,
              padding: '4px 8px',
              fontSize: '0.8rem',
              color: 'var(--text-primary)',
              background: ownSelected ? `color-mix(in srgb, ${frameAccent} 14%, transparent)` : 'var(--bg-overlay)',
              border: ownSelected ? `1.5px solid ${frameAccent}` : '1.5px dashed var(--border-strong)',
            }}
          >
            {ownColour ? (
              <Stripes bg={backgroundFromColour(ownColour)} size={20} />
            ) : (
              <span aria-hidden="true" style={{ width: 20, height: 20, borderRadius: '50%', background: RAINBOW }} />
            )}
            {t('settings.theme.own')}
            <input
              type="color"
              data-own-picker
              aria-label={t('settings.theme.customBackground')}
              value={ownColour ?? background.bgBase}
              onClick={() => {
                if (!ownSelected && ownColour) chooseOwn(ownColour);
              }}
              onChange={(e) => chooseOwn(e.target.value)}
              style={invisiblePicker}
            />
          </span>
          {ownSelected && (
            <input
              type="text"
              data-own-hex
              aria-label={t('settings.theme.customBackground')}
              value={draft ?? background.id}
              onChange={onOwnHex}
              onBlur={() => setDraft(null)}
              onKeyDown={onFieldKey}
              spellCheck={false}
              style={hexField}
            />
          )}
        </div>
        {bgRatio !== null && bgRatio < CONTRAST_WARN && (
          <Warning ratio={bgRatio} text={t('settings.theme.bgContrast', { ratio: bgRatio.toFixed(1) })} />
        )}
      </Field>

      <Field label={t('settings.theme.accent')}>
        <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 6 }}>
          {ACCENT_PRESETS.map((c) => {
            const selected = accent.toLowerCase() === c;
            return (
              <button
                key={c}
                type="button"
                data-accent={c}
                aria-pressed={selected}
                title={c}
                onClick={() => setAccent(c)}
                style={{
                  width: 26,
                  height: 26,
                  padding: 0,
                  display: 'grid',
                  placeItems: 'center',
                  cursor: 'pointer',
                  background: selected ? c : `${c}22`,
                  border: `1px solid ${selected ? c : `${c}40`}`,
                  color: accentFg,
                }}
              >
                {selected && <CheckIcon size={13} strokeWidth={3} />}
              </button>
            );
          })}
          <span
            title={t('settings.theme.customColour')}
            style={{ position: 'relative', width: 26, height: 26, boxSizing: 'border-box', background: RAINBOW, border: '1px dashed var(--border-strong)', opacity: 0.85 }}
          >
            <input
              type="color"
              data-accent-picker
              aria-label={t('settings.theme.customColour')}
              value={accentValid ? accent : '#000000'}
              onChange={(e) => setAccent(e.target.value.toLowerCase())}
              style={invisiblePicker}
            />
          </span>
          <input
            type="text"
            data-accent-hex
            aria-label={t('settings.theme.accent')}
            value={accent}
            onChange={onAccentHex}
            onKeyDown={onFieldKey}
            spellCheck={false}
            style={hexField}
          />
        </div>
        {accentRatio !== null && accentRatio < CONTRAST_WARN && (
          <Warning ratio={accentRatio} text={t('settings.theme.contrast', { ratio: accentRatio.toFixed(1) })} />
        )}
      </Field>

      <div style={{ display: 'flex', alignItems: 'center', gap: 8, paddingTop: 12, borderTop: '1px solid var(--border)' }}>
        {initial && (
          <button
            type="button"
            data-delete-theme
            aria-label={t('settings.theme.delete')}
            title={t('settings.theme.delete')}
            onClick={remove}
            onMouseEnter={() => setDeleteHover(true)}
            onMouseLeave={() => setDeleteHover(false)}
            style={{
              width: 30,
              height: 30,
              padding: 0,
              display: 'grid',
              placeItems: 'center',
              cursor: 'pointer',
              border: '1px solid #c42b1c',
              background: deleteHover ? '#c42b1c' : 'transparent',
              color: deleteHover ? '#fff' : '#c42b1c',
            }}
          >
            <TrashIcon size={14} />
          </button>
        )}
        <span style={{ flex: 1 }} />
        <button
          type="button"
          data-cancel-theme
          onClick={onDone}
          style={{ height: 30, padding: '0 14px', fontFamily: 'inherit', cursor: 'pointer', background: 'var(--bg-overlay)', color: 'var(--text-primary)', border: '1px solid var(--border)' }}
        >
          {t('common.cancel')}
        </button>
        <button
          type="button"
          data-save-theme
          disabled={!canSave}
          onClick={save}
          style={{
            height: 30,
            padding: '0 14px',
            fontFamily: 'inherit',
            fontWeight: 600,
            border: 0,
            background: frameAccent,
            color: accentFg,
            opacity: canSave ? 1 : 0.45,
            cursor: canSave ? 'pointer' : 'not-allowed',
          }}
        >
          {t('settings.theme.save')}
        </button>
      </div>
    </div>
  );
}
