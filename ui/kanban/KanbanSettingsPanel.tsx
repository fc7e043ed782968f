// The board's settings section: priority chips, the .gitignore entry, and the export of the
// kanban skill document into Downloads.
import { useState, type CSSProperties } from 'react';
import { DownloadIcon, EyeIcon, KanbanIcon, NoteIcon } from '../app/icons';
import { useSettingsStore } from '../app/settingsStore';
import { SKILL_BODY_BY_ID } from '../agents/skills';
import { saveToDownloads } from '../files/explorerApi';
import { useTranslation } from '../i18n';
import { ChoiceRow, Panel, ToggleRow } from '../settings/controls';

export const SKILL_EXPORTS = [
  { label: 'Claude', file: 'claude/skills/kanban/SKILL.md' },
  { label: 'Agents', file: 'agents/skills/kanban/SKILL.md' },
] as const;

const exportButton: CSSProperties = {
  height: 26,
  padding: '0 12px',
  display: 'inline-flex',
  alignItems: 'center',
  gap: 6,
  border: '1px solid var(--border)',
  background: 'var(--bg-overlay)',
  color: 'var(--text-primary)',
  font: 'inherit',
  cursor: 'pointer',
};

export default function KanbanSettingsPanel() {
  const { t } = useTranslation();
  const showPriority = useSettingsStore((s) => s.kanbanShowPriority);
  const gitignore = useSettingsStore((s) => s.kanbanGitignore);
  const [saved, setSaved] = useState<string | null>(null);

  const exportSkill = async (file: string) => {
    const body = SKILL_BODY_BY_ID.kanban;
    if (body === undefined) return;
    try {
      await saveToDownloads(file, body);
      setSaved(file);
    } catch {
      setSaved(null);
    }
  };

  return (
    <>
      <Panel label={t('settings.kanban.board')}>
        <ToggleRow
          icon={EyeIcon}
          label={t('settings.kanban.showPriority')}
          description={t('settings.kanban.showPriorityDescription')}
          value={showPriority}
          onChange={(v) => useSettingsStore.getState().setKanbanShowPriority(v)}
        />
        <ToggleRow
          icon={NoteIcon}
          label={t('settings.kanban.gitignore')}
          description={t('settings.kanban.gitignoreDescription')}
          value={gitignore}
          onChange={(v) => useSettingsStore.getState().setKanbanGitignore(v)}
        />
      </Panel>
      <Panel label={t('settings.kanban.skill')}>
        <ChoiceRow icon={KanbanIcon} label={t('settings.kanban.skill')} description={t('settings.kanban.skillDescription')}>
          <span style={{ display: 'inline-flex', gap: 6 }}>
            {SKILL_EXPORTS.map(({ label, file }) => (
              <button key={label} type="button" data-kanban-export={label} title={file} onClick={() => void exportSkill(file)} style={exportButton}>
                <DownloadIcon size={12} />
                {label}
              </button>
            ))}
          </span>
        </ChoiceRow>
        {saved ? (
          <div data-kanban-skill-saved style={{ fontSize: '0.833rem', color: 'var(--text-secondary)' }}>
            {t('settings.kanban.skillSaved', { file: saved })}
          </div>
        ) : null}
      </Panel>
    </>
  );
}
