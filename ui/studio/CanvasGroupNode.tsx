// One group on the canvas: up to sixteen agent cells laid out like a grid workspace, with a
// header to drag it by, rename it, add a cell and close it.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation, type TranslateFn } from '../i18n';
import { Grid2x2Icon, NodeMarkerIcon, PlusIcon } from '../app/icons';
import { useAppStore } from '../app/appStore';
import { usePopover } from '../app/overlay/usePopover';
import { useSettingsStore } from '../app/settingsStore';
import { useKeepInWindow } from '../app/keepInWindow';
import { getCellPlacement, gridLayouts } from '../app/gridLayout';
import { agentPresets, type AgentPreset } from '../agents/presets';
import { XTerminal } from '../terminal/XTerminal';
import { GROUP_MIN_H, GROUP_MIN_W } from './canvasMath';
import { CanvasRelaunchPlaceholder } from './CanvasRelaunchPlaceholder';
import { HeaderClose, SELECTED_RING } from './CanvasNode';
import { ResizeHandles } from './ResizeHandles';
import { MAX_GROUP_CELLS } from './studioSlice';
import { useItemGestures, type GroupDrag } from './useItemGestures';
import { cellLaunchKey, type StudioGroup, type StudioGroupCell } from './types';

export const GROUP_HEADER = 30;

/** The grid of a group body: the grid workspace's fixed layout for the count, without its width variants. */
export function groupLayout(count: number) {
  const n = Math.max(1, Math.min(MAX_GROUP_CELLS, Math.floor(count) || 1));
  const layout = gridLayouts[n];
  return {
    gridTemplateColumns: layout.gridTemplateColumns,
    gridTemplateRows: layout.gridTemplateRows,
    gridTemplateAreas: layout.areas ? layout.areas.map((r) => `"${r}"`).join(' ') : undefined,
    placement: (i: number) => getCellPlacement(n, i),
  };
}

/**
 * The presets a group can add: the catalogue without hidden ones and without the kinds that do
 * not run in a terminal (browser, task board, files), which a cell could only start as an empty shell.
 */
export function groupPickerPresets(hidden: readonly string[]): AgentPreset[] {
  return agentPresets.filter((p) => !p.type && !hidden.includes(p.id));
}

/** Whether the add button offers another cell, and its tooltip. */
export function addCellState(cells: number, t: TranslateFn): { disabled: boolean; title: string } {
  const disabled = cells >= MAX_GROUP_CELLS;
  return { disabled, title: disabled ? t('canvas.group.maxAgents', { max: MAX_GROUP_CELLS }) : t('canvas.group.addAgent') };
}

/** The name a rename stores: the trimmed text, or the old name when that is blank. */
export function renamedTo(text: string, old: string): string {
  const trimmed = text.trim();
  return trimmed === '' ? old : trimmed;
}

const GroupCell = memo(function GroupCell({
  group,
  cell,
  index,
  fontSize,
  launch,
}: {
  group: StudioGroup;
  cell: StudioGroupCell;
  index: number;
  fontSize: number;
  launch: 'pending' | 'failed' | undefined;
}) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const color = cell.preset.color;
  const app = useAppStore.getState;
  return (
    <div
      data-group-cell={index}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        ...groupLayout(group.cells.length).placement(index),
        minWidth: 0,
        minHeight: 0,
        display: 'flex',
        flexDirection: 'column',
        background: 'var(--terminal-bg)',
        border: `2px solid ${color}18`,
        overflow: 'hidden',
      }}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 4, padding: '3px 4px', flexShrink: 0, userSelect: 'none' }}>
        <span
          style={{
            padding: '1px 6px',
            borderRadius: 4,
            background: `${color}18`,
            border: `1px solid ${color}45`,
            color,
            fontWeight: 700,
            fontSize: 11,
            whiteSpace: 'nowrap',
            overflow: 'hidden',
            textOverflow: 'ellipsis',
          }}
        >
          {cell.preset.name.toLowerCase()}
        </span>
        <span style={{ flex: 1 }} />
        <HeaderClose soft size={18} label={t('canvas.group.closeAgent')} visible={hover} onClose={() => void app().removeStudioGroupCell(group.id, index)} />
      </div>
      <div style={{ flex: 1, minHeight: 0, position: 'relative', overflow: 'hidden' }}>
        {cell.sessionId ? (
          <XTerminal sessionId={cell.sessionId} fontSize={fontSize} />
        ) : (
          <CanvasRelaunchPlaceholder compact label={cell.preset.name} color={color} state={launch} onRelaunch={() => void app().relaunchStudioGroupCell(group.id, index)} />
        )}
      </div>
    </div>
  );
});

function AddCellButton({ group, groupHovered }: { group: StudioGroup; groupHovered: boolean }) {
  const { t } = useTranslation();
  const hidden = useSettingsStore((s) => s.hiddenAgents);
  const presets = useMemo(() => groupPickerPresets(hidden), [hidden]);
  const [open, setOpen] = useState(false);
  const [hover, setHover] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const picker = useRef<HTMLDivElement>(null);
  const { disabled, title } = addCellState(group.cells.length, t);
  // The list scrolls rather than run out of the group (which clips it) or off the window.
  useKeepInWindow(picker, open, { within: () => box.current?.closest('[data-studio-group-id]')?.getBoundingClientRect() });
  usePopover(picker, { open, within: box, onDismiss: () => setOpen(false) });

  const lit = open || hover;
  return (
    <div ref={box} style={{ position: 'relative', display: 'inline-flex' }} onMouseDown={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()}>
      <button
        type="button"
        data-group-add
        title={title}
        aria-label={title}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        style={{
          width: 20,
          height: 20,
          padding: 0,
          display: 'inline-flex',
          alignItems: 'center',
          justifyContent: 'center',
          border: 'none',
          borderRadius: 4,
          background: lit && !disabled ? 'color-mix(in srgb, var(--accent) 13%, transparent)' : 'transparent',
          color: lit && !disabled ? 'var(--accent)' : 'var(--text-muted)',
          opacity: disabled ? (groupHovered ? 0.25 : 0) : groupHovered || open ? 1 : 0,
          cursor: disabled ? 'default' : 'pointer',
        }}
      >
        <PlusIcon size={12} />
      </button>
      {open && (
        <div
          ref={picker}
          data-group-picker
          style={{
            position: 'absolute',
            top: 24,
            right: 0,
            minWidth: 150,
            zIndex: 50,
            padding: 4,
            borderRadius: 8,
            background: 'var(--bg-elevated)',
            border: '1px solid var(--border)',
            boxShadow: '0 8px 24px rgba(0,0,0,0.35)',
          }}
        >
          {presets.map((p) => (
            <button
              key={p.id}
              type="button"
              data-group-preset={p.id}
              onClick={() => {
                setOpen(false);
                void useAppStore.getState().addStudioGroupCell(group.id, p);
              }}
              style={{
                display: 'flex',
                alignItems: 'center',
                gap: 8,
                width: '100%',
                padding: '5px 8px',
                border: 'none',
                borderRadius: 6,
                background: 'transparent',
                color: 'var(--text-primary)',
                font: 'inherit',
                fontSize: '0.917rem',
                textAlign: 'left',
                cursor: 'pointer',
                whiteSpace: 'nowrap',
              }}
            >
              <span style={{ width: 8, height: 8, borderRadius: '50%', background: p.color, flexShrink: 0 }} />
              {p.name}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function GroupName({ group }: { group: StudioGroup }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(group.name);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (editing) {
      field.current?.focus();
      field.current?.select();
    }
  }, [editing]);
  const finish = (store: boolean) => {
    if (store) useAppStore.getState().updateStudioGroup(group.id, { name: renamedTo(text, group.name) });
    setEditing(false);
  };
  if (editing) {
    return (
      <input
        ref={field}
        data-group-name-field
        value={text}
        onChange={(e) => setText(e.target.value)}
        onMouseDown={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          if (e.key === 'Enter') finish(true);
          else if (e.key === 'Escape') {
            setText(group.name);
            finish(false);
          }
        }}
        onBlur={() => editing && finish(true)}
        style={{ flex: 1, minWidth: 0, font: 'inherit', fontSize: '0.917rem', padding: '1px 4px', background: 'var(--bg-base)', color: 'var(--text-primary)', border: '1px solid var(--border)', borderRadius: 4 }}
      />
    );
  }
  return (
    <span
      data-group-name
      onDoubleClick={(e) => {
        e.stopPropagation();
        setText(group.name);
        setEditing(true);
      }}
      style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', fontSize: '0.917rem', fontWeight: 600, color: 'var(--text-primary)' }}
    >
      {group.name}
    </span>
  );
}

export const CanvasGroupNode = memo(function CanvasGroupNode({ group, zoom, isSelected, groupDrag }: { group: StudioGroup; zoom: number; isSelected: boolean; groupDrag: GroupDrag }) {
  const { t } = useTranslation();
  const launch = useAppStore((s) => s.studioLaunch);
  const settingFont = useSettingsStore((s) => s.fontSize);
  const [hover, setHover] = useState(false);
  const pinned = group.pinned === true;
  const app = useAppStore.getState;
  const { dragging, resizing, startDrag, startResize } = useItemGestures({
    kind: 'group',
    record: group,
    zoom,
    isSelected,
    groupDrag,
    update: (patch) => app().updateStudioGroup(group.id, patch),
    minWidth: GROUP_MIN_W,
    minHeight: GROUP_MIN_H,
    refit: true,
  });
  const activate = () => {
    app().bringStudioGroupToFront(group.id);
    app().setStudioActiveNode({ type: 'group', id: group.id });
  };
  const layout = groupLayout(group.cells.length);
  const fontSize = group.fontSize ?? settingFont;
  const lit = hover || dragging || isSelected;

  return (
    <div
      data-canvas-node
      data-studio-group-id={group.id}
      data-selected={isSelected || undefined}
      onMouseDown={activate}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        position: 'absolute',
        left: group.x,
        top: group.y,
        width: group.width,
        height: group.height,
        zIndex: group.zIndex,
        boxSizing: 'border-box',
        display: 'flex',
        flexDirection: 'column',
        background: 'var(--bg-base)',
        border: `2px solid ${lit ? 'color-mix(in srgb, var(--accent) 38%, transparent)' : 'var(--border)'}`,
        borderRadius: 10,
        boxShadow: isSelected ? SELECTED_RING : undefined,
        transition: dragging || resizing ? 'none' : 'border-color 0.15s',
      }}
    >
      <div
        data-group-header
        onMouseDown={(e) => {
          if (e.button !== 0 || pinned) return;
          e.preventDefault();
          e.stopPropagation();
          activate();
          startDrag(e);
        }}
        onDoubleClick={() => app().updateStudioGroup(group.id, { pinned: !pinned })}
        style={{
          height: GROUP_HEADER,
          flexShrink: 0,
          boxSizing: 'border-box',
          display: 'flex',
          alignItems: 'center',
          gap: 6,
          padding: '0 8px',
          background: 'var(--bg-elevated)',
          borderBottom: '1px solid var(--border)',
          borderRadius: '8px 8px 0 0',
          cursor: pinned ? 'default' : dragging ? 'grabbing' : 'grab',
          userSelect: 'none',
        }}
      >
        {pinned && <NodeMarkerIcon size={12} style={{ color: 'var(--accent)', opacity: 0.7, flexShrink: 0 }} />}
        <Grid2x2Icon size={13} style={{ color: 'var(--text-muted)', flexShrink: 0 }} />
        <GroupName key={group.name} group={group} />
        <AddCellButton group={group} groupHovered={hover} />
        <HeaderClose soft size={20} label={t('canvas.group.closeGroup')} visible={hover} onClose={() => void app().removeStudioGroup(group.id)} />
      </div>
      <div
        data-group-body
        style={{
          flex: 1,
          minHeight: 0,
          display: 'grid',
          gridTemplateColumns: layout.gridTemplateColumns,
          gridTemplateRows: layout.gridTemplateRows,
          gridTemplateAreas: layout.gridTemplateAreas,
          gap: 1,
          background: 'var(--border)',
          overflow: 'hidden',
          borderRadius: '0 0 8px 8px',
        }}
      >
        {group.cells.map((cell, i) => (
          <GroupCell key={cell.sessionId ?? `cell-${i}`} group={group} cell={cell} index={i} fontSize={fontSize} launch={launch[cellLaunchKey(group.id, i)]} />
        ))}
      </div>
      {!pinned && <ResizeHandles onStart={startResize} />}
    </div>
  );
});
