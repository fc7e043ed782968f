// The title bar's agent picker: a drop-down of the launchable presets that adds cells to the grid.
import { useMemo, useRef, useState } from 'react';
import { AgentBadge } from '../../agents/AgentBadge';
import type { AgentPreset } from '../../agents/presets';
import { usePopover } from '../overlay/usePopover';
import { useTranslation } from '../../i18n';
import { useAppStore } from '../appStore';
import { PlusIcon } from '../icons';
import { listedAgents } from '../launch/counts';
import { useSettingsStore } from '../settingsStore';
import { TitlebarActionBtn } from './buttons';

const HEX6 = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i;

/** "r,g,b" in decimal for a "#rrggbb" colour; mid grey for anything else. */
export function hexToRgb(hex: string): string {
  const m = HEX6.exec(hex);
  if (!m) return '128,128,128';
  return [m[1], m[2], m[3]].map((h) => parseInt(h, 16)).join(',');
}

/**
 * The presets offered to the user: built-in ones not hidden (custom aside), then saved agents not
 * hidden. The studio canvas runs only terminals, so `terminalsOnly` leaves out the browser and
 * task-board kinds.
 */
export function useLaunchablePresets(terminalsOnly = false): AgentPreset[] {
  const savedAgents = useSettingsStore((s) => s.savedAgents);
  const hiddenAgents = useSettingsStore((s) => s.hiddenAgents);
  return useMemo(() => {
    const listed = listedAgents(savedAgents, hiddenAgents);
    return terminalsOnly ? listed.filter((p) => !p.type) : listed;
  }, [savedAgents, hiddenAgents, terminalsOnly]);
}

export function AgentPickerBtn({
  preset,
  onClick,
  onQuickAdd,
}: {
  preset: AgentPreset;
  onClick: () => void;
  onQuickAdd: () => void;
}) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const [quickHover, setQuickHover] = useState(false);
  const rgb = hexToRgb(preset.color);
  const addLabel = t('titlebar.agentPicker.add', { name: preset.name });
  return (
    <div
      role="menuitem"
      tabIndex={-1}
      data-preset={preset.id}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        height: 32,
        padding: '0 4px 0 6px',
        borderRadius: 6,
        border: `1px solid ${hover ? `rgba(${rgb},0.28)` : 'transparent'}`,
        background: hover ? `rgba(${rgb},0.1)` : 'transparent',
        color: 'var(--text-primary)',
        cursor: 'pointer',
      }}
    >
      <AgentBadge id={preset.id} icon={preset.icon} color={preset.color} size={20} radius={4} />
      <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{preset.name}</span>
      <button
        type="button"
        title={addLabel}
        aria-label={addLabel}
        data-quick-add={preset.id}
        onClick={(e) => {
          e.stopPropagation();
          onQuickAdd();
        }}
        onMouseEnter={() => setQuickHover(true)}
        onMouseLeave={() => setQuickHover(false)}
        style={{
          width: 22,
          height: 22,
          padding: 0,
          display: 'inline-flex',
          alignItems: 'center',
          justifyContent: 'center',
          borderRadius: 4,
          border: `1px solid rgba(${rgb},${quickHover ? 0.45 : 0.28})`,
          background: `rgba(${rgb},${quickHover ? 0.16 : 0.1})`,
          color: preset.color,
          cursor: 'pointer',
          flexShrink: 0,
        }}
      >
        <PlusIcon size={12} strokeWidth={2.5} />
      </button>
    </div>
  );
}

export function AgentPicker({ compact }: { compact: boolean }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const container = useRef<HTMLDivElement>(null);
  const dropdown = useRef<HTMLDivElement>(null);
  const inStudio = useAppStore((s) => s.view === 'studio');
  const presets = useLaunchablePresets(inStudio);
  // Any press outside the picker (its button or drop-down) closes it.
  usePopover(dropdown, { open, within: container, onDismiss: () => setOpen(false) });

  const add = (preset: AgentPreset) => {
    const app = useAppStore.getState();
    if (app.view === 'studio') void app.addStudioNode(preset);
    else void app.addAgentToGrid(preset);
  };

  return (
    <div ref={container} data-picker style={{ position: 'relative', display: 'inline-flex' }}>
      <TitlebarActionBtn onClick={() => setOpen((o) => !o)} active={open} aria-expanded={open} data-action="agent" aria-label={t('titlebar.agent')}>
        <PlusIcon size={13} />
        {compact ? null : <span>{t('titlebar.agent')}</span>}
      </TitlebarActionBtn>
      {open ? (
        <div
          ref={dropdown}
          role="menu"
          data-agent-picker
          style={{
            position: 'absolute',
            top: 'calc(100% + 4px)',
            right: 0,
            minWidth: 176,
            padding: 4,
            display: 'flex',
            flexDirection: 'column',
            gap: 1,
            background: 'var(--bg-surface)',
            border: '1px solid var(--border)',
            borderRadius: 8,
            boxShadow: '0 8px 24px rgba(0,0,0,0.35)',
            zIndex: 50,
            maxHeight: 'calc(100vh - 60px)',
            overflowY: 'auto',
          }}
        >
          {presets.map((preset) => (
            <AgentPickerBtn
              key={preset.id}
              preset={preset}
              onClick={() => {
                setOpen(false);
                add(preset);
              }}
              onQuickAdd={() => add(preset)}
            />
          ))}
        </div>
      ) : null}
    </div>
  );
}
