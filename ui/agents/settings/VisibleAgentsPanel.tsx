import { useState } from 'react';
import { CheckIcon, ChevronRightIcon, CloseIcon, PencilIcon, PlusIcon } from '../../app/icons';
import { useSettingsStore } from '../../app/settingsStore';
import { useTranslation } from '../../i18n';
import { Panel } from '../../settings/controls';
import { agentPresets, getPostCommands, savedAgentToPreset, type AgentPreset, type SavedAgent } from '../presets';
import { AgentForm } from './AgentForm';
import { AgentIcon } from './DefaultLaunchPanel';
import { emptyAgentForm, isFormComplete, savedAgentFromForm, type AgentFormState } from './savedAgents';

function toggled(list: readonly string[], id: string): string[] {
  return list.includes(id) ? list.filter((x) => x !== id) : [...list, id];
}

function CheckCircle({ on, color }: { on: boolean; color: string }) {
  return (
    <span aria-hidden="true" style={{ width: 18, height: 18, flexShrink: 0, borderRadius: '50%', display: 'grid', placeItems: 'center', background: on ? color : 'transparent', border: on ? 0 : '1.5px solid var(--border-strong)', color: '#fff' }}>
      {on && <CheckIcon size={11} strokeWidth={3} />}
    </span>
  );
}

const card = (visible: boolean, color: string, outlined = false) =>
  ({
    display: 'flex',
    alignItems: 'center',
    gap: 10,
    padding: '7px 10px',
    cursor: 'pointer',
    border: `1px solid ${outlined ? 'var(--accent)' : visible ? `${color}60` : 'var(--border)'}`,
    background: visible ? `${color}12` : 'var(--bg-elevated)',
    opacity: visible ? 1 : 0.55,
    minWidth: 0,
  }) as const;

export function AgentVisibilityCard({ preset, visible, onClick }: { preset: AgentPreset; visible: boolean; onClick: () => void }) {
  return (
    <div role="button" tabIndex={0} data-visibility-card={preset.id} aria-pressed={visible} onClick={onClick} onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), onClick())} style={card(visible, preset.color)}>
      <AgentIcon preset={preset} />
      <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', fontWeight: 500, color: 'var(--text-primary)' }}>{preset.name}</span>
      <CheckCircle on={visible} color={preset.color} />
    </div>
  );
}

function SavedAgentCard({ agent, visible, editing, onToggle, onEdit, onDelete }: {
  agent: SavedAgent;
  visible: boolean;
  editing: boolean;
  onToggle: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const { t } = useTranslation();
  const preset = savedAgentToPreset(agent);
  const follow = getPostCommands(agent);
  return (
    <div role="button" tabIndex={0} data-saved-agent-card={agent.id} aria-pressed={visible} onClick={onToggle} style={card(visible, agent.color, editing)}>
      <AgentIcon preset={preset} />
      <span style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column' }}>
        <span style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', fontWeight: 500, color: 'var(--text-primary)' }}>{agent.name}</span>
        {follow.length > 0 && (
          <span data-follow-up style={{ display: 'flex', alignItems: 'center', gap: 3, fontSize: '0.75rem', color: 'var(--text-muted)', overflow: 'hidden', whiteSpace: 'nowrap' }}>
            <ChevronRightIcon size={10} />
            <span style={{ overflow: 'hidden', textOverflow: 'ellipsis', fontFamily: 'monospace' }}>{follow[0]}</span>
            {follow.length > 1 && <span> {t('settings.visibleAgents.moreCommands', { count: follow.length - 1 })}</span>}
          </span>
        )}
      </span>
      <CheckCircle on={visible} color={agent.color} />
      <button
        type="button"
        data-edit-agent={agent.id}
        title={t('settings.visibleAgents.editAgent')}
        aria-label={t('settings.visibleAgents.editAgent')}
        onClick={(e) => {
          e.stopPropagation();
          onEdit();
        }}
        style={{ width: 22, height: 22, padding: 0, display: 'grid', placeItems: 'center', border: 0, borderRadius: 4, background: 'transparent', color: 'var(--text-secondary)', cursor: 'pointer' }}
      >
        <PencilIcon size={12} />
      </button>
      <button
        type="button"
        data-delete-agent={agent.id}
        aria-label={`× ${agent.name}`}
        onClick={(e) => {
          e.stopPropagation();
          onDelete();
        }}
        style={{ width: 22, height: 22, padding: 0, display: 'grid', placeItems: 'center', border: 0, borderRadius: 4, background: 'transparent', color: '#ef4444', cursor: 'pointer' }}
      >
        <CloseIcon size={12} />
      </button>
    </div>
  );
}

/** Deletes a saved agent with its count and hidden mark, so neither outlives the agent. */
export function deleteSavedAgent(id: string): void {
  const s = useSettingsStore.getState();
  s.setSavedAgents(s.savedAgents.filter((a) => a.id !== id));
  if (Object.hasOwn(s.defaultCounts, id)) {
    const { [id]: _gone, ...rest } = s.defaultCounts;
    s.setDefaultCounts(rest);
  }
  if (s.hiddenAgents.includes(id)) s.setHiddenAgents(s.hiddenAgents.filter((x) => x !== id));
}

export function VisibleAgentsPanel() {
  const { t } = useTranslation();
  const hidden = useSettingsStore((s) => s.hiddenAgents);
  const savedAgents = useSettingsStore((s) => s.savedAgents);
  const [adding, setAdding] = useState(false);
  const [addForm, setAddForm] = useState<AgentFormState>(emptyAgentForm);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [editForm, setEditForm] = useState<AgentFormState>(emptyAgentForm);

  const toggleHidden = (id: string) => {
    const s = useSettingsStore.getState();
    s.setHiddenAgents(toggled(s.hiddenAgents, id));
  };

  const openAdd = () => {
    setEditingId(null);
    setAdding(true);
  };

  const saveNew = () => {
    if (!isFormComplete(addForm)) return;
    const s = useSettingsStore.getState();
    s.setSavedAgents([...s.savedAgents, savedAgentFromForm(addForm)]);
    setAddForm(emptyAgentForm());
    setAdding(false);
  };

  const openEdit = (agent: SavedAgent) => {
    const follow = getPostCommands(agent);
    setEditForm({ name: agent.name, command: agent.command, postCommands: follow.length > 0 ? follow : [''], color: agent.color });
    setEditingId(agent.id);
    setAdding(false);
  };

  const saveEdit = () => {
    if (!editingId || !isFormComplete(editForm)) return;
    const s = useSettingsStore.getState();
    // The replacement is built whole, so a legacy single follow-up command is dropped with it.
    s.setSavedAgents(s.savedAgents.map((a) => (a.id === editingId ? savedAgentFromForm(editForm, a.id) : a)));
    setEditingId(null);
  };

  const remove = (id: string) => {
    deleteSavedAgent(id);
    if (editingId === id) setEditingId(null);
  };

  return (
    <Panel label={t('settings.visibleAgents.title')}>
      <p style={{ margin: 0, fontSize: '0.833rem', color: 'var(--text-muted)' }}>{t('settings.visibleAgents.description')}</p>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 6 }}>
        {agentPresets
          .filter((p) => p.id !== 'custom' && p.id !== 'terminal')
          .map((p) => (
            <AgentVisibilityCard key={p.id} preset={p} visible={!hidden.includes(p.id)} onClick={() => toggleHidden(p.id)} />
          ))}
        {savedAgents.map((a) => (
          <SavedAgentCard
            key={a.id}
            agent={a}
            visible={!hidden.includes(a.id)}
            editing={editingId === a.id}
            onToggle={() => toggleHidden(a.id)}
            onEdit={() => openEdit(a)}
            onDelete={() => remove(a.id)}
          />
        ))}
        {!adding && (
          <button
            type="button"
            data-custom-agent
            onClick={openAdd}
            style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '7px 10px', border: '1px dashed var(--border-strong)', background: 'transparent', color: 'var(--text-secondary)', fontFamily: 'inherit', cursor: 'pointer' }}
          >
            <PlusIcon size={14} />
            {t('settings.visibleAgents.customAgent')}
          </button>
        )}
      </div>
      {editingId ? (
        <AgentForm key={editingId} state={editForm} onChange={setEditForm} onSubmit={saveEdit} onCancel={() => setEditingId(null)} submitLabel={t('settings.visibleAgents.updateAgent')} />
      ) : (
        adding && <AgentForm state={addForm} onChange={setAddForm} onSubmit={saveNew} onCancel={() => setAdding(false)} submitLabel={t('settings.visibleAgents.saveAgent')} />
      )}
    </Panel>
  );
}
