// A sticky note on the canvas: free text on a tinted card in one of seven colours.
import { memo, useRef, useState } from 'react';
import { useTranslation } from '../i18n';
import { CloseIcon } from '../app/icons';
import { useAppStore } from '../app/appStore';
import { usePopover } from '../app/overlay/usePopover';
import { SELECTED_RING } from './CanvasNode';
import { ResizeHandles } from './ResizeHandles';
import { useItemGestures, type GroupDrag } from './useItemGestures';
import type { StudioNote } from './types';

export const NOTE_COLORS: readonly string[] = ['#f1fa8c', '#ff79c6', '#8be9fd', '#50fa7b', '#ffb86c', '#ff5555', '#bd93f9'];
export const NOTE_MIN_W = 140;
export const NOTE_MIN_H = 80;

export const CanvasNoteNode = memo(function CanvasNoteNode({ note, zoom, isSelected, groupDrag }: { note: StudioNote; zoom: number; isSelected: boolean; groupDrag: GroupDrag }) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const [palette, setPalette] = useState(false);
  const paletteRef = useRef<HTMLDivElement>(null);
  const colourButton = useRef<HTMLButtonElement>(null);
  const app = useAppStore.getState;
  const raise = () => app().bringStudioNoteToFront(note.id);
  const { dragging, resizing, startDrag, startResize } = useItemGestures({
    kind: 'note',
    record: note,
    zoom,
    isSelected,
    groupDrag,
    update: (patch) => app().updateStudioNote(note.id, patch),
    minWidth: NOTE_MIN_W,
    minHeight: NOTE_MIN_H,
  });

  // A press outside the palette and its button closes it.
  usePopover(paletteRef, { open: palette, within: [paletteRef, colourButton], onDismiss: () => setPalette(false) });

  const c = note.color;
  return (
    <div
      data-canvas-node
      data-studio-note-id={note.id}
      data-selected={isSelected || undefined}
      onMouseDown={raise}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        position: 'absolute',
        left: note.x,
        top: note.y,
        width: note.width,
        height: note.height,
        zIndex: note.zIndex,
        boxSizing: 'border-box',
        display: 'flex',
        flexDirection: 'column',
        background: `${c}30`,
        border: `1px solid ${c}${isSelected ? 'cc' : '60'}`,
        borderRadius: 8,
        boxShadow: isSelected ? SELECTED_RING : dragging ? '0 6px 24px rgba(0,0,0,0.4)' : '0 2px 12px rgba(0,0,0,0.25)',
        transition: dragging || resizing ? 'none' : 'box-shadow 0.15s',
      }}
    >
      <div
        data-note-header
        onMouseDown={(e) => {
          if (e.button !== 0 || (e.target instanceof Element && e.target.closest('button'))) return;
          e.preventDefault();
          e.stopPropagation();
          raise();
          startDrag(e);
        }}
        style={{
          height: 24,
          flexShrink: 0,
          display: 'flex',
          alignItems: 'center',
          gap: 6,
          padding: '0 6px',
          background: `${c}45`,
          borderRadius: '7px 7px 0 0',
          cursor: dragging ? 'grabbing' : 'grab',
          userSelect: 'none',
        }}
      >
        <button
          ref={colourButton}
          type="button"
          data-note-color
          title={t('canvas.note.changeColor')}
          aria-label={t('canvas.note.changeColor')}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={() => setPalette((p) => !p)}
          style={{ width: 12, height: 12, padding: 0, borderRadius: '50%', background: c, border: `1px solid ${c}90`, opacity: hover ? 1 : 0.6, cursor: 'pointer' }}
        />
        <span style={{ flex: 1 }} />
        <button
          type="button"
          data-close
          title={t('canvas.note.delete')}
          aria-label={t('canvas.note.delete')}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={() => app().removeStudioNote(note.id)}
          style={{
            width: 16,
            height: 16,
            padding: 0,
            display: 'inline-flex',
            alignItems: 'center',
            justifyContent: 'center',
            border: 'none',
            background: 'transparent',
            color: 'var(--text-primary)',
            opacity: hover ? 0.8 : 0,
            cursor: 'pointer',
          }}
        >
          <CloseIcon size={10} />
        </button>
      </div>
      {palette && (
        <div
          ref={paletteRef}
          data-note-palette
          onMouseDown={(e) => e.stopPropagation()}
          style={{
            position: 'absolute',
            left: 4,
            top: 26,
            zIndex: 5,
            display: 'flex',
            gap: 4,
            padding: 4,
            borderRadius: 8,
            background: 'var(--bg-elevated)',
            border: '1px solid var(--border)',
            boxShadow: '0 4px 16px rgba(0,0,0,0.3)',
          }}
        >
          {NOTE_COLORS.map((color) => (
            <button
              key={color}
              type="button"
              data-note-swatch={color}
              aria-label={color}
              onClick={() => {
                app().updateStudioNote(note.id, { color });
                setPalette(false);
              }}
              style={{
                width: 18,
                height: 18,
                padding: 0,
                borderRadius: '50%',
                background: color,
                boxSizing: 'border-box',
                border: color === c ? '2px solid var(--text-primary)' : '2px solid transparent',
                cursor: 'pointer',
              }}
            />
          ))}
        </div>
      )}
      <textarea
        data-note-text
        value={note.text}
        placeholder={t('canvas.note.placeholder')}
        onMouseDown={(e) => e.stopPropagation()}
        onChange={(e) => app().updateStudioNote(note.id, { text: e.target.value })}
        style={{
          flex: 1,
          minHeight: 0,
          resize: 'none',
          border: 'none',
          outline: 'none',
          background: 'transparent',
          color: 'var(--text-primary)',
          font: 'inherit',
          fontSize: '0.833rem',
          lineHeight: 1.45,
          padding: '6px 8px',
        }}
      />
      <ResizeHandles onStart={(dir, e) => {
        raise();
        startResize(dir, e);
      }} />
    </div>
  );
});
