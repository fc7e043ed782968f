// The launch view of a grid workspace: pick the folder and how many cells of each agent, then launch.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { AgentBadge } from '../../agents/AgentBadge';
import type { AgentPreset } from '../../agents/presets';
import { useTranslation } from '../../i18n';
import { BoltFilledIcon } from '../icons';
import { LIGHT_LOGO_FILTER, logoWhite, useLightTheme } from '../logo';
import { useSettingsStore } from '../settingsStore';
import {
  countsFromCells,
  countsFromDefaults,
  listedAgents,
  MAX_AGENTS,
  stepCount,
  sumCounts,
  zeroCounts,
  type Counts,
} from './counts';
import { DirectoryPicker } from './DirectoryPicker';
import { Panel } from './Panel';
import { PinnedDirectories } from './PinnedDirectories';
import { Stepper } from '../../settings/controls';

/** What the launch screen reads and changes of the active workspace. */
export interface LaunchTarget {
  workspaceId: string;
  cells: readonly { preset: AgentPreset }[];
  workingDirectory: string;
  setWorkingDirectory: (path: string) => void;
  setCellsFromInventory: (counts: Counts, customCommands?: string[]) => void;
  launch: () => Promise<unknown>;
  logoSrc?: string;
}

// Commands typed into custom cells, in cell order, so that rebuilding the cells keeps them.
function customCommandsOf(cells: readonly { preset: AgentPreset }[]): string[] {
  return cells.filter((c) => c.preset.id === 'custom').map((c) => c.preset.command);
}

function AgentRow({ preset, count, atCap, onStep }: { preset: AgentPreset; count: number; atCap: boolean; onStep: (delta: 1 | -1) => void }) {
  const active = count > 0;
  return (
    <div
      data-agent={preset.id}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        padding: '5px 8px',
        borderRadius: 6,
        border: `1px solid ${active ? `${preset.color}30` : 'transparent'}`,
        background: active ? `${preset.color}0d` : 'transparent',
      }}
    >
      <AgentBadge id={preset.id} icon={preset.icon} color={preset.color} size={22} radius={4} bgAlpha="22" borderWidth={1} />
      <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', fontWeight: active ? 500 : 400 }}>
        {preset.name}
      </span>
      <Stepper count={count} atCap={atCap} color={preset.color} onDecrement={() => onStep(-1)} onIncrement={() => onStep(1)} />
    </div>
  );
}

export const LaunchScreenView = memo(function LaunchScreenView(props: LaunchTarget) {
  const { workspaceId, cells, workingDirectory, setWorkingDirectory, setCellsFromInventory, launch, logoSrc = logoWhite } = props;
  const { t } = useTranslation();
  const savedAgents = useSettingsStore((s) => s.savedAgents);
  const hiddenAgents = useSettingsStore((s) => s.hiddenAgents);

  const rows = useMemo(() => listedAgents(savedAgents, hiddenAgents), [savedAgents, hiddenAgents]);
  const light = useLightTheme();

  // Seeded each time the screen is shown for a workspace: from its cells, or from the default counts.
  const seed = () => {
    const base = zeroCounts(useSettingsStore.getState().savedAgents);
    if (cells.length > 0) return { workspaceId, counts: countsFromCells(base, cells), fromDefaults: false };
    return { workspaceId, counts: countsFromDefaults(base, useSettingsStore.getState().defaultCounts ?? {}), fromDefaults: true };
  };
  const [state, setState] = useState(seed);
  let current = state;
  if (state.workspaceId !== workspaceId) {
    current = seed();
    setState(current);
  }
  const counts = current.counts;

  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    if (current.fromDefaults) {
      latest.current.setCellsFromInventory(current.counts, [...useSettingsStore.getState().defaultCustomCommands]);
    }
  }, [current]);

  const sum = sumCounts(counts);
  const atCap = sum >= MAX_AGENTS;

  const step = (id: string, delta: 1 | -1) => {
    const next = stepCount(counts, id, delta);
    if (!next) return;
    setState({ workspaceId, counts: next, fromDefaults: false });
    setCellsFromInventory(next, customCommandsOf(cells));
  };

  const launching = useRef(false);
  const canLaunch = workingDirectory !== '' && sum > 0;
  const onLaunch = async () => {
    // A second launch while the first is opening sessions would orphan them.
    if (launching.current || !canLaunch) return;
    launching.current = true;
    try {
      await launch();
    } catch (err) {
      console.error('[launch]', err);
    } finally {
      launching.current = false;
    }
  };

  return (
    <div data-launch-screen style={{ height: '100%', overflowY: 'auto' }}>
      <div style={{ maxWidth: 520, margin: '0 auto', padding: '32px 16px', display: 'flex', flexDirection: 'column', gap: 16 }}>
        <header style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 6 }}>
          <img src={logoSrc} alt="Quorvale" style={{ height: 32, opacity: 0.85, filter: light ? LIGHT_LOGO_FILTER : undefined }} />
          <h1 style={{ margin: 0, fontSize: '1.5rem', fontWeight: 600, color: 'var(--text-primary)' }}>{t('launch.title')}</h1>
          <p style={{ margin: 0, color: 'var(--text-muted)' }}>{t('launch.subtitle')}</p>
        </header>

        <Panel label={t('launch.workingDirectory')}>
          <DirectoryPicker workingDirectory={workingDirectory} onChange={setWorkingDirectory} />
          <PinnedDirectories workingDirectory={workingDirectory} onChange={setWorkingDirectory} />
        </Panel>

        <Panel label={sum > 0 ? t('launch.agentsCount', { count: sum, max: MAX_AGENTS }) : t('launch.agents')}>
          {/* Two columns, so that the launch button is in sight without scrolling in a full-screen window. */}
          <div data-agent-rows style={{ display: 'grid', gridTemplateColumns: 'repeat(2, minmax(0, 1fr))', columnGap: 6, rowGap: 2 }}>
            {rows.map((preset) => (
              <AgentRow key={preset.id} preset={preset} count={counts[preset.id] ?? 0} atCap={atCap} onStep={(d) => step(preset.id, d)} />
            ))}
          </div>
          <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
            <div style={{ flex: 1, height: 2, borderRadius: 1, background: 'var(--border)', overflow: 'hidden' }}>
              <div
                data-progress
                data-at-cap={atCap || undefined}
                style={{ width: `${(sum / MAX_AGENTS) * 100}%`, height: '100%', background: atCap ? 'var(--warning)' : 'var(--accent)' }}
              />
            </div>
            <span data-progress-text style={{ fontSize: '0.75rem', fontVariantNumeric: 'tabular-nums', color: atCap ? 'var(--warning)' : 'var(--text-muted)' }}>
              {sum} / {MAX_AGENTS}
            </span>
          </div>
        </Panel>

        <button
          type="button"
          data-launch-button
          disabled={!canLaunch}
          onClick={() => void onLaunch()}
          style={{
            alignSelf: 'center',
            width: '50%',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            gap: 8,
            padding: '10px 16px',
            borderRadius: 8,
            border: 'none',
            font: 'inherit',
            fontWeight: 600,
            background: canLaunch ? 'var(--accent)' : 'var(--bg-elevated)',
            color: canLaunch ? 'var(--accent-fg)' : 'var(--text-muted)',
            cursor: canLaunch ? 'pointer' : 'not-allowed',
          }}
        >
          {canLaunch ? (
            <>
              <BoltFilledIcon size={15} />
              {t('launch.startButton')}
            </>
          ) : sum === 0 ? (
            t('launch.hint.addAgent')
          ) : (
            t('launch.hint.selectDirectory')
          )}
        </button>
      </div>
    </div>
  );
});
