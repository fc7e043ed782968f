// The canvas's right-click menu: agents, groups of agents, a note, a task list, media files and
// a browser, each placed where the menu was opened.
import { useRef, useState, type ReactNode } from 'react';
import { useTranslation } from '../i18n';
import { ChevronRightIcon, GlobeIcon, Grid2x2Icon, ImageIcon, NodeMarkerIcon, NoteIcon, TaskCheckIcon } from '../app/icons';
import { hexToRgb, useLaunchablePresets } from '../app/titlebar/AgentPicker';
import { useKeepInWindow } from '../app/keepInWindow';
import { usePopover } from '../app/overlay/usePopover';
import type { AgentPreset } from '../agents/presets';
import { FLYOUT_WIDTH, GROUP_SIZES, MENU_GAP, MENU_WIDTH, menuPlacement } from './canvasMath';

/** Columns × rows of the small preview grid of each group size. */
export const GROUP_PREVIEW_LAYOUT: Record<number, [number, number]> = { 1: [1, 1], 2: [2, 1], 3: [2, 2], 4: [2, 2], 6: [3, 2], 8: [4, 2] };

export interface CanvasMenuActions {
  addAgent(preset: AgentPreset): void;
  addGroup(size: number, preset: AgentPreset): void;
  addNote(): void;
  addTasks(): void;
  pickMedia(): void;
  addBrowser(): void;
}

const panel = {
  background: 'var(--bg-elevated)',
  border: '1px solid var(--border)',
  borderRadius: 8,
  boxShadow: '0 8px 24px rgba(0,0,0,0.35)',
  padding: 4,
  boxSizing: 'border-box' as const,
};

export function ContextMenuItem({ icon, label, arrow, active, onClick, item }: { icon: ReactNode; label: string; arrow?: boolean; active?: boolean; onClick: () => void; item: string }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      data-menu-item={item}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        width: '100%',
        padding: '6px 8px',
        border: 'none',
        borderRadius: 6,
        background: hover || active ? 'var(--bg-overlay)' : 'transparent',
        color: 'var(--text-primary)',
        font: 'inherit',
        fontSize: '0.917rem',
        textAlign: 'left',
        cursor: 'pointer',
      }}
    >
      <span style={{ display: 'inline-flex', color: 'var(--text-secondary)' }}>{icon}</span>
      <span style={{ flex: 1 }}>{label}</span>
      {arrow && <ChevronRightIcon size={12} style={{ color: 'var(--text-muted)' }} />}
    </button>
  );
}

export function ContextAgentBtn({ preset, onClick }: { preset: AgentPreset; onClick: () => void }) {
  const [hover, setHover] = useState(false);
  const rgb = hexToRgb(preset.color);
  return (
    <button
      type="button"
      data-menu-preset={preset.id}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'flex-start',
        gap: 8,
        width: '100%',
        padding: '6px 8px',
        borderRadius: 6,
        border: `1px solid ${hover ? `rgba(${rgb},0.28)` : 'transparent'}`,
        background: hover ? `rgba(${rgb},0.1)` : 'transparent',
        color: 'var(--text-primary)',
        font: 'inherit',
        fontSize: '0.917rem',
        textAlign: 'left',
        cursor: 'pointer',
      }}
    >
      <span style={{ width: 8, height: 8, borderRadius: '50%', background: preset.color, flexShrink: 0 }} />
      <span style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{preset.name}</span>
    </button>
  );
}

export function GroupSizeBtn({ size, onClick, active }: { size: number; onClick: () => void; active: boolean }) {
  const { t } = useTranslation();
  const [cols, rows] = GROUP_PREVIEW_LAYOUT[size] ?? [size, 1];
  const label = t(size === 1 ? 'canvas.group.agentCount.one' : 'canvas.group.agentCount.other', { count: size });
  return (
    <button
      type="button"
      data-group-size={size}
      title={label}
      aria-label={label}
      aria-pressed={active}
      onClick={onClick}
      style={{
        width: 44,
        height: 36,
        padding: 3,
        boxSizing: 'border-box',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 2,
        borderRadius: 6,
        border: `1px solid ${active ? 'var(--accent)' : 'var(--border)'}`,
        background: active ? 'var(--accent-subtle)' : 'var(--bg-overlay)',
        color: active ? 'var(--accent)' : 'var(--text-secondary)',
        font: 'inherit',
        cursor: 'pointer',
      }}
    >
      {/* The grid lives in a box of its own: a button does not lay out its children as a grid everywhere. */}
      <span
        data-group-size-icon
        aria-hidden
        style={{
          display: 'grid',
          width: cols * 5 + (cols - 1) * 2,
          height: rows * 5 + (rows - 1) * 2,
          gridTemplateColumns: `repeat(${cols}, 5px)`,
          gridTemplateRows: `repeat(${rows}, 5px)`,
          gap: 2,
        }}
      >
        {Array.from({ length: size }, (_, i) => (
          <span key={i} style={{ display: 'block', background: 'currentColor', borderRadius: 1 }} />
        ))}
      </span>
      <span data-group-size-label style={{ fontSize: 10, lineHeight: 1, fontWeight: 600 }}>
        {size}
      </span>
    </button>
  );
}

export function CanvasContextMenu({ x, y, actions, onClose }: { x: number; y: number; actions: CanvasMenuActions; onClose: () => void }) {
  const { t } = useTranslation();
  const presets = useLaunchablePresets(true);
  const [flyout, setFlyout] = useState<'agent' | 'group' | null>(null);
  const [size, setSize] = useState<number | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const flyoutRef = useRef<HTMLDivElement>(null);
  // A flyout that would run off the bottom of the window moves up; its height cap keeps it inside.
  useKeepInWindow(flyoutRef, flyout !== null, { shift: true });
  // Its cover takes in the open flyout, which stands beside the menu.
  usePopover(root, { onDismiss: onClose });

  const place = menuPlacement(x, y, window.innerWidth, window.innerHeight);
  const run = (fn: () => void) => {
    onClose();
    fn();
  };
  const flyoutStyle = {
    ...panel,
    position: 'absolute' as const,
    top: 0,
    width: FLYOUT_WIDTH,
    maxHeight: window.innerHeight - 60,
    overflowY: 'auto' as const,
    ...(place.flyoutsLeft ? { right: MENU_WIDTH + MENU_GAP } : { left: MENU_WIDTH + MENU_GAP }),
  };

  return (
    <div
      ref={root}
      data-canvas-menu
      data-flyouts={place.flyoutsLeft ? 'left' : 'right'}
      onMouseDown={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
      style={{
        position: 'fixed',
        top: place.top,
        ...(place.left !== undefined ? { left: place.left } : { right: place.right }),
        width: MENU_WIDTH,
        zIndex: 10000,
      }}
    >
      <div style={{ ...panel }}>
        <ContextMenuItem
          item="agent"
          icon={<NodeMarkerIcon size={14} />}
          label={t('canvas.contextMenu.agent')}
          arrow
          active={flyout === 'agent'}
          onClick={() => {
            setFlyout(flyout === 'agent' ? null : 'agent');
            setSize(null);
          }}
        />
        <ContextMenuItem
          item="group"
          icon={<Grid2x2Icon size={14} />}
          label={t('canvas.contextMenu.group')}
          arrow
          active={flyout === 'group'}
          onClick={() => {
            setFlyout(flyout === 'group' ? null : 'group');
            setSize(null);
          }}
        />
        <ContextMenuItem item="note" icon={<NoteIcon size={14} />} label={t('canvas.contextMenu.note')} onClick={() => run(actions.addNote)} />
        <ContextMenuItem item="tasks" icon={<TaskCheckIcon size={14} />} label={t('canvas.contextMenu.tasks')} onClick={() => run(actions.addTasks)} />
        <ContextMenuItem item="media" icon={<ImageIcon size={14} />} label={t('canvas.contextMenu.media')} onClick={() => run(actions.pickMedia)} />
        <ContextMenuItem item="browser" icon={<GlobeIcon size={14} />} label={t('canvas.contextMenu.browser')} onClick={() => run(actions.addBrowser)} />
      </div>
      {flyout === 'agent' && (
        <div ref={flyoutRef} data-menu-flyout="agent" style={flyoutStyle}>
          {presets.map((p) => (
            <ContextAgentBtn key={p.id} preset={p} onClick={() => run(() => actions.addAgent(p))} />
          ))}
        </div>
      )}
      {flyout === 'group' && (
        <div ref={flyoutRef} data-menu-flyout="group" style={flyoutStyle}>
          <div style={{ display: 'flex', flexWrap: 'wrap', gap: 6, padding: 4 }}>
            {GROUP_SIZES.map((n) => (
              <GroupSizeBtn key={n} size={n} active={size === n} onClick={() => setSize(n)} />
            ))}
          </div>
          {size !== null && (
            <>
              <div style={{ padding: '6px 8px 2px', fontSize: '0.833rem', color: 'var(--text-muted)' }}>
                {t(size === 1 ? 'canvas.group.pickType.one' : 'canvas.group.pickType.other', { count: size })}
              </div>
              {presets.map((p) => (
                <ContextAgentBtn key={p.id} preset={p} onClick={() => run(() => actions.addGroup(size, p))} />
              ))}
            </>
          )}
        </div>
      )}
    </div>
  );
}
