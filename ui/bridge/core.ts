// The page side of the bridge: the one way the front end reaches the back end. Commands,
// events, the current window and web view, native dialogs, the clipboard, opening links,
// and addresses of local files.
import type { InvokeCommand } from './commands.gen';

export type { CommandArgs, CommandName } from './commands.gen';
export { COMMAND_NAMES } from './commands.gen';

interface Internals {
  invoke(cmd: string, args?: unknown, options?: { headers?: Record<string, string>; keepalive?: boolean }): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent<unknown>) => void): number;
  unlisten(event: string, id: number): void;
  convertFileSrc(path: string): string;
  windowLabel: string;
  os: string;
}

export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
  windowLabel: string;
}

export type UnlistenFn = () => void;

const NO_HOST = 'The desktop bridge is not available.';

function internals(): Internals | undefined {
  return (window as unknown as { __QUORVALE_INTERNALS__?: Internals }).__QUORVALE_INTERNALS__;
}

/** True when the page runs inside the desktop host (the bridge is there). */
export function isDesktopHost(): boolean {
  return typeof window !== 'undefined' && internals() !== undefined;
}

/**
 * Calls a back-end command by name with its argument object; resolves to its answer (an
 * ArrayBuffer for raw bytes) and rejects with the command's error text, or, for an error that
 * names its kind, with an Error of that text carrying the kind as `code`.
 */
export const invoke: InvokeCommand = ((cmd: string, args: Record<string, unknown> = {}) => {
  const i = internals();
  if (!i) return Promise.reject(new Error(NO_HOST));
  return i.invoke(cmd, args);
}) as InvokeCommand;

/**
 * `invoke` for the last calls of a page that is going away (a reload): the call outlives the
 * page. Such calls carry small arguments only (the web view allows 64 KiB in flight).
 */
export function invokeKeepalive(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const i = internals();
  if (!i) return Promise.reject(new Error(NO_HOST));
  return i.invoke(cmd, args, { keepalive: true });
}

/** Subscribes to an event; resolves to the function that ends the subscription. */
export async function listen<T>(event: string, handler: (e: BridgeEvent<T>) => void): Promise<UnlistenFn> {
  const i = internals();
  if (!i) throw new Error(NO_HOST);
  const id = i.listen(event, handler as (e: BridgeEvent<unknown>) => void);
  return () => i.unlisten(event, id);
}

/** Sends an event to the pages of every application window, this one's included. */
export function emitToAll(event: string, payload: unknown): Promise<unknown> {
  return invoke('plugin:event|emit', { event, payload });
}

/** Sends an event to the page of one window (by its label). */
export function emitTo(target: string, event: string, payload: unknown): Promise<unknown> {
  return invoke('plugin:event|emit_to', { target, event, payload });
}

/** The address under which the page can load a local file. */
export function convertFileSrc(path: string): string {
  const i = internals();
  return i ? i.convertFileSrc(path) : `qvfile://localhost/${encodeURIComponent(path)}`;
}

/** The label of the window this page runs in ("main", "quorvale-<ms>"). */
export function currentWindowLabel(): string {
  return internals()?.windowLabel ?? 'main';
}

// ---- windows and web views -----------------------------------------------------------------

/** An element that carries this attribute itself acts as the window's caption: a press moves
 *  the window, a double click toggles maximisation. */
export const DRAG_REGION_ATTRIBUTE = 'data-quorvale-drag-region';

export type ResizeDirection = 'North' | 'NorthEast' | 'NorthWest' | 'South' | 'SouthEast' | 'SouthWest' | 'East' | 'West';

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

/** Files dropped onto the window, and where (physical pixels in the web view). */
export interface DragDropPayload {
  paths: string[];
  position: PhysicalPosition;
}

export interface ScaleChangedPayload {
  scaleFactor: number;
}

/** Handed to close-request handlers: `preventDefault` keeps the window open. */
export class CloseRequestedEvent {
  private prevented = false;
  preventDefault(): void {
    this.prevented = true;
  }
  isPreventDefault(): boolean {
    return this.prevented;
  }
}

/** The window events the host sends to the page of that window. */
export const WINDOW_EVENTS = {
  closeRequested: 'window:close-requested',
  focusChanged: 'window:focus-changed',
  scaleChanged: 'window:scale-changed',
  dragDrop: 'window:drag-drop',
  /** A file drag from another program entered the view, moved over it, or left it (or was dropped). */
  dragEnter: 'window:drag-enter',
  dragOver: 'window:drag-over',
  dragLeave: 'window:drag-leave',
} as const;

export interface DragPositionPayload {
  position: PhysicalPosition;
}

/** The window this page runs in. */
export class HostWindow {
  constructor(readonly label: string) {}

  private call<T = null>(command: string, args?: Record<string, unknown>): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, args);
  }

  minimize(): Promise<null> {
    return this.call('minimize');
  }
  toggleMaximize(): Promise<null> {
    return this.call('toggle_maximize');
  }
  setFullscreen(value: boolean): Promise<null> {
    return this.call('set_fullscreen', { value });
  }
  /** Starts moving the window with the pointer; call it from a primary-button press. */
  startDragging(): Promise<null> {
    return this.call('start_dragging');
  }
  /** Starts resizing the window from one edge or corner; call it from a primary-button press. */
  startResizeDragging(direction: ResizeDirection): Promise<null> {
    return this.call('start_resize_dragging', { value: direction });
  }
  /** Asks the window to close; its close-request handlers may hold it open. */
  close(): Promise<null> {
    return this.call('close');
  }
  /** Closes the window at once, without asking. */
  destroy(): Promise<null> {
    return this.call('destroy');
  }
  setFocus(): Promise<null> {
    return this.call('set_focus');
  }

  isMaximized(): Promise<boolean> {
    return this.call('is_maximized');
  }
  isMinimized(): Promise<boolean> {
    return this.call('is_minimized');
  }
  isFullscreen(): Promise<boolean> {
    return this.call('is_fullscreen');
  }
  isFocused(): Promise<boolean> {
    return this.call('is_focused');
  }
  isVisible(): Promise<boolean> {
    return this.call('is_visible');
  }
  scaleFactor(): Promise<number> {
    return this.call('scale_factor');
  }
  innerSize(): Promise<PhysicalSize> {
    return this.call('inner_size');
  }
  outerSize(): Promise<PhysicalSize> {
    return this.call('outer_size');
  }
  innerPosition(): Promise<PhysicalPosition> {
    return this.call('inner_position');
  }
  outerPosition(): Promise<PhysicalPosition> {
    return this.call('outer_position');
  }
  title(): Promise<string> {
    return this.call('title');
  }

  /**
   * Runs `handler` on every close request of this window (its close button, the system, or
   * `close`). The window is destroyed after the handler unless it called `preventDefault`;
   * a handler that throws leaves the window open.
   */
  onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return listen<null>(WINDOW_EVENTS.closeRequested, async () => {
      const event = new CloseRequestedEvent();
      try {
        await handler(event);
      } catch (err) {
        console.error('[window] close handler failed', err);
        return;
      }
      if (!event.isPreventDefault()) await this.destroy();
    });
  }
  /** The payload is true when the window gained the focus, false when it lost it. */
  onFocusChanged(handler: (event: BridgeEvent<boolean>) => void): Promise<UnlistenFn> {
    return listen<boolean>(WINDOW_EVENTS.focusChanged, handler);
  }
  onScaleChanged(handler: (event: BridgeEvent<ScaleChangedPayload>) => void): Promise<UnlistenFn> {
    return listen<ScaleChangedPayload>(WINDOW_EVENTS.scaleChanged, handler);
  }
  onDragDropEvent(handler: (event: BridgeEvent<DragDropPayload>) => void): Promise<UnlistenFn> {
    return listen<DragDropPayload>(WINDOW_EVENTS.dragDrop, handler);
  }
}

/** The web view of this page (each window has one). */
export class HostWebview {
  constructor(readonly label: string) {}

  /** Gives the web view the keyboard focus. */
  setFocus(): Promise<null> {
    return invoke('plugin:webview|set_webview_focus');
  }
  onDragDropEvent(handler: (event: BridgeEvent<DragDropPayload>) => void): Promise<UnlistenFn> {
    return listen<DragDropPayload>(WINDOW_EVENTS.dragDrop, handler);
  }
}

export function getCurrentWindow(): HostWindow {
  return new HostWindow(currentWindowLabel());
}

export function getCurrentWebview(): HostWebview {
  return new HostWebview(currentWindowLabel());
}

export interface WebviewWindowOptions {
  /** An address of the application ("/" is its start page). */
  url?: string;
  title?: string;
  width?: number;
  height?: number;
  center?: boolean;
  decorations?: boolean;
  resizable?: boolean;
  maximized?: boolean;
  focus?: boolean;
  visible?: boolean;
}

/** Opens a new window running the application's pages, with the same storage and bridge. */
export async function createWebviewWindow(label: string, options: WebviewWindowOptions = {}): Promise<HostWindow> {
  await invoke('plugin:webview|create_webview_window', { label, ...options });
  return new HostWindow(label);
}

// ---- dialogs ----------------------------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

/** The native open box: a path, several paths with `multiple`, or null when cancelled. */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { ...options });
}

/** The native save box: the chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke('plugin:dialog|save', { ...options });
}

/** Shows a message; resolves once the user has closed it. */
export function message(text: string, options: MessageOptions = {}): Promise<null> {
  return invoke('plugin:dialog|message', { message: text, ...options });
}

/** A Yes/No question; resolves to true for Yes. */
export function ask(text: string, options: MessageOptions = {}): Promise<boolean> {
  return invoke('plugin:dialog|ask', { message: text, ...options });
}

/** An OK/Cancel confirmation; resolves to true for OK. */
export function confirm(text: string, options: MessageOptions = {}): Promise<boolean> {
  return invoke('plugin:dialog|confirm', { message: text, ...options });
}

// ---- clipboard and links ------------------------------------------------------------------------

/** The clipboard's text; the empty text when it holds none. */
export async function readText(): Promise<string> {
  return (await invoke<string | null>('plugin:clipboard-manager|read_text')) ?? '';
}

export function writeText(text: string): Promise<null> {
  return invoke('plugin:clipboard-manager|write_text', { text });
}

/** Opens a web, mail or telephone link with the system's handler. */
export function openUrl(url: string): Promise<null> {
  return invoke('plugin:shell|open', { path: url });
}
