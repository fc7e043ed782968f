// The page side of the bridge: the one way the front end reaches the back end.

interface Internals {
  invoke(cmd: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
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

function internals(): Internals | undefined {
  return (window as unknown as { __QUORVALE_INTERNALS__?: Internals }).__QUORVALE_INTERNALS__;
}

/** True when the page runs inside the desktop host (the bridge is there). */
export function isDesktopHost(): boolean {
  return typeof window !== 'undefined' && internals() !== undefined;
}

/** Calls a back-end command; rejects with the command's error text. */
export function invoke<T>(cmd: string, args: Record<string, unknown> | ArrayBuffer | Uint8Array = {}): Promise<T> {
  const i = internals();
  if (!i) return Promise.reject(new Error('The desktop bridge is not available.'));
  return i.invoke(cmd, args) as Promise<T>;
}

/** Subscribes to a back-end event; resolves to the function that ends the subscription. */
export async function listen<T>(event: string, handler: (e: BridgeEvent<T>) => void): Promise<UnlistenFn> {
  const i = internals();
  if (!i) throw new Error('The desktop bridge is not available.');
  const id = i.listen(event, handler as (e: BridgeEvent<unknown>) => void);
  return () => i.unlisten(event, id);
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
