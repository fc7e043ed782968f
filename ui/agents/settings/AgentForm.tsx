import type { CSSProperties, KeyboardEvent, ReactNode } from 'react';
import { CheckIcon, CloseIcon, LinkNodesIcon, PlusIcon } from '../../app/icons';
import { useTranslation } from '../../i18n';
import { isFormComplete, readableOn, SAVED_AGENT_COLORS, type AgentFormState } from './savedAgents';

const MONO = "'Cascadia Code','Fira Code',monospace";

export const agentInputStyle: CSSProperties = {
  background: 'var(--bg-overlay)',
  border: '1px solid var(--border)',
  borderRadius: 5,
  fontSize: '0.875rem',
  padding: '6px 10px',
  color: 'var(--text-primary)',
  fontFamily: 'inherit',
  minWidth: 0,
  boxSizing: 'border-box',
  width: '100%',
};

export function AgentSectionLabel({ children }: { children: ReactNode }) {
  return <span style={{ fontSize: '0.7rem', fontWeight: 700, letterSpacing: '0.09em', textTransform: 'uppercase', color: 'var(--text-muted)' }}>{children}</span>;
}

/** Enter submits and Escape cancels, in any field of the form. */
function formKeys(onSubmit: () => void, onCancel: () => void) {
  return (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      onSubmit();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onCancel();
    }
  };
}

export interface ChainRowsProps {
  postCommands: string[];
  onChange: (rows: string[]) => void;
  onSubmit: () => void;
  onCancel: () => void;
}

export function ChainRows({ postCommands, onChange, onSubmit, onCancel }: ChainRowsProps) {
  const { t } = useTranslation();
  const onKeyDown = formKeys(onSubmit, onCancel);
  const rows = postCommands.length > 0 ? postCommands : [''];
  return (
    <div style={{ display: 'grid', gridTemplateColumns: '1fr 2fr', gap: 6, alignItems: 'center' }}>
      {rows.map((cmd, i) => (
        <div key={i} style={{ display: 'contents' }}>
          <div style={{ display: 'flex', alignItems: 'center', gap: 6, minWidth: 0 }}>
            {i === 0 && (
              <>
                <span title={t('settings.agentForm.chainInfoTooltip')} style={{ display: 'inline-flex', alignItems: 'center', gap: 4, fontSize: '0.78rem', color: 'var(--text-muted)' }}>
                  <LinkNodesIcon size={12} />
                  {t('settings.agentForm.runsAfterFirst')}
                </span>
                <button
                  type="button"
                  data-add-chain-row
                  title={t('settings.agentForm.addCommandTooltip')}
                  onClick={() => onChange([...rows, ''])}
                  style={{ display: 'inline-flex', alignItems: 'center', gap: 3, padding: '2px 6px', border: '1px solid var(--border)', borderRadius: 4, background: 'var(--bg-overlay)', color: 'var(--text-secondary)', fontFamily: 'inherit', fontSize: '0.75rem', cursor: 'pointer' }}
                >
                  <PlusIcon size={10} />
                  {t('settings.agentForm.command')}
                </button>
              </>
            )}
          </div>
          <div style={{ display: 'flex', alignItems: 'center', gap: 4 }}>
            <input
              data-chain-row={i}
              value={cmd}
              spellCheck={false}
              placeholder={i === 0 ? t('settings.agentForm.thenRunFirst') : t('settings.agentForm.thenRunN', { n: i + 1 })}
              onChange={(e) => onChange(rows.map((r, j) => (j === i ? e.target.value : r)))}
              onKeyDown={onKeyDown}
              style={{ ...agentInputStyle, fontFamily: MONO }}
            />
            {i > 0 && (
              <button
                type="button"
                data-remove-chain-row={i}
                title={t('settings.agentForm.removeCommandTooltip', { n: i + 1 })}
                aria-label={t('settings.agentForm.removeCommandTooltip', { n: i + 1 })}
                onClick={() => onChange(rows.filter((_, j) => j !== i))}
                style={{ width: 20, height: 20, padding: 0, display: 'grid', placeItems: 'center', border: 0, background: 'transparent', color: '#ef4444', cursor: 'pointer' }}
              >
                <CloseIcon size={12} />
              </button>
            )}
          </div>
        </div>
      ))}
    </div>
  );
}

export interface AgentFormProps {
  state: AgentFormState;
  onChange: (state: AgentFormState) => void;
  onSubmit: () => void;
  onCancel: () => void;
  submitLabel: string;
}

export function AgentForm({ state, onChange, onSubmit, onCancel, submitLabel }: AgentFormProps) {
  const { t } = useTranslation();
  const onKeyDown = formKeys(onSubmit, onCancel);
  const complete = isFormComplete(state);
  const set = (patch: Partial<AgentFormState>) => onChange({ ...state, ...patch });
  return (
    <div
      data-agent-form
      style={{
        display: 'flex',
        flexDirection: 'column',
        gap: 12,
        padding: 12,
        borderRadius: 8,
        background: `color-mix(in srgb, ${state.color} 5%, var(--bg-base))`,
        border: `1.5px solid ${state.color}55`,
      }}
    >
      <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
        <AgentSectionLabel>{t('settings.agentForm.identity')}</AgentSectionLabel>
        <div style={{ display: 'grid', gridTemplateColumns: '1fr 2fr', gap: 6 }}>
          <input data-agent-name autoFocus value={state.name} placeholder={t('settings.agentForm.namePlaceholder')} onChange={(e) => set({ name: e.target.value })} onKeyDown={onKeyDown} style={agentInputStyle} />
          <input
            data-agent-command
            value={state.command}
            spellCheck={false}
            placeholder={t('settings.agentForm.commandPlaceholder')}
            onChange={(e) => set({ command: e.target.value })}
            onKeyDown={onKeyDown}
            style={{ ...agentInputStyle, fontFamily: MONO }}
          />
        </div>
      </div>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
        <AgentSectionLabel>{t('settings.agentForm.commandChain')}</AgentSectionLabel>
        <span style={{ fontSize: '0.8rem', color: 'var(--text-muted)' }}>{t('settings.agentForm.commandChainDescription')}</span>
        <ChainRows postCommands={state.postCommands} onChange={(postCommands) => set({ postCommands })} onSubmit={onSubmit} onCancel={onCancel} />
      </div>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
        <AgentSectionLabel>{t('settings.agentForm.accent')}</AgentSectionLabel>
        <div style={{ display: 'flex', flexWrap: 'wrap', gap: 6 }}>
          {SAVED_AGENT_COLORS.map((c) => {
            const chosen = c === state.color;
            return (
              <button
                key={c}
                type="button"
                data-agent-color={c}
                aria-pressed={chosen}
                title={c}
                onClick={() => set({ color: c })}
                style={{ width: 26, height: 26, padding: 0, display: 'grid', placeItems: 'center', borderRadius: 4, cursor: 'pointer', background: chosen ? c : `${c}22`, border: `1px solid ${chosen ? c : `${c}40`}`, color: readableOn(c) }}
              >
                {chosen && <CheckIcon size={13} strokeWidth={3} />}
              </button>
            );
          })}
        </div>
      </div>
      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
        <button
          type="button"
          onClick={onCancel}
          style={{ height: 30, padding: '0 14px', borderRadius: 6, border: '1px solid var(--border)', background: 'var(--bg-overlay)', color: 'var(--text-primary)', fontFamily: 'inherit', cursor: 'pointer' }}
        >
          {t('common.cancel')}
        </button>
        <button
          type="button"
          data-agent-submit
          disabled={!complete}
          onClick={onSubmit}
          style={{ height: 30, padding: '0 14px', borderRadius: 6, border: 0, fontFamily: 'inherit', fontWeight: 600, background: state.color, color: readableOn(state.color), opacity: complete ? 1 : 0.45, cursor: complete ? 'pointer' : 'not-allowed' }}
        >
          {submitLabel}
        </button>
      </div>
    </div>
  );
}
