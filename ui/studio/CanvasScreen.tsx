// The studio view: the setup screen while the studio has no working directory, else the endless
// canvas with its items, panning, zoom, box selection, the right-click menu, media drops and
// the toolbar.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { useTranslation } from '../i18n';
import { FolderIcon, MinusIcon, PlusIcon, RestoreIcon } from '../app/icons';
import { folderName, useAppStore, type AppState } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import { chooseDirectory } from '../app/launch/chooseDirectory';
import { closeUnheldBrowserWebviews } from '../browser/bridge';
import { isHeld } from '../browser/liveness';
import { listen, WINDOW_EVENTS, type DragDropPayload, type DragPositionPayload } from '../bridge/core';
import {
  DROP_OFFSET,
  KEY_STEP_IN,
  KEY_STEP_OUT,
  SELECT_THRESHOLD,
  TITLEBAR_HEIGHT,
  accumulateWheel,
  fileNameOf,
  fontZoomPatch,
  isMediaName,
  itemsInBox,
  steppedZoom,
  toCanvas,
  wheelFontFactor,
  type SelectionKind,
} from './canvasMath';
import { CanvasContextMenu, type CanvasMenuActions } from './CanvasContextMenu';
import { CanvasNode } from './CanvasNode';
import { sendRefit, trackPointer } from './gestures';
import { pickMedia, placeFiles, placePaths, addMediaNode, type MediaAdders } from './media';
import { studioItemViews } from './itemViews';
import { StudioSetupScreen } from './StudioSetupScreen';
import type { GroupDrag } from './useItemGestures';

const app = useAppStore.getState;

/** Font zoom of the active item by `factor`, or one viewport step when no item is active. */
export function applyFontZoom(factor: number): void {
  const s = app();
  const active = s.studioActiveNode;
  if (!active) {
    stepViewport(factor > 1 ? 1 : -1);
    return;
  }
  const settings = useSettingsStore.getState();
  if (active.type === 'node') {
    const node = s.studioNodes.find((n) => n.id === active.id);
    if (!node) return;
    s.updateStudioNode(node.id, fontZoomPatch('node', node, factor, settings.appFontSize));
  } else {
    const group = s.studioGroups.find((g) => g.id === active.id);
    if (!group) return;
    s.updateStudioGroup(group.id, fontZoomPatch('group', group, factor, settings.fontSize));
  }
  sendRefit();
}

export function stepViewport(direction: 1 | -1): void {
  const vp = app().studioViewport;
  app().setStudioViewport({ ...vp, zoom: steppedZoom(vp.zoom, direction) });
}

function resetViewport(): void {
  app().setStudioViewport({ x: 0, y: 0, zoom: 1 });
}

/** The position of a record of the kind named by a selection key. */
const LISTS: Record<SelectionKind, keyof AppState> = {
  node: 'studioNodes',
  group: 'studioGroups',
  note: 'studioNotes',
  task: 'studioTaskLists',
  media: 'studioMedia',
  browser: 'studioBrowsers',
};

function moveItem(kind: SelectionKind, id: string, x: number, y: number): void {
  const s = app();
  const patch = { x, y };
  switch (kind) {
    case 'node':
      return s.updateStudioNode(id, patch);
    case 'group':
      return s.updateStudioGroup(id, patch);
    case 'note':
      return s.updateStudioNote(id, patch);
    case 'task':
      return s.updateStudioTaskList(id, patch);
    case 'media':
      return s.updateStudioMedia(id, patch);
    case 'browser':
      return s.updateStudioBrowser(id, patch);
  }
}

function splitKey(key: string): [SelectionKind, string] {
  const at = key.indexOf(':');
  return [key.slice(0, at) as SelectionKind, key.slice(at + 1)];
}

function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable;
}

const mediaAdders: MediaAdders = {
  addStudioMedia: (...args) => app().addStudioMedia(...args),
  addStudioBrowser: (...args) => app().addStudioBrowser(...args),
};

export default function CanvasScreen() {
  const dir = useAppStore((s) => s.studioWorkingDirectory);
  const workspaceId = useAppStore((s) => s.activeWorkspaceId);
  const browserCount = useAppStore((s) => s.studioBrowsers.length);
  const setStudioWorkingDirectory = useAppStore((s) => s.setStudioWorkingDirectory);
  const renameWorkspace = useAppStore((s) => s.renameWorkspace);

  // While the studio has neither a folder nor browser nodes, views that no cell or node holds
  // are of no use; those of living cells and nodes (other workspaces, other studios) stay.
  const idle = !dir && browserCount === 0;
  useEffect(() => {
    if (idle) closeUnheldBrowserWebviews(isHeld).catch(() => {});
  }, [idle]);

  if (!dir) {
    return <StudioSetupScreen key={workspaceId} setStudioWorkingDirectory={setStudioWorkingDirectory} renameWorkspace={renameWorkspace} workspaceId={workspaceId} />;
  }
  return <Canvas />;
}

interface BoxState {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

function Canvas() {
  const { t } = useTranslation();
  const viewport = useAppStore((s) => s.studioViewport);
  const nodes = useAppStore((s) => s.studioNodes);
  const groups = useAppStore((s) => s.studioGroups);
  const notes = useAppStore((s) => s.studioNotes);
  const media = useAppStore((s) => s.studioMedia);
  const browsers = useAppStore((s) => s.studioBrowsers);
  const taskLists = useAppStore((s) => s.studioTaskLists);
  const background = useSettingsStore((s) => s.studioCanvasBackground);
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const [box, setBox] = useState<BoxState | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [panning, setPanning] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const boxMade = useRef(false);
  const rightPress = useRef<{ x: number; y: number } | null>(null);
  const wheelAcc = useRef(0);
  const views = studioItemViews();

  // ---- window listeners: zoom keys and activation in the capture phase, the wheel not passive ----
  useEffect(() => {
    const inStudio = () => app().view === 'studio';
    const onKey = (e: KeyboardEvent) => {
      if (!inStudio() || !(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      let act: (() => void) | null = null;
      if (e.key === '=' || e.key === '+') act = () => applyFontZoom(KEY_STEP_IN);
      else if (e.key === '-' || e.key === '_') act = () => applyFontZoom(KEY_STEP_OUT);
      else if (e.key === '0') act = resetViewport;
      if (!act) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      act();
    };
    const onWheel = (e: WheelEvent) => {
      if (!inStudio() || !(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      e.stopPropagation();
      if (app().studioActiveNode) {
        wheelAcc.current = 0;
        const s = wheelFontFactor(e.deltaY);
        if (s !== 1) applyFontZoom(s);
        return;
      }
      const { acc, steps } = accumulateWheel(wheelAcc.current, e.deltaY);
      wheelAcc.current = acc;
      for (let i = 0; i < Math.abs(steps); i++) stepViewport(steps > 0 ? 1 : -1);
    };
    const onPress = (e: MouseEvent) => {
      if (!inStudio() || !(e.target instanceof Element)) return;
      const nodeEl = e.target.closest('[data-studio-node-id]');
      if (nodeEl) {
        const id = nodeEl.getAttribute('data-studio-node-id')!;
        app().setStudioActiveNode({ type: 'node', id });
        app().bringStudioNodeToFront(id);
        return;
      }
      const groupEl = e.target.closest('[data-studio-group-id]');
      if (groupEl) {
        const id = groupEl.getAttribute('data-studio-group-id')!;
        app().setStudioActiveNode({ type: 'group', id });
        app().bringStudioGroupToFront(id);
      }
    };
    const onDelete = (e: KeyboardEvent) => {
      if ((e.key !== 'Delete' && e.key !== 'Backspace') || !inStudio() || isTextTarget(e.target)) return;
      const keys = [...selectionRef.current];
      if (keys.length === 0) return;
      e.preventDefault();
      void deleteSelection(keys).then(() => setSelection(new Set()));
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('wheel', onWheel, { passive: false });
    window.addEventListener('mousedown', onPress, true);
    window.addEventListener('keydown', onDelete);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('wheel', onWheel);
      window.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('keydown', onDelete);
    };
  }, []);

  // ---- files dragged in from other programs arrive as host events with their paths ----
  useEffect(() => {
    const inCanvas = (p: { x: number; y: number }) => p.y / window.devicePixelRatio >= TITLEBAR_HEIGHT;
    const stops: Promise<() => void>[] = [
      listen<DragPositionPayload>(WINDOW_EVENTS.dragEnter, (e) => setDragOver(inCanvas(e.payload.position))),
      listen<DragPositionPayload>(WINDOW_EVENTS.dragOver, (e) => setDragOver(inCanvas(e.payload.position))),
      listen(WINDOW_EVENTS.dragLeave, () => setDragOver(false)),
      listen<DragDropPayload>(WINDOW_EVENTS.dragDrop, (e) => {
        setDragOver(false);
        if (app().view !== 'studio') return;
        const ratio = window.devicePixelRatio || 1;
        const px = e.payload.position.x / ratio;
        const py = e.payload.position.y / ratio;
        if (py < TITLEBAR_HEIGHT) return;
        const at = toCanvas(px, py, app().studioViewport);
        placePaths(e.payload.paths.filter(isMediaName), mediaAdders, at.x - DROP_OFFSET.x, at.y - DROP_OFFSET.y);
      }),
    ];
    return () => {
      for (const p of stops) p.then((stop) => stop(), () => {});
    };
  }, []);

  // ---- moving a selection with the item being dragged ----
  const dragStarts = useRef<Map<string, { x: number; y: number }> | null>(null);
  const dragged = useRef<string | null>(null);
  const groupDrag = useMemo<GroupDrag>(
    () => ({
      onStart: (kind, id) => {
        const sel = selectionRef.current;
        dragged.current = `${kind}:${id}`;
        if (sel.size <= 1) {
          dragStarts.current = null;
          return;
        }
        const s = app();
        const starts = new Map<string, { x: number; y: number }>();
        for (const key of sel) {
          const [k, rid] = splitKey(key);
          const rec = (s[LISTS[k]] as { id: string; x: number; y: number }[]).find((r) => r.id === rid);
          if (rec) starts.set(key, { x: rec.x, y: rec.y });
        }
        dragStarts.current = starts;
      },
      onMove: (dx, dy) => {
        const starts = dragStarts.current;
        if (!starts) return;
        for (const [key, p] of starts) {
          if (key === dragged.current) continue;
          const [k, rid] = splitKey(key);
          moveItem(k, rid, p.x + dx, p.y + dy);
        }
      },
      onEnd: () => {
        dragStarts.current = null;
        dragged.current = null;
      },
    }),
    // A new handle whenever the selection changes, so item views see it as an input.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [selection],
  );

  // ---- presses on the empty canvas: pan with the left button, select with the right ----
  const onMouseDown = (e: ReactMouseEvent) => {
    if (e.target instanceof Element && e.target.closest('[data-canvas-node]')) return;
    if (e.button === 0) {
      e.preventDefault();
      if (selectionRef.current.size > 0) setSelection(new Set());
      app().setStudioActiveNode(null);
      const vp0 = app().studioViewport;
      setPanning(true);
      trackPointer(
        e,
        (dx, dy) => {
          const vp = app().studioViewport;
          app().setStudioViewport({ x: vp0.x + dx / vp.zoom, y: vp0.y + dy / vp.zoom, zoom: vp.zoom });
        },
        () => setPanning(false),
      );
    } else if (e.button === 2) {
      boxMade.current = false;
      const start = { x: e.clientX, y: e.clientY };
      rightPress.current = start;
      const move = (ev: MouseEvent) => {
        if (ev.buttons !== 2) return;
        if (!boxMade.current && Math.abs(ev.clientX - start.x) <= SELECT_THRESHOLD && Math.abs(ev.clientY - start.y) <= SELECT_THRESHOLD) return;
        boxMade.current = true;
        setBox({ x1: start.x, y1: start.y, x2: ev.clientX, y2: ev.clientY });
      };
      const up = (ev: MouseEvent) => {
        if (ev.button !== 2) return;
        window.removeEventListener('mousemove', move);
        window.removeEventListener('mouseup', up);
        rightPress.current = null;
        if (boxMade.current) {
          const vp = app().studioViewport;
          const a = toCanvas(Math.min(start.x, ev.clientX), Math.min(start.y, ev.clientY), vp);
          const b = toCanvas(Math.max(start.x, ev.clientX), Math.max(start.y, ev.clientY), vp);
          setSelection(new Set(itemsInBox(app(), { x1: a.x, y1: a.y, x2: b.x, y2: b.y })));
          setBox(null);
        } else {
          // A press and release without a box is the right-click, however its "contextmenu"
          // event fell among them.
          setMenu({ x: start.x, y: start.y });
        }
      };
      window.addEventListener('mousemove', move);
      window.addEventListener('mouseup', up);
    }
  };

  // The host's web view raises "contextmenu" on the press itself, before a box can be drawn, so
  // the menu waits for the release and opens only when no box was made. A "contextmenu" without
  // a press of the canvas's own (the keyboard's menu key) opens it at once.
  const onContextMenu = (e: ReactMouseEvent) => {
    if (e.target instanceof Element && e.target.closest('[data-canvas-node]')) return;
    e.preventDefault();
    if (boxMade.current) {
      boxMade.current = false;
      return;
    }
    if (!rightPress.current) setMenu({ x: e.clientX, y: e.clientY });
  };

  const closeMenu = useCallback(() => setMenu(null), []);
  const menuActions = useMemo<CanvasMenuActions | null>(() => {
    if (!menu) return null;
    const at = () => toCanvas(menu.x, menu.y, app().studioViewport);
    return {
      addAgent: (preset) => {
        const p = at();
        void app().addStudioNode(preset, p.x, p.y);
      },
      addGroup: (size, preset) => {
        const p = at();
        void app().addStudioGroup(size, preset, p.x, p.y);
      },
      addNote: () => {
        const p = at();
        const before = new Set(app().studioNotes.map((n) => n.id));
        app().addStudioNote(p.x, p.y);
        const added = app().studioNotes.find((n) => !before.has(n.id));
        // A new note is there to be typed into: its text takes the keyboard once it is drawn.
        if (added) {
          requestAnimationFrame(() =>
            document.querySelector<HTMLTextAreaElement>(`[data-studio-note-id="${CSS.escape(added.id)}"] [data-note-text]`)?.focus(),
          );
        }
      },
      addTasks: () => {
        const p = at();
        app().addStudioTaskList(p.x, p.y);
      },
      pickMedia: () => {
        const p = at();
        void pickMedia(mediaAdders, p.x, p.y);
      },
      addBrowser: () => {
        const p = at();
        app().addStudioBrowser(useSettingsStore.getState().studioDefaultBrowserUrl, p.x, p.y);
      },
    };
  }, [menu]);

  // ---- drops handled by the page itself: plain text naming a media file (and files outside the desktop host) ----
  const onDragOver = (e: DragEvent) => {
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragOver(false);
    const at = toCanvas(e.clientX, e.clientY, app().studioViewport);
    const x = at.x - DROP_OFFSET.x;
    const y = at.y - DROP_OFFSET.y;
    const files = Array.from(e.dataTransfer.files).filter(
      (f) => f.type.startsWith('image/') || f.type.startsWith('video/') || f.type.startsWith('audio/') || f.type === 'application/pdf' || isMediaName(f.name),
    );
    if (files.length > 0) {
      placeFiles(files, mediaAdders, x, y);
      return;
    }
    const text = e.dataTransfer.getData('text/plain').trim();
    if (text && isMediaName(text)) addMediaNode(text, fileNameOf(text), mediaAdders, x, y);
  };

  const { zoom } = viewport;
  const empty = nodes.length + groups.length + notes.length + media.length + browsers.length + taskLists.length === 0;
  const sel = (kind: SelectionKind, id: string) => selection.has(`${kind}:${id}`);
  const { MediaView, BrowserView, TaskListView, NoteView, GroupView } = views;

  return (
    <div
      data-studio-canvas
      onMouseDown={onMouseDown}
      onContextMenu={onContextMenu}
      onDragOver={onDragOver}
      onDrop={onDrop}
      style={{
        position: 'relative',
        width: '100%',
        height: '100%',
        overflow: 'hidden',
        background: 'var(--bg-base)',
        cursor: panning ? 'grabbing' : box ? 'crosshair' : 'default',
      }}
    >
      <CanvasBackground pattern={background} x={viewport.x} y={viewport.y} zoom={zoom} />
      <div
        data-canvas-world
        style={{ position: 'absolute', left: 0, top: 0, transformOrigin: '0 0', transform: `scale(${zoom}) translate(${viewport.x}px, ${viewport.y}px)` }}
      >
        {MediaView && media.map((m) => <MediaView key={m.id} item={m} zoom={zoom} isSelected={sel('media', m.id)} groupDrag={groupDrag} />)}
        {BrowserView && browsers.map((b) => <BrowserView key={b.id} browser={b} zoom={zoom} isSelected={sel('browser', b.id)} groupDrag={groupDrag} />)}
        {TaskListView && taskLists.map((l) => <TaskListView key={l.id} list={l} zoom={zoom} isSelected={sel('task', l.id)} groupDrag={groupDrag} />)}
        {NoteView && notes.map((n) => <NoteView key={n.id} note={n} zoom={zoom} isSelected={sel('note', n.id)} groupDrag={groupDrag} />)}
        {GroupView && groups.map((g) => <GroupView key={g.id} group={g} zoom={zoom} isSelected={sel('group', g.id)} groupDrag={groupDrag} />)}
        {nodes.map((n) => (
          <CanvasNode key={n.id} node={n} zoom={zoom} isSelected={sel('node', n.id)} groupDrag={groupDrag} />
        ))}
      </div>
      {empty && (
        <div
          data-canvas-empty
          style={{
            position: 'absolute',
            inset: 0,
            display: 'flex',
            flexDirection: 'column',
            alignItems: 'center',
            justifyContent: 'center',
            gap: 6,
            opacity: 0.5,
            pointerEvents: 'none',
            color: 'var(--text-muted)',
            textAlign: 'center',
          }}
        >
          <span>{t('canvas.emptyState.addAgents')}</span>
          <span style={{ fontSize: '0.833rem' }}>{t('canvas.emptyState.panZoomHint')}</span>
        </div>
      )}
      {box && (
        <div
          data-selection-box
          style={{
            position: 'fixed',
            left: Math.min(box.x1, box.x2),
            top: Math.min(box.y1, box.y2),
            width: Math.abs(box.x2 - box.x1),
            height: Math.abs(box.y2 - box.y1),
            background: 'rgba(255,255,255,0.04)',
            border: '1px dashed rgba(255,255,255,0.45)',
            pointerEvents: 'none',
            zIndex: 9000,
          }}
        />
      )}
      {dragOver && (
        <div
          data-canvas-drop-overlay
          style={{
            position: 'absolute',
            inset: 8,
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            border: '2px dashed rgba(80, 250, 123, 0.4)',
            background: 'rgba(80, 250, 123, 0.06)',
            borderRadius: 12,
            color: '#50fa7b',
            fontSize: '1.1rem',
            fontWeight: 600,
            pointerEvents: 'none',
            zIndex: 9001,
          }}
        >
          {t('canvas.dropFilesHere')}
        </div>
      )}
      <CanvasToolbar zoom={zoom} />
      {menu && menuActions && <CanvasContextMenu x={menu.x} y={menu.y} actions={menuActions} onClose={closeMenu} />}
    </div>
  );
}

/** Removes the selected items in the order the box collected them; agents and groups close their sessions first. */
export async function deleteSelection(keys: readonly string[]): Promise<void> {
  for (const key of keys) {
    const [kind, id] = splitKey(key);
    const s = app();
    switch (kind) {
      case 'node':
        await s.removeStudioNode(id);
        break;
      case 'group':
        await s.removeStudioGroup(id);
        break;
      case 'note':
        s.removeStudioNote(id);
        break;
      case 'task':
        s.removeStudioTaskList(id);
        break;
      case 'media':
        s.removeStudioMedia(id);
        break;
      case 'browser':
        s.removeStudioBrowser(id);
        break;
    }
  }
}

const CanvasBackground = memo(function CanvasBackground({ pattern, x, y, zoom }: { pattern: string; x: number; y: number; zoom: number }) {
  if (pattern !== 'dots' && pattern !== 'grid') return null;
  const cell = 20 * zoom;
  const image =
    pattern === 'dots'
      ? 'radial-gradient(circle at center, var(--border) 1px, transparent 1px)'
      : 'linear-gradient(to right, var(--border) 1px, transparent 1px), linear-gradient(to bottom, var(--border) 1px, transparent 1px)';
  return (
    <div
      data-canvas-background={pattern}
      style={{
        position: 'absolute',
        inset: 0,
        pointerEvents: 'none',
        opacity: pattern === 'dots' ? 0.35 : 0.15,
        backgroundImage: image,
        backgroundSize: `${cell}px ${cell}px`,
        backgroundPosition: `${x * zoom}px ${y * zoom}px`,
      }}
    />
  );
});

function ToolButton({ label, onClick, children, data }: { label?: string; onClick: () => void; children: ReactNode; data: string }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      data-canvas-tool={data}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: 'inline-flex',
        alignItems: 'center',
        gap: 6,
        minWidth: 24,
        height: 24,
        padding: '0 6px',
        justifyContent: 'center',
        border: 'none',
        borderRadius: 4,
        background: hover ? 'var(--bg-overlay)' : 'transparent',
        color: 'var(--text-secondary)',
        font: 'inherit',
        fontSize: '0.833rem',
        cursor: 'pointer',
      }}
    >
      {children}
    </button>
  );
}

function CanvasToolbar({ zoom }: { zoom: number }) {
  const { t } = useTranslation();
  const dir = useAppStore((s) => s.studioWorkingDirectory) ?? '';
  const label = folderName(dir) || dir;
  const chooseFolder = async () => {
    const path = await chooseDirectory(t('canvas.setup.promptWorkingDir'), dir || 'C:/');
    if (path === null) return;
    const s = app();
    s.setStudioWorkingDirectory(path);
    const name = folderName(path);
    if (name) s.renameWorkspace(s.activeWorkspaceId, name);
  };
  return (
    <div
      data-canvas-toolbar
      data-canvas-node
      onMouseDown={(e) => e.stopPropagation()}
      style={{
        position: 'absolute',
        right: 12,
        bottom: 12,
        zIndex: 8000,
        display: 'flex',
        alignItems: 'center',
        gap: 2,
        padding: 3,
        borderRadius: 8,
        background: 'var(--bg-elevated)',
        border: '1px solid var(--border)',
      }}
    >
      <ToolButton data="folder" label={dir} onClick={() => void chooseFolder()}>
        <FolderIcon size={13} style={{ flexShrink: 0 }} />
        <span style={{ maxWidth: 160, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{label}</span>
      </ToolButton>
      <ToolButton data="zoom-out" onClick={() => stepViewport(-1)}>
        <MinusIcon size={12} />
      </ToolButton>
      <span data-canvas-zoom style={{ minWidth: 40, textAlign: 'center', fontSize: '0.833rem', color: 'var(--text-secondary)' }}>
        {`${Math.round(zoom * 100)}%`}
      </span>
      <ToolButton data="zoom-in" onClick={() => stepViewport(1)}>
        <PlusIcon size={12} />
      </ToolButton>
      <ToolButton data="reset" label={t('canvas.resetViewport')} onClick={resetViewport}>
        <RestoreIcon size={12} />
      </ToolButton>
    </div>
  );
}


