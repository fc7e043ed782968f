// The vault section while the vault is open: introduction, security card, add form and the
// stored keys with copy, edit, inject switch and delete.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { CheckIcon, CloseIcon, CopyIcon, EyeIcon, EyeOffIcon, KeyIcon, PencilIcon, PlusIcon, ShieldCheckIcon } from '../app/icons';
import { useTranslation } from '../i18n';
import {
  errorText,
  isRedactable,
  REDACT_MIN_LEN,
  vaultAdd,
  vaultCopySecret,
  vaultDelete,
  vaultErrorMessage,
  vaultList,
  vaultReset,
  vaultUpdate,
  type SecurityStatus,
  type VaultPatch,
  type VaultSummary,
} from './api';
import { envFieldText, Field, inputStyle, MONO, Toggle, VaultCard } from './primitives';
import { SecurityPanel } from './SecurityPanel';

export const COPIED_FEEDBACK_MS = 2600;
const RED = '#f56565';
const GREEN = '#3ecf8e';
const AMBER = '#f6ad55';
const WIPE_RED = '#c42b1c';

const errorLine = (message: string, alert = false) => (
  <div role={alert ? 'alert' : undefined} data-vault-error style={{ color: RED, fontSize: '0.82rem' }}>
    {message}
  </div>
);

function IconBtn({ label, title, onClick, active, danger, children, ...rest }: {
  label: string;
  title: string;
  onClick: () => void;
  active?: boolean;
  danger?: boolean;
  children: ReactNode;
} & Record<`data-${string}`, string | boolean>) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      aria-label={label}
      title={title}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      {...rest}
      style={{
        width: 26,
        height: 26,
        padding: 0,
        display: 'grid',
        placeItems: 'center',
        border: 0,
        borderRadius: 6,
        cursor: 'pointer',
        background: active ? 'var(--accent-subtle)' : hover ? 'var(--bg-overlay)' : 'transparent',
        color: danger && hover ? RED : active ? 'var(--accent)' : 'var(--text-secondary)',
      }}
    >
      {children}
    </button>
  );
}

/**
 * A password field with a show/hide eye at its right edge. Without `value` the field keeps its own
 * text (read through `inputRef`).
 */
function SecretInput({ value, inputRef, onChange, onEnter, onEscape, placeholder, shown, onToggleShown, autoFocus, ...rest }: {
  value?: string;
  inputRef?: RefObject<HTMLInputElement | null>;
  onChange: (v: string) => void;
  onEnter: () => void;
  onEscape?: () => void;
  placeholder: string;
  shown: boolean;
  onToggleShown: () => void;
  autoFocus?: boolean;
} & Record<`data-${string}`, string | boolean>) {
  const { t } = useTranslation();
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      onEnter();
    } else if (e.key === 'Escape' && onEscape) {
      e.preventDefault();
      e.stopPropagation();
      onEscape();
    }
  };
  return (
    <div style={{ position: 'relative' }}>
      <input
        {...rest}
        ref={inputRef}
        type={shown ? 'text' : 'password'}
        value={value}
        placeholder={placeholder}
        autoFocus={autoFocus}
        spellCheck={false}
        autoComplete="off"
        autoCapitalize="off"
        autoCorrect="off"
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
        style={{ ...inputStyle, fontFamily: MONO, fontSize: '0.82rem', paddingRight: 34 }}
      />
      <button
        type="button"
        aria-label={shown ? t('vault.value.hide') : t('vault.value.show')}
        onClick={onToggleShown}
        style={{ position: 'absolute', right: 4, top: 4, width: 24, height: 24, padding: 0, display: 'grid', placeItems: 'center', border: 0, background: 'transparent', color: 'var(--text-muted)', cursor: 'pointer' }}
      >
        {shown ? <EyeOffIcon size={14} /> : <EyeIcon size={14} />}
      </button>
    </div>
  );
}

export interface UnlockedVaultProps {
  status: SecurityStatus;
  refreshStatus: () => void;
  onRelock: () => void;
}

export function UnlockedVault({ status, refreshStatus, onRelock }: UnlockedVaultProps) {
  const { t } = useTranslation();
  const [list, setList] = useState<VaultSummary[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loadRound, setLoadRound] = useState(0);

  // The add form's fields keep their own text: a key typed there changes no state of this view
  // unless it changes what the form shows (the button, the warning), so each key shows at once
  // and a key never waits behind a render (keys waiting in line would land in the next field
  // once a click moved the focus).
  const nameField = useRef<HTMLInputElement>(null);
  const envField = useRef<HTMLInputElement>(null);
  const valueField = useRef<HTMLInputElement>(null);
  const [filled, setFilled] = useState(false);
  const [warning, setWarning] = useState<'short' | 'nonAscii' | null>(null);
  const [inject, setInject] = useState(true);
  const [valueShown, setValueShown] = useState(false);
  const [adding, setAdding] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);

  const [resetOpen, setResetOpen] = useState(false);
  const [resetText, setResetText] = useState('');
  const [resetting, setResetting] = useState(false);
  const [resetError, setResetError] = useState<string | null>(null);

  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  const [copied, setCopied] = useState<{ id: string; seconds: number } | null>(null);
  const [rowError, setRowError] = useState<{ id: string; message: string } | null>(null);

  const [editing, setEditing] = useState<string | null>(null);
  const [editName, setEditName] = useState('');
  const [editEnv, setEditEnv] = useState('');
  const [editValue, setEditValue] = useState('');
  const [editShown, setEditShown] = useState(false);
  const [saving, setSaving] = useState(false);
  const [editError, setEditError] = useState<string | null>(null);

  const addRunning = useRef(false);
  const saveRunning = useRef(false);
  const copyTimer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(copyTimer.current), []);

  /** A locked vault hands over to the frame and shows nothing; answers whether it did. */
  const guard = useCallback(
    (error: unknown) => {
      if (!errorText(error).includes('VAULT_LOCKED')) return false;
      onRelock();
      refreshStatus();
      return true;
    },
    [onRelock, refreshStatus],
  );

  useEffect(() => {
    let live = true;
    vaultList().then(
      (entries) => {
        if (!live) return;
        setList(entries);
        setLoadError(null);
        setLoaded(true);
      },
      (e) => {
        if (!live || guard(e)) return;
        setLoadError(vaultErrorMessage(e, t));
        setLoaded(true);
      },
    );
    return () => {
      live = false;
    };
    // Loaded on appearance, and again after a wipe that failed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loadRound]);

  const replace = (entry: VaultSummary) => setList((l) => l.map((x) => (x.id === entry.id ? entry : x)));

  const formText = () => ({ name: nameField.current?.value ?? '', env: envField.current?.value ?? '', value: valueField.current?.value ?? '' });
  // What the form shows of its fields' text; setting an unchanged value renders nothing.
  const formChanged = () => {
    const f = formText();
    setFilled(f.name.trim() !== '' && f.env.trim() !== '' && f.value.trim() !== '');
    const v = f.value.trim();
    setWarning(v === '' || isRedactable(v) ? null : v.length < REDACT_MIN_LEN ? 'short' : 'nonAscii');
    setFormError(null);
  };
  const canAdd = filled && !adding;
  const add = async () => {
    if (addRunning.current || !canAdd) return;
    const { name, env, value } = formText();
    addRunning.current = true;
    setFormError(null);
    setAdding(true);
    try {
      const entry = await vaultAdd(name, env, value, inject);
      setList((l) => [...l, entry]);
      for (const field of [nameField, envField, valueField]) if (field.current) field.current.value = '';
      formChanged();
      setInject(true);
      setValueShown(false);
    } catch (e) {
      if (!guard(e)) setFormError(vaultErrorMessage(e, t));
    } finally {
      addRunning.current = false;
      setAdding(false);
    }
  };

  const toggleInject = async (entry: VaultSummary) => {
    setRowError(null);
    try {
      replace(await vaultUpdate(entry.id, { inject: !entry.inject }));
    } catch (e) {
      if (!guard(e)) setRowError({ id: entry.id, message: vaultErrorMessage(e, t) });
    }
  };

  const copySecret = async (entry: VaultSummary) => {
    setRowError(null);
    try {
      const seconds = await vaultCopySecret(entry.id);
      setCopied({ id: entry.id, seconds });
      window.clearTimeout(copyTimer.current);
      copyTimer.current = window.setTimeout(() => setCopied((c) => (c?.id === entry.id ? null : c)), COPIED_FEEDBACK_MS);
    } catch (e) {
      if (!guard(e)) setRowError({ id: entry.id, message: vaultErrorMessage(e, t) });
    }
  };

  const openRotate = (entry: VaultSummary) => {
    setEditing((open) => (open === entry.id ? null : entry.id));
    setEditName(entry.name);
    setEditEnv(entry.env);
    setEditValue('');
    setEditShown(false);
    setEditError(null);
    setConfirmDelete(null);
  };

  const closeEditor = () => {
    setEditing(null);
    setEditValue('');
    setEditShown(false);
  };

  const saveRotate = async (entry: VaultSummary) => {
    if (saveRunning.current) return;
    const patch: VaultPatch = {};
    const n = editName.trim();
    const v = editEnv.trim();
    if (n !== '' && n !== entry.name) patch.name = n;
    if (v !== '' && v !== entry.env) patch.env = v;
    if (editValue.trim() !== '') patch.value = editValue;
    if (Object.keys(patch).length === 0) {
      closeEditor();
      return;
    }
    saveRunning.current = true;
    setSaving(true);
    setEditError(null);
    try {
      replace(await vaultUpdate(entry.id, patch));
      closeEditor();
    } catch (e) {
      if (!guard(e)) setEditError(vaultErrorMessage(e, t));
    } finally {
      saveRunning.current = false;
      setSaving(false);
    }
  };

  const remove = async (entry: VaultSummary) => {
    setRowError(null);
    try {
      await vaultDelete(entry.id);
      setList((l) => l.filter((x) => x.id !== entry.id));
      if (editing === entry.id) closeEditor();
    } catch (e) {
      if (!guard(e)) setRowError({ id: entry.id, message: vaultErrorMessage(e, t) });
    } finally {
      setConfirmDelete(null);
    }
  };

  // A wipe that fails leaves the file where it was: the failure is shown and the vault is read
  // again, so the screen never claims an empty vault that the disk still holds.
  const doLoadErrorReset = async () => {
    if (resetText !== 'RESET' || resetting) return;
    setResetting(true);
    setResetError(null);
    try {
      await vaultReset();
      setList([]);
      setLoadError(null);
      setResetOpen(false);
      setResetText('');
      setRowError(null);
      setFormError(null);
    } catch (e) {
      if (!guard(e)) {
        setResetError(vaultErrorMessage(e, t));
        setLoaded(false);
        setLoadRound((r) => r + 1);
      }
    } finally {
      refreshStatus();
      setResetting(false);
    }
  };

  const valueWarning =
    warning === 'short' ? t('vault.add.warnShort', { min: REDACT_MIN_LEN }) : warning === 'nonAscii' ? t('vault.add.warnNonAscii') : null;

  return (
    <>
      <VaultCard label={t('vault.title')}>
        <div style={{ display: 'flex', gap: 10, alignItems: 'flex-start' }}>
          <ShieldCheckIcon size={15} style={{ color: 'var(--accent)', flexShrink: 0, marginTop: 2 }} />
          <p style={{ margin: 0, fontSize: '0.85rem', lineHeight: 1.5, color: 'var(--text-secondary)' }}>{t('vault.intro')}</p>
        </div>
      </VaultCard>

      <SecurityPanel status={status} refreshStatus={refreshStatus} />

      <VaultCard label={t('vault.add.title')}>
        <div style={{ display: 'flex', gap: 10 }}>
          <Field label={t('vault.add.name')} hint={t('vault.add.nameHint')} grow={1}>
            <input ref={nameField} data-vault-add-name placeholder="OpenAI" onChange={formChanged} style={inputStyle} />
          </Field>
          <Field label={t('vault.add.env')} hint={t('vault.add.envHint')} grow={1}>
            <input
              ref={envField}
              data-vault-add-env
              placeholder="OPENAI_API_KEY"
              spellCheck={false}
              onChange={(e) => {
                normaliseEnvField(e.currentTarget);
                formChanged();
              }}
              style={{ ...inputStyle, fontFamily: MONO, fontSize: '0.82rem' }}
            />
          </Field>
        </div>
        <Field label={t('vault.add.secret')} hint={t('vault.add.secretHint')}>
          <SecretInput
            data-vault-add-value
            inputRef={valueField}
            onChange={formChanged}
            onEnter={() => void add()}
            placeholder="sk-proj-…"
            shown={valueShown}
            onToggleShown={() => setValueShown((s) => !s)}
          />
        </Field>
        {valueWarning && (
          <div data-vault-warning style={{ color: AMBER, fontSize: '0.78rem' }}>
            {valueWarning}
          </div>
        )}
        <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
          <Toggle on={inject} onClick={() => setInject((v) => !v)} label={t('vault.add.expose')} />
          <span style={{ fontSize: '0.85rem', color: 'var(--text-secondary)' }}>{t('vault.add.expose')}</span>
        </div>
        {formError && errorLine(formError)}
        <div>
          <button
            type="button"
            data-vault-add
            disabled={!canAdd}
            onClick={() => void add()}
            style={{
              display: 'inline-flex',
              alignItems: 'center',
              gap: 6,
              height: 32,
              padding: '0 14px',
              border: 0,
              borderRadius: 6,
              fontFamily: 'inherit',
              fontWeight: 600,
              cursor: canAdd ? 'pointer' : 'not-allowed',
              background: canAdd ? 'var(--accent)' : 'var(--bg-elevated)',
              color: canAdd ? 'var(--accent-fg)' : 'var(--text-muted)',
            }}
          >
            <PlusIcon size={13} />
            {adding ? t('vault.saving') : t('vault.add.button')}
          </button>
        </div>
      </VaultCard>

      <VaultCard label={list.length > 0 ? `${t('vault.list.title')} (${list.length})` : t('vault.list.title')}>
        {!loaded ? (
          <span style={{ fontSize: '0.85rem', color: 'var(--text-muted)' }}>{t('common.loading')}</span>
        ) : loadError !== null ? (
          <div data-vault-load-error style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
            {errorLine(loadError)}
            {resetError && errorLine(resetError, true)}
            {!resetOpen ? (
              <button
                type="button"
                data-vault-forgot
                onClick={() => setResetOpen(true)}
                style={{ alignSelf: 'flex-start', padding: 0, border: 0, background: 'transparent', color: 'var(--text-secondary)', textDecoration: 'underline', cursor: 'pointer', fontFamily: 'inherit', fontSize: '0.8rem' }}
              >
                {t('vault.locked.forgot')}
              </button>
            ) : (
              <WipeBox text={resetText} onText={setResetText} onWipe={() => void doLoadErrorReset()} busy={resetting} />
            )}
          </div>
        ) : list.length === 0 ? (
          <span data-vault-empty style={{ fontSize: '0.85rem', color: 'var(--text-muted)' }}>{t('vault.list.empty')}</span>
        ) : (
          <>
            {list.map((entry) => (
              <div key={entry.id} style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
                <div
                  data-vault-row={entry.env}
                  style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '8px 10px', background: 'var(--bg-elevated)', borderRadius: 6 }}
                >
                  <KeyIcon size={14} style={{ color: 'var(--accent)', flexShrink: 0 }} />
                  <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column' }}>
                    <span style={{ fontWeight: 600, color: 'var(--text-primary)' }}>{entry.name}</span>
                    <span style={{ fontFamily: MONO, fontSize: '0.78rem', color: 'var(--text-muted)', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
                      ${entry.env} · {entry.preview}
                    </span>
                  </div>
                  <span style={{ fontSize: '0.78rem', color: 'var(--text-muted)' }}>{entry.inject ? t('vault.list.agents') : t('vault.list.off')}</span>
                  <Toggle on={entry.inject} onClick={() => void toggleInject(entry)} label={t('vault.add.expose')} />
                  <IconBtn
                    data-vault-copy={entry.env}
                    label={t('vault.list.copyName', { name: entry.name })}
                    title={t('vault.list.copyKey')}
                    onClick={() => void copySecret(entry)}
                  >
                    {copied?.id === entry.id ? <CheckIcon size={14} style={{ color: GREEN }} /> : <CopyIcon size={14} />}
                  </IconBtn>
                  {copied?.id === entry.id && (
                    <span data-vault-copied style={{ color: GREEN, fontSize: '0.78rem' }}>
                      {t('vault.list.copied', { seconds: copied.seconds })}
                    </span>
                  )}
                  <IconBtn
                    data-vault-edit={entry.env}
                    label={t('vault.list.editName', { name: entry.name })}
                    title={t('vault.list.editKey')}
                    active={editing === entry.id}
                    onClick={() => openRotate(entry)}
                  >
                    <PencilIcon size={14} />
                  </IconBtn>
                  {confirmDelete === entry.id ? (
                    <>
                      <button
                        type="button"
                        data-vault-confirm-delete
                        onClick={() => void remove(entry)}
                        style={{ height: 26, padding: '0 10px', border: 0, borderRadius: 6, background: WIPE_RED, color: '#fff', fontFamily: 'inherit', cursor: 'pointer' }}
                      >
                        {t('common.delete')}
                      </button>
                      <button
                        type="button"
                        onClick={() => setConfirmDelete(null)}
                        style={{ height: 26, padding: '0 10px', border: 0, borderRadius: 6, background: 'var(--bg-overlay)', color: 'var(--text-primary)', fontFamily: 'inherit', cursor: 'pointer' }}
                      >
                        {t('common.cancel')}
                      </button>
                    </>
                  ) : (
                    <IconBtn
                      data-vault-delete={entry.env}
                      label={t('vault.list.deleteName', { name: entry.name })}
                      title={t('vault.list.deleteKey')}
                      danger
                      onClick={() => {
                        if (editing) closeEditor();
                        setConfirmDelete(entry.id);
                      }}
                    >
                      <CloseIcon size={14} />
                    </IconBtn>
                  )}
                </div>
                {rowError?.id === entry.id && errorLine(rowError.message, true)}
                {editing === entry.id && (
                  <div data-vault-editor style={{ display: 'flex', flexDirection: 'column', gap: 8, padding: '10px', border: '1px solid var(--border)', borderRadius: 6 }}>
                    <div style={{ display: 'flex', gap: 10 }}>
                      <Field label={t('vault.add.name')} grow={1}>
                        <input
                          data-vault-edit-name
                          value={editName}
                          onChange={(e) => {
                            setEditName(e.target.value);
                            setEditError(null);
                          }}
                          style={inputStyle}
                        />
                      </Field>
                      <Field label={t('vault.add.env')} grow={1}>
                        <input
                          data-vault-edit-env
                          value={editEnv}
                          spellCheck={false}
                          onChange={(e) => {
                            setEditEnv(envFieldText(e.target.value));
                            setEditError(null);
                          }}
                          style={{ ...inputStyle, fontFamily: MONO, fontSize: '0.82rem' }}
                        />
                      </Field>
                    </div>
                    <SecretInput
                      data-vault-edit-value
                      value={editValue}
                      onChange={(v) => {
                        setEditValue(v);
                        setEditError(null);
                      }}
                      onEnter={() => void saveRotate(entry)}
                      onEscape={closeEditor}
                      placeholder={t('vault.rotate.placeholder', { env: `$${entry.env}` })}
                      shown={editShown}
                      onToggleShown={() => setEditShown((s) => !s)}
                      autoFocus
                    />
                    <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
                      <button
                        type="button"
                        data-vault-edit-save
                        disabled={editName.trim() === '' || editEnv.trim() === '' || saving}
                        onClick={() => void saveRotate(entry)}
                        style={{ height: 28, padding: '0 12px', border: 0, borderRadius: 6, background: 'var(--accent)', color: 'var(--accent-fg)', fontFamily: 'inherit', fontWeight: 600, cursor: 'pointer' }}
                      >
                        {saving ? t('vault.saving') : t('common.save')}
                      </button>
                      <button
                        type="button"
                        onClick={closeEditor}
                        style={{ height: 28, padding: '0 12px', border: 0, borderRadius: 6, background: 'var(--bg-overlay)', color: 'var(--text-primary)', fontFamily: 'inherit', cursor: 'pointer' }}
                      >
                        {t('common.cancel')}
                      </button>
                      <span style={{ fontSize: '0.78rem', color: 'var(--text-muted)' }}>{t('vault.edit.valueHint')}</span>
                    </div>
                    {editError && errorLine(editError)}
                  </div>
                )}
              </div>
            ))}
            <p style={{ margin: 0, fontSize: '0.78rem', color: 'var(--text-muted)' }}>{t('vault.list.note')}</p>
          </>
        )}
      </VaultCard>
    </>
  );
}

/** Writes a variable field's text as a variable name, the caret staying after the same text. */
function normaliseEnvField(el: HTMLInputElement): void {
  const text = el.value;
  const next = envFieldText(text);
  if (next === text) return;
  const caret = el.selectionStart ?? text.length;
  el.value = next;
  const at = envFieldText(text.slice(0, caret)).length;
  el.setSelectionRange(at, at);
}

/** The "type RESET" box that wipes the vault. */
export function WipeBox({ text, onText, onWipe, busy = false }: { text: string; onText: (t: string) => void; onWipe: () => void; busy?: boolean }) {
  const { t } = useTranslation();
  const armed = text === 'RESET' && !busy;
  return (
    <div data-vault-wipe style={{ display: 'flex', flexDirection: 'column', gap: 8, padding: 10, border: '1px solid var(--border)', borderRadius: 6 }}>
      <span style={{ fontSize: '0.8rem', color: 'var(--text-secondary)' }}>{t('vault.reset.warning')}</span>
      <input
        data-vault-wipe-input
        value={text}
        placeholder="RESET"
        spellCheck={false}
        onChange={(e) => onText(e.target.value.toUpperCase())}
        style={{ ...inputStyle, textAlign: 'center' }}
      />
      <button
        type="button"
        data-vault-wipe-button
        disabled={!armed}
        onClick={onWipe}
        style={{
          height: 30,
          border: 0,
          borderRadius: 6,
          fontFamily: 'inherit',
          fontWeight: 600,
          cursor: armed ? 'pointer' : 'not-allowed',
          background: armed ? WIPE_RED : 'var(--bg-elevated)',
          color: armed ? '#fff' : 'var(--text-muted)',
        }}
      >
        {t('vault.reset.wipe')}
      </button>
    </div>
  );
}
