// Brings the keyboard back to the last used terminal when the window regains the focus, for
// example after a native dialog or another application took it.
import { invoke, isDesktopHost } from '../bridge/core';
import { disposerOf } from '../bridge/subscription';
import { useAppStore } from './appStore';
import { focusWebview, onFocusChanged } from './hostWindow';
import { isModalOpen } from './modal/useModalFocus';
import { isTerminalInput } from '../terminal/terminalInput';

export const RETRY_DELAYS_MS: readonly number[] = [0, 150, 350, 700, 1200, 2000];
export const RESTORE_GAP_MS = 400;
export const WATCHDOG_MS = 500;
export const FOCUS_DEBOUNCE_MS = 60;
const SLOT = '__quorvaleFocusRestore';

const PLAIN_INPUT_TYPES = ['checkbox', 'radio', 'button', 'submit', 'reset'];

/** True while the user is typing into a form control (a terminal's own input area does not count). */
export function isEditingFormControl(el: Element | null = document.activeElement): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return !isTerminalInput(el);
  if (el instanceof HTMLInputElement) return !PLAIN_INPUT_TYPES.includes(el.type);
  return (el as HTMLElement).isContentEditable === true;
}

export interface FocusRestore {
  /** Starts an attempt now, unless one runs or the last ended less than 400 ms ago. */
  attempt(): Promise<void>;
  dispose(): void;
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function createFocusRestore(): FocusRestore {
  let disposed = false;
  let running = false;
  let lastEnd = -Infinity;
  let debounce: ReturnType<typeof setTimeout> | null = null;
  let watching = false;

  const attempt = async () => {
    const store = useAppStore.getState();
    if (disposed || running || store.view !== 'grid' || performance.now() - lastEnd < RESTORE_GAP_MS) return;
    running = true;
    try {
      const target = store.lastFocusedCellIndex ?? 0;
      await sleep(0);
      for (const delay of RETRY_DELAYS_MS) {
        await sleep(delay);
        // An open dialog keeps the focus: the terminal behind it must not take it.
        if (disposed || isEditingFormControl() || isModalOpen()) break;
        const hadFocus = document.hasFocus();
        if (!hadFocus) {
          await focusWebview().catch(() => {});
          if (disposed || isEditingFormControl()) break;
        }
        window.dispatchEvent(new CustomEvent('quorvale-window-focus', { detail: { cellIndex: target } }));
        useAppStore.getState().setFocusCellIndex(target);
        if (hadFocus) break;
      }
    } finally {
      running = false;
      lastEnd = performance.now();
    }
  };

  const onWindowFocus = () => void attempt();
  window.addEventListener('focus', onWindowFocus);

  const unlistenFocus = disposerOf(
    onFocusChanged((focused) => {
      if (!focused || running) return;
      if (debounce !== null) clearTimeout(debounce);
      debounce = setTimeout(() => {
        debounce = null;
        if (!running) void attempt();
      }, FOCUS_DEBOUNCE_MS);
    }),
  );

  // The window can come back without any focus event reaching the page: ask the host. The
  // watchdog runs only while the document lacks the focus; losing it always fires "blur".
  let watchdog: ReturnType<typeof setInterval> | null = null;
  const stopWatchdog = () => {
    if (watchdog !== null) clearInterval(watchdog);
    watchdog = null;
  };
  const startWatchdog = () => {
    if (watchdog === null && !disposed) watchdog = setInterval(() => void watch(), WATCHDOG_MS);
  };
  const watch = async () => {
    if (document.hasFocus()) return stopWatchdog();
    if (watching || running || disposed || useAppStore.getState().view !== 'grid') return;
    watching = true;
    try {
      const foreground = await invoke<boolean>('is_app_foreground').catch(() => false);
      if (foreground === true && !document.hasFocus() && !disposed) {
        lastEnd = -Infinity;
        await attempt();
      }
    } finally {
      watching = false;
    }
  };
  window.addEventListener('blur', startWatchdog);
  startWatchdog();

  return {
    attempt,
    dispose() {
      disposed = true;
      stopWatchdog();
      window.removeEventListener('blur', startWatchdog);
      if (debounce !== null) clearTimeout(debounce);
      window.removeEventListener('focus', onWindowFocus);
      unlistenFocus();
    },
  };
}

/** Starts the one focus restore of this page, disposing one left by an earlier load of the module. */
export function initFocusRestore(): FocusRestore | null {
  if (!isDesktopHost()) return null;
  const slot = window as unknown as Record<string, FocusRestore | undefined>;
  slot[SLOT]?.dispose();
  const instance = createFocusRestore();
  slot[SLOT] = instance;
  return instance;
}
