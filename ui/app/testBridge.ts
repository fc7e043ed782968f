// A stand-in for the page module of the bridge in the shell's tests: commands and events go
// through two mock functions, and the window objects are built on them as the host's are.
import { vi } from 'vitest';

export function bridgeMock() {
  const invoke = vi.fn(async (_cmd: string, _args?: unknown): Promise<unknown> => null);
  const listen = vi.fn(async (_event: string, _handler: (e: { payload: unknown }) => void): Promise<() => void> => () => {});
  const window = {
    destroy: () => invoke('plugin:window|destroy'),
    onFocusChanged: (handler: (e: { payload: unknown }) => void) => listen('window:focus-changed', handler),
    onCloseRequested: (handler: (e: { preventDefault(): void }) => unknown) =>
      listen('window:close-requested', async () => {
        let held = false;
        try {
          await handler({ preventDefault: () => (held = true) });
        } catch {
          return;
        }
        if (!held) await invoke('plugin:window|destroy');
      }),
  };
  return {
    invoke,
    listen,
    isDesktopHost: vi.fn(() => true),
    currentWindowLabel: vi.fn(() => 'main'),
    getCurrentWindow: () => window,
    getCurrentWebview: () => ({ setFocus: () => invoke('plugin:webview|set_webview_focus') }),
    createWebviewWindow: async (label: string, options: Record<string, unknown> = {}) => {
      await invoke('plugin:webview|create_webview_window', { label, ...options });
      return window;
    },
  };
}
