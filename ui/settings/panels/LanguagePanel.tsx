import { useRef, useState } from 'react';
import { CheckIcon, ChevronDownIcon, GlobeIcon } from '../../app/icons';
import { usePopover } from '../../app/overlay/usePopover';
import { useSettingsStore } from '../../app/settingsStore';
import { LANGUAGES, useTranslation } from '../../i18n';
import { Panel } from '../controls';

export function LanguageOption({ native, label, active, onClick }: { native: string; label: string; active: boolean; onClick: () => void }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      role="option"
      aria-selected={active}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: '100%',
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        padding: '8px 12px',
        border: 0,
        textAlign: 'left',
        fontFamily: 'inherit',
        cursor: 'pointer',
        background: active ? 'var(--accent-subtle)' : hover ? 'var(--bg-elevated)' : 'transparent',
        color: active ? 'var(--accent)' : 'var(--text-primary)',
        fontWeight: active ? 600 : 400,
      }}
    >
      <span style={{ flex: 1, fontSize: '0.95rem' }}>{native}</span>
      <span style={{ fontSize: '0.8rem', color: 'var(--text-muted)', fontWeight: 400 }}>{label}</span>
      <span style={{ width: 14, display: 'inline-flex' }}>{active && <CheckIcon size={14} />}</span>
    </button>
  );
}

export function LanguagePanel() {
  const { t } = useTranslation();
  const language = useSettingsStore((s) => s.language);
  const [open, setOpen] = useState(false);
  const [hover, setHover] = useState(false);
  const boxRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const current = LANGUAGES.find((l) => l.code === language) ?? LANGUAGES[0];
  usePopover(listRef, { open, within: boxRef, onDismiss: () => setOpen(false) });

  return (
    <Panel label={t('settings.language.title')}>
      <p style={{ margin: 0, fontSize: '0.917rem', color: 'var(--text-secondary)' }}>{t('settings.language.description')}</p>
      <div ref={boxRef} style={{ position: 'relative' }}>
        <button
          type="button"
          data-language-button
          aria-haspopup="listbox"
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
          onMouseEnter={() => setHover(true)}
          onMouseLeave={() => setHover(false)}
          style={{
            width: '100%',
            display: 'flex',
            alignItems: 'center',
            gap: 10,
            padding: '9px 12px',
            fontFamily: 'inherit',
            textAlign: 'left',
            cursor: 'pointer',
            background: 'var(--bg-elevated)',
            color: 'var(--text-primary)',
            border: `1.5px solid ${open ? 'var(--accent)' : hover ? 'var(--border-strong)' : 'var(--border)'}`,
          }}
        >
          <GlobeIcon size={16} style={{ color: 'var(--accent)' }} />
          <span style={{ fontSize: '0.95rem', fontWeight: 600 }}>{current.native}</span>
          <span style={{ flex: 1, fontSize: '0.8rem', color: 'var(--text-muted)' }}>{current.label}</span>
          <ChevronDownIcon size={14} style={{ transform: open ? 'rotate(180deg)' : undefined, transition: 'transform 0.15s' }} />
        </button>
        {open && (
          <div
            ref={listRef}
            role="listbox"
            aria-label={t('settings.language.title')}
            style={{
              position: 'absolute',
              top: 'calc(100% + 4px)',
              left: 0,
              right: 0,
              zIndex: 50,
              maxHeight: 280,
              overflowY: 'auto',
              background: 'var(--bg-surface)',
              border: '1px solid var(--border-strong)',
              boxShadow: '0 12px 32px rgba(0,0,0,0.45)',
            }}
          >
            {LANGUAGES.map((l) => (
              <LanguageOption
                key={l.code}
                native={l.native}
                label={l.label}
                active={l.code === current.code}
                onClick={() => {
                  useSettingsStore.getState().setLanguage(l.code);
                  setOpen(false);
                }}
              />
            ))}
          </div>
        )}
      </div>
    </Panel>
  );
}
