// The Files cell: the workspace's open files as tabs, the code editor (`codeEditor.ts`) with line
// numbers and optional word wrap, the conflict and deletion banners, and the media viewer.
// Everything it shows lives in the explorer store.
import { memo, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useAppStore } from '../app/appStore';
import { CloseIcon, FileIcon, WarningIcon } from '../app/icons';
import type { CellComponentProps } from '../app/services';
import { useGridShown } from '../app/screenFocus';
import { useSettingsStore } from '../app/settingsStore';
import { isDesktopHost } from '../bridge/core';
import { useTranslation } from '../i18n';
import { readClipboardTextFromHost } from '../terminal/host';
import { askConfirm } from './confirm';
import { holdPendingEdits, unsavedFilesNow, useExplorerStore } from './explorerStore';
import type { EditorState } from '@codemirror/state';
import { CodeEditor, withoutHistory } from './codeEditor';
import { EditorShelf } from './editorShelf';
import { langForPath } from './highlight';
import { MediaViewer } from './MediaViewer';
import { isDirty, type OpenFile, type TextTab } from './treeModel';

export const FILE_ACCENT = '#f5c542';
export const WRAP_KEY = 'quorvale-explorer-wrap';

const fileName = (rel: string) => rel.slice(rel.lastIndexOf('/') + 1);

function readWrap(): boolean {
  try {
    return window.localStorage.getItem(WRAP_KEY) === '1';
  } catch {
    return false;
  }
}

// ---- word wrap, shared by every Files cell of the window ---------------------------------------

const wrapListeners = new Set<(on: boolean) => void>();
let wrapOn: boolean | null = null;

function useWordWrap(): boolean {
  const [on, setOn] = useState(() => (wrapOn ??= readWrap()));
  useEffect(() => {
    wrapListeners.add(setOn);
    return () => {
      wrapListeners.delete(setOn);
    };
  }, []);
  return on;
}

function setWordWrap(on: boolean): void {
  wrapOn = on;
  try {
    window.localStorage.setItem(WRAP_KEY, on ? '1' : '0');
  } catch {
    // Kept for this window only.
  }
  for (const l of wrapListeners) l(on);
}

// Alt+Z anywhere but inside a terminal switches word wrap, once per window.
let wrapKeyInstalled = false;
function installWrapKey(): void {
  if (wrapKeyInstalled) return;
  wrapKeyInstalled = true;
  window.addEventListener('keydown', (e) => {
    if (!e.altKey || e.ctrlKey || e.metaKey || (e.key !== 'z' && e.key !== 'Z' && e.code !== 'KeyZ')) return;
    if (e.target instanceof Element && e.target.closest('.xterm')) return;
    if (wrapListeners.size === 0 || useAppStore.getState().view === 'settings') return;
    e.preventDefault();
    e.stopPropagation();
    setWordWrap(!(wrapOn ?? readWrap()));
  });
}

// ---- tabs -------------------------------------------------------------------------------------

export function FileTabItem({ tab, active, onActivate, onClose, closeTitle }: { tab: OpenFile; active: boolean; onActivate: () => void; onClose: () => void; closeTitle: string }) {
  const [hover, setHover] = useState(false);
  const [closeHover, setCloseHover] = useState(false);
  // The keyboard reaches the tab and, while it is in the tab, its close button.
  const [focusIn, setFocusIn] = useState(false);
  const dirty = isDirty(tab);
  // The close button follows the engine's own hover (the style sheet's .file-tab rules), in room
  // the tab always keeps: a press that comes with the pointer's arrival finds the button there,
  // where a state set on the pointer's arrival would draw it only after the press.
  return (
    <div
      className="file-tab"
      data-file-tab={tab.rel}
      data-active={active || undefined}
      data-dirty={dirty || undefined}
      role="tab"
      aria-selected={active}
      // Only the active tab is a stop of Tab; the arrows move between the tabs.
      tabIndex={active ? 0 : -1}
      title={tab.rel}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={() => !active && onActivate()}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
        e.preventDefault();
        if (!active) onActivate();
      }}
      onFocus={() => setFocusIn(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocusIn(false);
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        position: 'relative',
        // An inactive tab shows its whole name while the strip has room, and gives way down to
        // 76 px when it has not; the strip scrolls beyond that.
        flexShrink: active ? 0 : 1,
        height: 22,
        boxSizing: 'border-box',
        minWidth: active ? undefined : 76,
        maxWidth: active ? 260 : 160,
        display: 'flex',
        alignItems: 'center',
        gap: 4,
        borderRadius: 4,
        cursor: 'pointer',
        background: active ? `${FILE_ACCENT}26` : hover ? `${FILE_ACCENT}1a` : 'var(--bg-elevated)',
        transition: 'background 0.12s, width 0.15s',
      }}
    >
      <FileIcon size={12} style={{ flexShrink: 0, color: active ? FILE_ACCENT : 'var(--text-muted)' }} />
      <span style={{ fontSize: '0.833rem', fontWeight: active ? 600 : 400, padding: '0 2px', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 }}>
        {fileName(tab.rel)}
      </span>
      {dirty ? <span data-file-tab-dirty style={{ position: 'absolute', right: 7, width: 6, height: 6, borderRadius: '50%', background: 'var(--warning)', pointerEvents: 'none' }} /> : null}
      <button
        type="button"
        className="file-tab-close"
        title={closeTitle}
        aria-label={closeTitle}
        data-file-tab-close
        // A close button shown under the pointer is no stop of Tab; with the keyboard in the tab, it is.
        tabIndex={focusIn ? 0 : -1}
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
        onMouseEnter={() => setCloseHover(true)}
        onMouseLeave={() => setCloseHover(false)}
        style={{
          position: 'absolute',
          right: 3,
          width: 14,
          height: 14,
          padding: 0,
          border: 'none',
          borderRadius: 3,
          alignItems: 'center',
          justifyContent: 'center',
          background: closeHover ? 'rgba(196,43,28,0.25)' : 'transparent',
          color: closeHover ? '#ff6b6b' : 'var(--text-secondary)',
          cursor: 'pointer',
        }}
      >
        <CloseIcon size={10} />
      </button>
    </div>
  );
}

export function Banner({ message, kind, children }: { message: string; kind?: string; children?: ReactNode }) {
  return (
    <div
      data-file-banner={kind ?? ''}
      style={{
        margin: '6px 6px 0',
        padding: '6px 8px',
        borderRadius: 6,
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        background: 'color-mix(in srgb, var(--warning) 12%, var(--bg-surface))',
        fontSize: 11,
        flexShrink: 0,
      }}
    >
      <WarningIcon size={13} style={{ color: 'var(--warning)', flexShrink: 0 }} />
      <span style={{ flex: 1, minWidth: 0 }}>{message}</span>
      {children}
    </div>
  );
}

function BannerButton({ label, onClick }: { label: string; onClick: () => void }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{ height: 20, padding: '0 8px', fontSize: 11, font: 'inherit', border: '1px solid var(--border)', borderRadius: 4, background: hover ? 'var(--bg-overlay)' : 'var(--bg-elevated)', color: 'var(--text-primary)', cursor: 'pointer' }}
    >
      {label}
    </button>
  );
}

// ---- the text editor ----------------------------------------------------------------------------

// Each open file's editor state (its undo history with it), kept while the file is open.
const shelf = new EditorShelf<EditorState>(withoutHistory);
const shelfKeyOf = (wsId: string, rel: string) => `${wsId}\n${rel}`;
let shelfPruned = false;

function openShelf(): EditorShelf<EditorState> {
  if (!shelfPruned) {
    shelfPruned = true;
    useExplorerStore.subscribe((s) => {
      if (shelf.size === 0) return;
      const open = new Set<string>();
      for (const [id, rec] of Object.entries(s.byWorkspace)) for (const f of rec.openFiles) open.add(shelfKeyOf(id, f.rel));
      shelf.prune((key) => open.has(key));
    });
  }
  return shelf;
}

function TextEditor({ wsId, tab, onFocusChange }: { wsId: string; tab: TextTab; onFocusChange: (focused: boolean) => void }) {
  const fontFamily = useSettingsStore((s) => s.fontFamily);
  const fontSize = useSettingsStore((s) => s.appFontSize);
  const wrap = useWordWrap();
  const { t } = useTranslation();
  const rel = tab.rel;
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<CodeEditor | null>(null);
  // The text as the editor last loaded it or pushed it to the store: a store change that brings
  // nothing else (a save) leaves the editor, its pending batch and its history alone.
  const synced = useRef<string | null>(null);
  const focusChange = useRef(onFocusChange);
  focusChange.current = onFocusChange;

  useLayoutEffect(() => {
    const key = shelfKeyOf(wsId, rel);
    const files = openShelf();
    // A file shown again as it was goes on with its history; any other starts one of its own.
    const kept = files.open(key, tab.content, () => editor.current?.clearHistory());
    const ed = new CodeEditor({
      parent: host.current!,
      lang: langForPath(rel),
      text: tab.content,
      state: kept,
      selStart: tab.selStart,
      selEnd: tab.selEnd,
      scrollTop: tab.scrollTop,
      fontFamily,
      fontSize,
      wrap,
      title: t('explorer.tabHint'),
      readClipboard: isDesktopHost() ? readClipboardTextFromHost : undefined,
      host: {
        push: (text) => {
          synced.current = text;
          useExplorerStore.getState().setContent(wsId, rel, text);
        },
        save: () => void useExplorerStore.getState().save(wsId),
        viewState: (v) => useExplorerStore.getState().setViewState(wsId, rel, v),
        focus: (on) => focusChange.current(on),
        charge: (chars) => files.charge(key, chars),
      },
    });
    editor.current = ed;
    synced.current = tab.content;
    // Edits typed into a tab land in that tab: a pending batch is pushed when the editor goes
    // (another tab shown, the workspace switched) and whenever the window asks which files are unsaved.
    const release = holdPendingEdits(() => ed.flush());
    return () => {
      release();
      ed.destroy();
      files.shelve(key, ed.view.state, synced.current ?? ed.text);
      editor.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The buffer comes from the store when the file is saved or reloaded.
  useLayoutEffect(() => {
    const ed = editor.current;
    if (!ed || tab.content === synced.current) return;
    synced.current = tab.content;
    openShelf().restart(shelfKeyOf(wsId, rel));
    ed.load(tab.content, tab.selStart, tab.selEnd, tab.scrollTop);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rel, tab.baseline, tab.diskMtimeMs]);

  useEffect(() => editor.current?.setLook({ fontFamily, fontSize, wrap }), [fontFamily, fontSize, wrap]);

  return <div ref={host} data-code-editor style={{ flex: 1, minHeight: 0, minWidth: 0, display: 'flex' }} />;
}

// ---- the cell -------------------------------------------------------------------------------------

const Grip = memo(function Grip() {
  return (
    <span style={{ display: 'grid', gridTemplateColumns: 'repeat(2, 2px)', gap: 2, opacity: 0.55, flexShrink: 0 }}>
      {Array.from({ length: 6 }, (_, i) => (
        <span key={i} style={{ width: 2, height: 2, borderRadius: 1, background: FILE_ACCENT }} />
      ))}
    </span>
  );
});

export default function FileEditor({ wsId, cellIndex, isDragging, isDragOver, onTabMouseDown }: CellComponentProps) {
  const { t } = useTranslation();
  const { openFiles, activeRel, hasRecord } = useExplorerStore(
    useShallow((s) => ({ openFiles: s.byWorkspace[wsId]?.openFiles ?? null, activeRel: s.byWorkspace[wsId]?.activeRel ?? null, hasRecord: s.byWorkspace[wsId] !== undefined })),
  );
  const waitingForRestore = useExplorerStore((s) => !s.byWorkspace[wsId] && (s.restore[wsId]?.openRels.length ?? 0) > 0);
  const [focused, setFocused] = useState(false);
  const [moving, setMoving] = useState(false);
  const closed = useRef(false);
  const strip = useRef<HTMLDivElement>(null);

  useEffect(installWrapKey, []);

  // Without tabs the cell goes, once; a workspace whose tabs are still to be restored waits, and
  // a grid kept mounted for another workspace waits until it is shown (closing acts on the shown one).
  // A workspace moving into a window of its own hands its tabs over before its grid is written
  // down: the cell stays, or the new window's grid would come without it.
  const tabCount = openFiles?.length ?? 0;
  const shown = useGridShown();
  const leaving = useAppStore((s) => s.movingWorkspaceId === wsId);
  useEffect(() => {
    if (!shown || leaving || tabCount > 0 || waitingForRestore || closed.current) return;
    closed.current = true;
    void useAppStore.getState().closeAgent(cellIndex);
  }, [tabCount, waitingForRestore, cellIndex, hasRecord, shown, leaving]);

  useEffect(() => {
    const el = strip.current?.querySelector<HTMLElement>('[data-active]');
    el?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [activeRel]);

  useEffect(() => {
    if (!moving) return;
    const up = () => setMoving(false);
    window.addEventListener('mouseup', up);
    return () => window.removeEventListener('mouseup', up);
  }, [moving]);

  const active = openFiles?.find((f) => f.rel === activeRel);
  const store = useExplorerStore.getState;

  const closeTab = async (tab: OpenFile) => {
    // Asked once the edit the editor still holds back (a key typed just before the click) is
    // pushed and kept.
    const dirty = (await unsavedFilesNow([wsId])).some((f) => f.rel === tab.rel);
    if (dirty && !(await askConfirm(t('explorer.closeUnsaved', { name: fileName(tab.rel) }), t('common.close')))) return;
    store().closeFile(wsId, tab.rel);
  };

  const muted: CSSProperties = { fontSize: 11, color: 'var(--text-muted)', padding: 12 };
  let body: ReactNode = null;
  if (active) {
    switch (active.status) {
      case 'loading':
        body = <div style={muted}>…</div>;
        break;
      case 'media':
        body = <MediaViewer kind={active.media} url={active.url} name={fileName(active.rel)} source={{ owner: wsId, path: active.path, bytes: active.size }} />;
        break;
      case 'binary':
        body = <div style={muted}>{t('explorer.binary')}</div>;
        break;
      case 'tooLarge':
        body = <div style={muted}>{t('explorer.tooLarge')}</div>;
        break;
      case 'error':
        body = <div style={muted}>{t('explorer.readFailed')}</div>;
        break;
      case 'text':
        body = <TextEditor key={active.rel} wsId={wsId} tab={active} onFocusChange={setFocused} />;
        break;
    }
  }

  return (
    <div
      data-files-cell={cellIndex}
      style={{
        height: '100%',
        display: 'flex',
        flexDirection: 'column',
        boxSizing: 'border-box',
        border: `2px solid ${FILE_ACCENT}${focused ? '55' : '18'}`,
        borderRadius: 4,
        background: 'var(--terminal-bg)',
        transition: 'border-color 0.2s',
        outline: isDragOver ? `1px solid ${FILE_ACCENT}80` : undefined,
        boxShadow: isDragOver ? `0 0 0 1px ${FILE_ACCENT}40` : undefined,
        opacity: isDragging ? 0.45 : 1,
        overflow: 'hidden',
      }}
    >
      <div
        data-files-header
        onMouseDown={(e) => {
          if (e.button !== 0) return;
          setMoving(true);
          onTabMouseDown(cellIndex);
        }}
        style={{ display: 'flex', alignItems: 'center', gap: 8, padding: 8, flexShrink: 0, cursor: moving ? 'grabbing' : 'grab', background: isDragOver ? `${FILE_ACCENT}12` : undefined }}
      >
        <Grip />
        <div
          ref={strip}
          className="file-tab-strip"
          role="tablist"
          onKeyDown={(e) => {
            if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
            const tabs = [...(strip.current?.querySelectorAll<HTMLElement>('[data-file-tab]') ?? [])];
            const at = tabs.findIndex((el) => el.contains(document.activeElement));
            if (at < 0) return;
            e.preventDefault();
            tabs[(at + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length]?.focus();
          }}
          style={{ display: 'flex', gap: 4, overflowX: 'auto', scrollbarWidth: 'none', minWidth: 0, flex: 1 }}
        >
          {(openFiles ?? []).map((tab) => (
            <FileTabItem key={tab.rel} tab={tab} active={tab.rel === activeRel} onActivate={() => store().setActiveFile(wsId, tab.rel)} onClose={() => void closeTab(tab)} closeTitle={t('common.close')} />
          ))}
        </div>
      </div>
      {active?.status === 'text' && active.conflict ? (
        <Banner message={t('explorer.conflict')}>
          <BannerButton
            label={t('explorer.conflictKeepMine')}
            onClick={async () => {
              if (await askConfirm(t('explorer.confirmKeepMine'), t('explorer.conflictKeepMine'))) await store().resolveConflict(wsId, 'mine');
            }}
          />
          <BannerButton
            label={t('explorer.conflictUseDisk')}
            onClick={async () => {
              if (await askConfirm(t('explorer.confirmUseDisk'), t('explorer.conflictUseDisk'))) await store().resolveConflict(wsId, 'disk');
            }}
          />
        </Banner>
      ) : active?.status === 'text' && active.orphaned ? (
        <Banner message={t('explorer.deleted')} />
      ) : null}
      {active?.status === 'text' && active.saveError ? <Banner message={active.saveError} /> : null}
      {active?.status === 'text' && active.notKept && isDirty(active) ? <Banner kind="not-kept" message={t('explorer.notKept')} /> : null}
      {body}
    </div>
  );
}
