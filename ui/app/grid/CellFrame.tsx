// The frame every cell keeps: a header with the label, the accent colour and a close button,
// pressed to start a swap drag; drawn faint while dragged and outlined while a drop target.
// Cell kinds whose view this build lacks show the frame around a short note.
import { memo, type ReactNode } from 'react';
import type { AgentPreset } from '../../agents/presets';
import { presetMap } from '../../agents/presets';
import { useTranslation } from '../../i18n';
import { useAppStore } from '../appStore';

export interface FrameCell {
  cellIndex: number;
  preset: Pick<AgentPreset, 'id' | 'name' | 'color'>;
  customLabel?: string;
}

export interface CellFrameProps {
  cell: FrameCell;
  cellIndex: number;
  isDragging: boolean;
  isDragOver: boolean;
  onTabMouseDown: (cellIndex: number) => void;
  children?: ReactNode;
}

export function cellLabel(cell: FrameCell): string {
  return cell.customLabel || presetMap[cell.preset.id]?.name || cell.preset.name;
}

export const CellFrame = memo(function CellFrame({ cell, cellIndex, isDragging, isDragOver, onTabMouseDown, children }: CellFrameProps) {
  const { t } = useTranslation();
  const accent = presetMap[cell.preset.id]?.color ?? cell.preset.color;
  return (
    <div
      data-cell-frame={cellIndex}
      style={{
        display: 'flex',
        flexDirection: 'column',
        height: '100%',
        borderRadius: 6,
        overflow: 'hidden',
        background: 'var(--bg-surface)',
        border: `1px solid ${isDragOver ? accent : 'var(--border)'}`,
        boxShadow: isDragOver ? `0 0 0 1px ${accent}` : undefined,
        opacity: isDragging ? 0.45 : 1,
      }}
    >
      <div
        data-cell-header
        onMouseDown={(e) => {
          if (e.button !== 0 || (e.target as HTMLElement).closest('button')) return;
          e.preventDefault();
          onTabMouseDown(cellIndex);
        }}
        style={{
          display: 'flex',
          alignItems: 'center',
          gap: 8,
          height: 26,
          padding: '0 6px 0 10px',
          flexShrink: 0,
          cursor: isDragging ? 'grabbing' : 'grab',
          userSelect: 'none',
          background: isDragOver ? `${accent}33` : 'var(--bg-elevated)',
          borderBottom: '1px solid var(--border)',
        }}
      >
        <span style={{ width: 8, height: 8, borderRadius: 2, background: accent, flexShrink: 0 }} />
        <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', color: 'var(--text-secondary)', fontSize: '0.917rem' }}>
          {cellLabel(cell)}
        </span>
        <button
          type="button"
          data-cell-close
          title={t('grid.cell.closeAgent')}
          aria-label={t('grid.cell.closeAgent')}
          onClick={() => void useAppStore.getState().closeAgent(cellIndex)}
          style={{ width: 18, height: 18, display: 'grid', placeItems: 'center', borderRadius: 4, color: 'var(--text-muted)', background: 'transparent', border: 0, cursor: 'pointer' }}
        >
          <svg width={12} height={12} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round">
            <path d="M18 6 6 18M6 6l12 12" />
          </svg>
        </button>
      </div>
      <div style={{ flex: 1, minHeight: 0, position: 'relative' }}>
        {children ?? (
          <div style={{ height: '100%', display: 'grid', placeItems: 'center', padding: 12, color: 'var(--text-muted)', textAlign: 'center' }}>
            {t('grid.cell.unavailable')}
          </div>
        )}
      </div>
    </div>
  );
});
