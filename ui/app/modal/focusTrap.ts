// Modal dialogs own the keyboard. While one is open the focus stays inside the top one, Tab and
// Shift+Tab cycle through its controls, Escape goes to the dialog alone (or first closes a menu
// open over it), and no key reaches a view behind it (a terminal would otherwise run what was typed). When it closes, the focus
// returns where it was. Every modal of the front end opens through `useModalFocus`.
//
// The key listeners sit on the window in the capture phase and are installed when this module
// loads, before any view installs its own, so they run ahead of every other listener.
import { dismissOpenPopovers } from '../overlay/usePopover';

export interface ModalOptions {
  /** Escape, while this dialog is the top one. Without it Escape does nothing. */
  onEscape?: () => void;
  /**
   * Sees each key press first while this dialog is the top one; answering true consumes it
   * (for dialogs with keys of their own, such as a pager's arrows).
   */
  onKey?: (e: KeyboardEvent) => boolean;
  /** The control to focus when the dialog opens; else `[data-autofocus]`, else the first control. */
  initialFocus?: () => HTMLElement | null;
}

interface Entry {
  root: HTMLElement;
  options: () => ModalOptions;
  returnTo: HTMLElement | null;
}

const stack: Entry[] = [];

const FOCUSABLE = [
  'button:not([disabled])',
  'a[href]',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]',
].join(',');

/** True while any modal dialog is open in this window. */
export function isModalOpen(): boolean {
  return stack.length > 0;
}

function top(): Entry | undefined {
  return stack[stack.length - 1];
}

function visible(el: HTMLElement): boolean {
  if (el.closest('[hidden], [inert]')) return false;
  const style = el.ownerDocument.defaultView?.getComputedStyle(el);
  return !style || (style.visibility !== 'hidden' && style.display !== 'none');
}

/** The dialog's controls that take the focus, in document order. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(visible);
}

function initialTarget(entry: Entry): HTMLElement {
  const given = entry.options().initialFocus?.();
  if (given && entry.root.contains(given)) return given;
  return entry.root.querySelector<HTMLElement>('[data-autofocus]') ?? focusableIn(entry.root)[0] ?? entry.root;
}

function focus(el: HTMLElement): void {
  try {
    el.focus({ preventScroll: true });
  } catch {
    el.focus();
  }
}

function inside(entry: Entry, target: EventTarget | null): boolean {
  return target instanceof Node && entry.root.contains(target);
}

function consume(e: Event): void {
  e.preventDefault();
  e.stopImmediatePropagation();
}

function cycle(entry: Entry, backwards: boolean): void {
  const items = focusableIn(entry.root);
  if (items.length === 0) {
    focus(entry.root);
    return;
  }
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = at < 0 ? (backwards ? items.length - 1 : 0) : (at + (backwards ? -1 : 1) + items.length) % items.length;
  focus(items[next]);
}

function onKeyDown(e: KeyboardEvent): void {
  const entry = top();
  if (!entry) return;
  const options = entry.options();
  if (options.onKey?.(e)) {
    consume(e);
    return;
  }
  if (e.key === 'Escape') {
    consume(e);
    // A menu or list open over the dialog closes first; the dialog gets the next Escape.
    if (!dismissOpenPopovers()) options.onEscape?.();
    return;
  }
  if (e.key === 'Tab' && !e.ctrlKey && !e.altKey && !e.metaKey) {
    consume(e);
    cycle(entry, e.shiftKey);
    return;
  }
  if (!inside(entry, e.target)) {
    // The focus slipped behind the dialog: the key goes nowhere, the focus comes back.
    consume(e);
    focus(initialTarget(entry));
  }
}

// What a key press goes on to produce (characters, the input of a text field) is held back
// too when it is aimed behind the dialog.
function onOtherKeyEvent(e: Event): void {
  const entry = top();
  if (entry && !inside(entry, e.target)) consume(e);
}

function onFocusIn(e: FocusEvent): void {
  const entry = top();
  if (entry && !inside(entry, e.target)) focus(initialTarget(entry));
}

if (typeof window !== 'undefined') {
  window.addEventListener('keydown', onKeyDown, true);
  for (const type of ['keypress', 'keyup', 'beforeinput', 'input', 'paste']) window.addEventListener(type, onOtherKeyEvent, true);
  window.addEventListener('focusin', onFocusIn, true);
}

/**
 * Makes `root` the top modal: the focus moves into it at once. Answers the function that
 * closes it again and gives the focus back to where it was before, when that is still there.
 */
export function openModal(root: HTMLElement, options: () => ModalOptions): () => void {
  const active = document.activeElement;
  const entry: Entry = {
    root,
    options,
    returnTo: active instanceof HTMLElement && active !== document.body ? active : null,
  };
  // The dialog itself takes a press on its bare parts, so that the focus stays inside.
  if (!root.hasAttribute('tabindex')) root.setAttribute('tabindex', '-1');
  stack.push(entry);
  focus(initialTarget(entry));
  return () => {
    const i = stack.indexOf(entry);
    if (i < 0) return;
    const wasTop = i === stack.length - 1;
    stack.splice(i, 1);
    if (!wasTop) return;
    const below = top();
    const back = entry.returnTo;
    if (back && back.isConnected && (!below || below.root.contains(back))) focus(back);
    else if (below) focus(initialTarget(below));
  };
}
