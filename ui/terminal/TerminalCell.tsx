import { useCallback, useEffect, useRef, useState } from 'react';
import { useAppStore, type GridCell } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import { useIsFileDropTarget } from '../files/dragStore';
import { useGridShown } from '../app/screenFocus';
import { presetMap, type AgentPreset } from '../agents/presets';
import { useTranslation } from '../i18n';
import { XTerminal, type XTerminalHandle } from './XTerminal';

export const TERM_FONT_MIN = 8;
export const TERM_FONT_MAX = 32;
const LABEL_MAX = 32;
const FOCUS_FRAMES = 40;

/** What a terminal cell shows of its grid cell record. */
export type TerminalCellRecord = Pick<GridCell, 'cellIndex' | 'customLabel'> & {
  preset: Pick<AgentPreset, 'id' | 'name' | 'color'>;
  tabColor?: string;
};

export interface TerminalCellProps {
  cell: TerminalCellRecord;
  sessionId: string | null | undefined;
  isDragging: boolean;
  isDragOver: boolean;
  cellIndex: number;
  onTabMouseDown: (cellIndex: number) => void;
  onInitialFit?: (rows: number, cols: number) => void;
}

/** The label a cell shows when it has none of its own. */
export function presetLabel(cell: TerminalCellRecord): string {
  return presetMap[cell.preset.id]?.name ?? cell.preset.name;
}

function isEditable(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return true;
  if (el instanceof HTMLInputElement) return !['checkbox', 'radio', 'button', 'submit', 'reset'].includes(el.type);
  return (el as HTMLElement).isContentEditable === true;
}

/** The grid cell of a terminal or agent session: a header with label and close button, and the terminal. */
export function TerminalCell({
  cell,
  sessionId,
  isDragging,
  isDragOver,
  cellIndex,
  onTabMouseDown,
  onInitialFit,
}: TerminalCellProps) {
  const focusCellIndex = useAppStore((s) => s.focusCellIndex);
  const clearFocusCellIndex = useAppStore((s) => s.clearFocusCellIndex);
  const setLastFocusedCellIndex = useAppStore((s) => s.setLastFocusedCellIndex);
  const { t } = useTranslation();
  const fontSize = useSettingsStore((s) => s.fontSize);
  const fontFamily = useSettingsStore((s) => s.fontFamily);
  const rootRef = useRef<HTMLDivElement>(null);
  const termRef = useRef<XTerminalHandle>(null);
  const [focused, setFocused] = useState(false);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  // Guards against a second finish: the field can lose the focus while it is being removed.
  const editingRef = useRef(false);

  const baseLabel = presetLabel(cell);
  const label = cell.customLabel || baseLabel;
  const accent = cell.tabColor || presetMap[cell.preset.id]?.color || cell.preset.color;
  const fileDropTarget = useIsFileDropTarget(cellIndex);
  const dropTarget = isDragOver || fileDropTarget;

  // A focus request of the store for this cell; the cells of a grid not shown (another
  // workspace's, kept mounted) leave it to the shown one.
  const shown = useGridShown();
  const shownRef = useRef(shown);
  shownRef.current = shown;
  useEffect(() => {
    if (!shown || focusCellIndex !== cellIndex) return;
    termRef.current?.focus();
    clearFocusCellIndex();
  }, [focusCellIndex, cellIndex, clearFocusCellIndex, shown]);

  // Focus restore of the window: keep trying for a few frames until the terminal holds it,
  // unless the user is typing somewhere else.
  useEffect(() => {
    let frame: number | null = null;
    const onWindowFocus = (e: Event) => {
      if (!shownRef.current || (e as CustomEvent<{ cellIndex?: number }>).detail?.cellIndex !== cellIndex) return;
      if (frame !== null) cancelAnimationFrame(frame);
      let tries = 0;
      const step = () => {
        frame = null;
        const root = rootRef.current;
        if (!root || ++tries > FOCUS_FRAMES) return;
        const term = root.querySelector('[data-terminal-root]');
        const active = document.activeElement;
        if (active && !root.contains(active) && isEditable(active)) return;
        if (!term?.contains(document.activeElement)) termRef.current?.focus();
        if (document.hasFocus() && term?.contains(document.activeElement)) return;
        frame = requestAnimationFrame(step);
      };
      frame = requestAnimationFrame(step);
    };
    window.addEventListener('quorvale-window-focus', onWindowFocus);
    return () => {
      window.removeEventListener('quorvale-window-focus', onWindowFocus);
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [cellIndex]);

  // Ctrl (or the Windows key) with the wheel changes the terminal font size instead of scrolling.
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const onWheel = (e: WheelEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.deltaY === 0) return;
      const { fontSize: current, setFontSize } = useSettingsStore.getState();
      const next = Math.min(TERM_FONT_MAX, Math.max(TERM_FONT_MIN, current + (e.deltaY < 0 ? 1 : -1)));
      if (next !== current) setFontSize(next);
    };
    root.addEventListener('wheel', onWheel, { capture: true, passive: false });
    return () => root.removeEventListener('wheel', onWheel, { capture: true });
  }, []);

  const onFocusChange = useCallback(
    (f: boolean) => {
      setFocused(f);
      if (f) setLastFocusedCellIndex(cellIndex);
    },
    [setLastFocusedCellIndex, cellIndex],
  );

  const startEditing = () => {
    editingRef.current = true;
    setDraft(label);
    setEditing(true);
  };

  const finishEditing = (save: boolean) => {
    if (!editingRef.current) return;
    editingRef.current = false;
    setEditing(false);
    if (save) useAppStore.getState().setCellLabel(cellIndex, draft.trim() === baseLabel ? '' : draft);
    termRef.current?.focus();
  };

  return (
    <div
      ref={rootRef}
      className="terminal-cell"
      data-cell-index={cellIndex}
      style={{
        display: 'flex',
        flexDirection: 'column',
        width: '100%',
        height: '100%',
        minWidth: 0,
        minHeight: 0,
        border: `2px solid ${accent}${focused ? '55' : '18'}`,
        outline: dropTarget ? `1px solid ${accent}` : undefined,
        boxShadow: dropTarget ? `0 0 0 2px ${accent}55` : undefined,
        opacity: isDragging ? 0.45 : 1,
        background: 'var(--terminal-bg)',
      }}
    >
      <div
        className="terminal-cell-header"
        onMouseDown={() => {
          if (!editing) onTabMouseDown(cellIndex);
        }}
        style={{
          display: 'flex',
          alignItems: 'center',
          gap: 6,
          height: 24,
          padding: '0 4px 0 8px',
          flexShrink: 0,
          cursor: isDragging ? 'grabbing' : 'grab',
          userSelect: 'none',
          background: dropTarget ? `${accent}22` : 'var(--bg-surface)',
          borderBottom: '1px solid var(--border)',
        }}
      >
        <span style={{ width: 8, height: 8, borderRadius: '50%', background: accent, flexShrink: 0 }} />
        {editing ? (
          <input
            autoFocus
            value={draft}
            maxLength={LABEL_MAX}
            onChange={(e) => setDraft(e.target.value)}
            onFocus={(e) => e.currentTarget.select()}
            onMouseDown={(e) => e.stopPropagation()}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                finishEditing(true);
              } else if (e.key === 'Escape') {
                e.preventDefault();
                finishEditing(false);
              }
            }}
            onBlur={() => finishEditing(true)}
            style={{
              flex: 1,
              minWidth: 0,
              font: 'inherit',
              fontSize: '0.85rem',
              color: 'var(--text-primary)',
              background: 'var(--bg-overlay)',
              border: `1px solid ${accent}`,
              borderRadius: 3,
              padding: '0 4px',
              outline: 'none',
            }}
          />
        ) : (
          <span
            className="terminal-cell-label"
            title={t('grid.cell.renameHint')}
            onDoubleClick={startEditing}
            style={{
              flex: 1,
              minWidth: 0,
              overflow: 'hidden',
              textOverflow: 'ellipsis',
              whiteSpace: 'nowrap',
              fontSize: '0.85rem',
              color: focused ? 'var(--text-primary)' : 'var(--text-secondary)',
            }}
          >
            {label.toLowerCase()}
          </span>
        )}
        <CloseButton title={t('grid.cell.closeAgent')} onClose={() => void useAppStore.getState().closeAgent(cellIndex)} />
      </div>
      <div style={{ flex: 1, minHeight: 0, position: 'relative' }}>
        <XTerminal
          ref={termRef}
          sessionId={sessionId ?? null}
          fontSize={fontSize}
          fontFamily={fontFamily}
          onInitialFit={onInitialFit}
          onFocusChange={onFocusChange}
        />
      </div>
    </div>
  );
}

function CloseButton({ title, onClose }: { title: string; onClose: () => void }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      className="terminal-cell-close"
      title={title}
      aria-label={title}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={onClose}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: 20,
        height: 18,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        border: 'none',
        borderRadius: 3,
        cursor: 'pointer',
        background: hover ? '#c42b1c' : 'transparent',
        color: hover ? '#fff' : 'var(--text-muted)',
        fontSize: 14,
        lineHeight: 1,
      }}
    >
      ×
    </button>
  );
}
