// One agent node on the canvas: a framed terminal with a header to drag it by, handles to
// resize it, a double-click on the header to pin it, and a close button that ends its session.
import { memo, useState } from 'react';
import { useTranslation } from '../i18n';
import { CloseIcon, NodeMarkerIcon } from '../app/icons';
import { useAppStore } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import { XTerminal } from '../terminal/XTerminal';
import { NODE_MIN_H, NODE_MIN_W } from './canvasMath';
import { CanvasRelaunchPlaceholder } from './CanvasRelaunchPlaceholder';
import { ResizeHandles } from './ResizeHandles';
import { useItemGestures, type GroupDrag } from './useItemGestures';
import type { StudioNode } from './types';

export const SELECTED_RING = '0 0 0 2px rgba(255,255,255,0.15), 0 0 20px 4px rgba(255,255,255,0.1)';

/**
 * The small close cross of a header: the item's colour, red with a white cross when hovered. The
 * soft look (group headers and cells) is muted, tinted red when hovered, and shown only while
 * `visible` or hovered.
 */
export function HeaderClose({ color, label, onClose, size = 14, soft = false, visible = true }: {
  color?: string;
  label: string;
  onClose: () => void;
  size?: number;
  soft?: boolean;
  visible?: boolean;
}) {
  const [hover, setHover] = useState(false);
  const look = soft
    ? { borderRadius: 4, background: hover ? 'rgba(196, 43, 28, 0.25)' : 'transparent', color: hover ? '#ff6b6b' : 'var(--text-muted)', opacity: visible || hover ? 1 : 0 }
    : { borderRadius: 3, background: hover ? '#c42b1c' : 'transparent', color: hover ? '#ffffff' : `${color}aa` };
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      data-close
      onMouseDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        onClose();
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: size,
        height: size,
        flexShrink: 0,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        padding: 0,
        border: 'none',
        ...look,
        cursor: 'pointer',
      }}
    >
      <CloseIcon size={size - (soft ? 8 : 4)} />
    </button>
  );
}

export interface CanvasNodeProps {
  node: StudioNode;
  zoom: number;
  isSelected: boolean;
  groupDrag: GroupDrag;
}

export const CanvasNode = memo(function CanvasNode({ node, zoom, isSelected, groupDrag }: CanvasNodeProps) {
  const { t } = useTranslation();
  const launch = useAppStore((s) => s.studioLaunch[node.id]);
  const appFontSize = useSettingsStore((s) => s.appFontSize);
  const [hover, setHover] = useState(false);
  const color = node.preset.color;
  const label = node.preset.name;
  const pinned = node.pinned === true;
  const store = useAppStore.getState;
  const { dragging, resizing, startDrag, startResize } = useItemGestures({
    kind: 'node',
    record: node,
    zoom,
    isSelected,
    groupDrag,
    update: (patch) => store().updateStudioNode(node.id, patch),
    minWidth: NODE_MIN_W,
    minHeight: NODE_MIN_H,
    refit: true,
  });
  const activate = () => {
    store().bringStudioNodeToFront(node.id);
    store().setStudioActiveNode({ type: 'node', id: node.id });
  };
  const lit = hover || dragging || isSelected;

  return (
    <div
      data-canvas-node
      data-studio-node-id={node.id}
      data-selected={isSelected || undefined}
      onMouseDown={activate}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        position: 'absolute',
        left: node.x,
        top: node.y,
        width: node.width,
        height: node.height,
        zIndex: node.zIndex,
        boxSizing: 'border-box',
        display: 'flex',
        flexDirection: 'column',
        border: `2px solid ${color}${lit ? '30' : '18'}`,
        borderRadius: 4,
        background: 'var(--terminal-bg, var(--bg-base))',
        boxShadow: isSelected ? SELECTED_RING : undefined,
        transition: dragging || resizing ? 'none' : 'border-color 0.2s',
      }}
    >
      <div
        data-node-header
        onMouseDown={(e) => {
          if (e.button !== 0 || pinned) return;
          e.preventDefault();
          e.stopPropagation();
          activate();
          startDrag(e);
        }}
        onDoubleClick={() => store().updateStudioNode(node.id, { pinned: !pinned })}
        style={{
          padding: 8,
          flexShrink: 0,
          background: 'var(--terminal-bg, var(--bg-base))',
          cursor: pinned ? 'default' : dragging ? 'grabbing' : 'grab',
          userSelect: 'none',
          borderRadius: '4px 4px 0 0',
        }}
      >
        <span
          style={{
            display: 'inline-flex',
            alignItems: 'center',
            gap: 6,
            maxWidth: '100%',
            padding: '2px 6px',
            borderRadius: 4,
            background: `${color}18`,
          }}
        >
          {pinned && <NodeMarkerIcon size={12} style={{ color, opacity: 0.7, flexShrink: 0 }} />}
          <span style={{ color, fontWeight: 700, fontSize: 12, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{label.toLowerCase()}</span>
          <HeaderClose color={color} label={t('canvas.node.closeAgent')} onClose={() => void store().removeStudioNode(node.id)} />
        </span>
      </div>
      <div style={{ flex: 1, minHeight: 0, position: 'relative', overflow: 'hidden', borderRadius: '0 0 4px 4px' }}>
        {node.sessionId ? (
          <XTerminal sessionId={node.sessionId} fontSize={node.fontSize ?? appFontSize} />
        ) : (
          <CanvasRelaunchPlaceholder label={label} color={color} state={launch} onRelaunch={() => void store().relaunchStudioNode(node.id)} />
        )}
      </div>
      {!pinned && <ResizeHandles onStart={startResize} />}
    </div>
  );
});
