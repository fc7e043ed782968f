// Keys that act on the whole window, handled before any view sees them: the terminal font
// size, the explorer sidebar (or the forge panel), and copying a page selection.
import { useEffect } from 'react';
import { invoke, isDesktopHost } from '../bridge/core';
import { useAppStore } from './appStore';
import { isEditableTarget } from './lifecycle';
import { shellServices } from './services';
import { useSettingsStore } from './settingsStore';
import { isModalOpen } from './modal/useModalFocus';

export const FONT_SIZE_MIN = 8;
export const FONT_SIZE_MAX = 32;
export const FONT_SIZE_DEFAULT = 14;

/** Whether an event target lies inside a terminal view. */
export function isInsideTerminal(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('.xterm, [data-terminal-root]') !== null;
}

function copyWithTextArea(text: string): void {
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.style.cssText = 'position:fixed;top:0;left:0;opacity:0;pointer-events:none;';
  document.body.appendChild(area);
  area.select();
  try {
    document.execCommand('copy');
  } catch {
    // Nothing left to try.
  }
  area.remove();
}

/** Puts text on the clipboard through the host, else the web clipboard, else the page's copy command. */
export async function copySelectedText(text: string): Promise<void> {
  try {
    if (!isDesktopHost()) throw new Error('no host');
    await invoke('plugin:clipboard-manager|write_text', { text });
    return;
  } catch {
    // Try the web clipboard next.
  }
  try {
    if (!navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
  } catch {
    copyWithTextArea(text);
  }
}

function consume(e: Event): void {
  e.preventDefault();
  e.stopPropagation();
}

export function handleWindowKey(e: KeyboardEvent): void {
  // An open dialog has the keyboard to itself.
  if (!(e.ctrlKey || e.metaKey) || e.altKey || isModalOpen()) return;
  const { view, activeWorkspaceId } = useAppStore.getState();
  const settings = useSettingsStore.getState();
  const key = e.key;
  if (key === '=' || key === '+' || key === '-' || key === '_' || key === '0') {
    // The studio canvas zooms with these keys itself.
    if (view === 'studio') return;
    consume(e);
    const size = settings.fontSize;
    const next = key === '0' ? FONT_SIZE_DEFAULT : key === '-' || key === '_' ? Math.max(FONT_SIZE_MIN, size - 1) : Math.min(FONT_SIZE_MAX, size + 1);
    if (next !== size) settings.setFontSize(next);
    return;
  }
  if (e.code === 'KeyB' && !e.shiftKey) {
    if (view === 'grid') {
      consume(e);
      shellServices().explorer.toggleSidebar(activeWorkspaceId);
    } else if (view === 'forge') {
      consume(e);
      shellServices().toggleForgePanel?.();
    }
    return;
  }
  if (e.code === 'KeyC' && !e.shiftKey) {
    if (isEditableTarget(e.target) || isInsideTerminal(e.target)) return;
    const text = window.getSelection()?.toString() ?? '';
    if (text.trim() === '') return;
    consume(e);
    void copySelectedText(text);
  }
}

export function handleCopy(e: ClipboardEvent): void {
  if (isEditableTarget(e.target) || isInsideTerminal(e.target)) return;
  const text = window.getSelection()?.toString() ?? '';
  if (text === '' || !e.clipboardData) return;
  e.clipboardData.setData('text/plain', text);
  e.preventDefault();
}

export function useWindowKeys(): void {
  useEffect(() => {
    window.addEventListener('keydown', handleWindowKey, true);
    document.addEventListener('copy', handleCopy);
    return () => {
      window.removeEventListener('keydown', handleWindowKey, true);
      document.removeEventListener('copy', handleCopy);
    };
  }, []);
}
