import { forwardRef, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { WARNING_NOTICE_STYLE } from '../app/noticeStyle';
import { useSettingsStore } from '../app/settingsStore';
import { useScreenInSight } from '../app/screenFocus';
import { resolveTheme } from '../themes';
import { useTranslation, type TranslateFn } from '../i18n';
import { DEFAULT_FONT_FAMILY, withOpacity } from './look';
import { SESSION_INPUT_LIMIT_BYTES, type PasteNotice } from './ptyBridge';
import type { TerminalLook, TerminalView } from './terminalView';

/** How long the notice after a paste stays. */
export const PASTE_NOTICE_MS = 8000;

const mib = (bytes: number) => `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;

function pasteNoticeText(t: TranslateFn, r: PasteNotice): string {
  switch (r.kind) {
    case 'too-large':
      return t('terminal.paste.tooLarge', { size: mib(r.bytes), limit: mib(SESSION_INPUT_LIMIT_BYTES) });
    case 'refused':
      return t('terminal.paste.refused', { message: r.message });
    case 'only-controls':
      return t('terminal.paste.onlyControls', { count: r.removed });
    case 'controls-removed': {
      const said: string[] = [];
      if (r.removed > 0) said.push(t('terminal.paste.controlsRemoved', { count: r.removed }));
      if (r.replaced > 0) said.push(t('terminal.paste.replaced', { count: r.replaced }));
      return said.join(' ');
    }
    default:
      return t('terminal.paste.noText');
  }
}

type ViewModule = typeof import('./terminalView');
let viewModule: ViewModule | null = null;
let viewModuleLoad: Promise<ViewModule> | null = null;

/**
 * Loads the terminal widget (a large script the first screen does not need) once; later
 * calls share the load. A failed load is tried again by the next call.
 */
export function loadTerminalView(): Promise<ViewModule> {
  viewModuleLoad ??= import('./terminalView').then(
    (m) => (viewModule = m),
    (e: unknown) => {
      viewModuleLoad = null;
      throw e;
    },
  );
  return viewModuleLoad;
}

export interface XTerminalHandle {
  /** Gives the terminal the keyboard focus (and repairs its size) unless it has it already. */
  focus(): void;
  /** Writes text straight into the widget. */
  write(text: string): void;
}

export interface XTerminalProps {
  /** The session to show; may change while mounted. */
  sessionId?: string | null;
  fontSize?: number;
  fontFamily?: string;
  /** Called once, with the rows and columns of the first successful fit. */
  onInitialFit?: (rows: number, cols: number) => void;
  onFocusChange?: (focused: boolean) => void;
}

const CURSOR_STYLES = new Set(['block', 'underline', 'bar']);

function cursorStyleOf(value: string): TerminalLook['cursorStyle'] {
  return (CURSOR_STYLES.has(value) ? value : 'block') as TerminalLook['cursorStyle'];
}

/** The terminal view of one session. */
export const XTerminal = forwardRef<XTerminalHandle, XTerminalProps>(function XTerminal(
  { sessionId = null, fontSize = 14, fontFamily = DEFAULT_FONT_FAMILY, onInitialFit, onFocusChange },
  ref,
) {
  const containerRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<TerminalView | null>(null);
  const callbacks = useRef({ onInitialFit, onFocusChange });
  callbacks.current = { onInitialFit, onFocusChange };

  const themeName = useSettingsStore((s) => s.themeName);
  const customThemes = useSettingsStore((s) => s.customThemes);
  const cursorStyle = cursorStyleOf(useSettingsStore((s) => s.cursorStyle));
  const cursorBlink = useSettingsStore((s) => s.cursorBlink);
  const lineHeight = useSettingsStore((s) => s.lineHeight);
  const opacity = useSettingsStore((s) => s.terminalOpacity);
  const theme = useMemo(
    () => withOpacity(resolveTheme(themeName, customThemes).xterm, opacity),
    [themeName, customThemes, opacity],
  );
  const appliedTheme = useRef(theme);
  // What the widget is made with when its script arrives after this mount: the props and
  // settings of the latest render, the session to bind, and a focus asked for meanwhile.
  const look = { theme, cursorStyle, cursorBlink, fontSize, fontFamily, lineHeight };
  // A terminal out of sight (another workspace's kept grid, under the settings page) rests.
  const inSight = useScreenInSight();
  const latest = useRef({ look, sessionId, inSight });
  latest.current = { look, sessionId, inSight };
  const focusWanted = useRef(false);
  const [loadError, setLoadError] = useState<unknown>(null);
  if (loadError) throw loadError;
  const { t } = useTranslation();
  const [pasteNotice, setPasteNotice] = useState<PasteNotice | null>(null);

  useEffect(() => {
    if (!pasteNotice) return;
    const timer = setTimeout(() => setPasteNotice(null), PASTE_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [pasteNotice]);

  useLayoutEffect(() => {
    let view: TerminalView | null = null;
    let unmounted = false;
    const make = (m: ViewModule) => {
      appliedTheme.current = latest.current.look.theme;
      const given: TerminalLook = latest.current.look;
      view = new m.TerminalView(containerRef.current!, given, {
        onInitialFit: (rows, cols) => callbacks.current.onInitialFit?.(rows, cols),
        onFocusChange: (focused) => callbacks.current.onFocusChange?.(focused),
        onPasteNotice: (notice) => !unmounted && setPasteNotice(notice),
      });
      view.setShown(latest.current.inSight);
      viewRef.current = view;
    };
    if (viewModule) {
      make(viewModule);
    } else {
      loadTerminalView().then(
        (m) => {
          if (unmounted) return;
          make(m);
          view!.bind(latest.current.sessionId);
          if (focusWanted.current) view!.focus();
          focusWanted.current = false;
        },
        (e: unknown) => !unmounted && setLoadError(e),
      );
    }
    return () => {
      unmounted = true;
      view?.dispose();
      viewRef.current = null;
    };
    // The widget is made once per mount; later changes go through the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Bound in a layout effect like the widget itself: a screen that suspends hides this view and
  // shows it again by running only its layout effects, and the widget made anew must not come
  // back without its session.
  useLayoutEffect(() => {
    viewRef.current?.bind(sessionId);
  }, [sessionId]);

  useLayoutEffect(() => {
    viewRef.current?.setShown(inSight);
  }, [inSight]);

  useEffect(() => {
    if (appliedTheme.current === theme) return;
    appliedTheme.current = theme;
    viewRef.current?.setTheme(theme);
  }, [theme]);

  useEffect(() => {
    if (viewRef.current?.setFont(fontSize, fontFamily, lineHeight)) window.dispatchEvent(new Event('quorvale-refit'));
  }, [fontSize, fontFamily, lineHeight]);

  useEffect(() => {
    viewRef.current?.setCursor(cursorStyle, cursorBlink);
  }, [cursorStyle, cursorBlink]);

  useImperativeHandle(
    ref,
    () => ({
      focus: () => {
        if (viewRef.current) viewRef.current.focus();
        else focusWanted.current = true;
      },
      write: (text: string) => viewRef.current?.write(text),
    }),
    [],
  );

  return (
    <div className="xterminal" style={{ position: 'relative', width: '100%', height: '100%', overflow: 'hidden' }}>
      <div ref={containerRef} data-terminal-root="" style={{ position: 'absolute', inset: 4 }} />
      {pasteNotice && (
        <div
          role="alert"
          data-paste-notice={pasteNotice.kind}
          // Set when nothing of the paste was sent.
          data-paste-refused={pasteNotice.kind === 'controls-removed' ? undefined : ''}
          style={{
            position: 'absolute',
            left: 12,
            right: 12,
            bottom: 12,
            ...WARNING_NOTICE_STYLE,
            pointerEvents: 'none',
          }}
        >
          {pasteNoticeText(t, pasteNotice)}
        </div>
      )}
    </div>
  );
});
