// Writing stored scrollback back into a terminal without freezing the page.

/** Texts up to this many characters are written in one go. */
export const CHUNK_THRESHOLD = 2 * 1024 * 1024;
/** Longer texts are written in pieces of this many characters, one piece per frame. */
export const CHUNK_SIZE = 512 * 1024;

export interface ReplayTarget {
  write(data: string): void;
}

type FrameScheduler = (cb: () => void) => number;
type FrameCanceller = (handle: number) => void;

/**
 * Writes `text` into the widget: at once when short, else in pieces of CHUNK_SIZE, the first
 * at once and each further one on the next animation frame. A piece never ends between the
 * two halves of a surrogate pair. Answers a function that stops the pieces not yet written.
 */
export function replayBuffer(
  widget: ReplayTarget,
  text: string,
  schedule: FrameScheduler = requestAnimationFrame,
  cancel: FrameCanceller = cancelAnimationFrame,
): () => void {
  if (text.length <= CHUNK_THRESHOLD) {
    widget.write(text);
    return () => {};
  }
  let offset = 0;
  let frame: number | null = null;
  let stopped = false;
  const writeNext = () => {
    frame = null;
    if (stopped) return;
    let end = Math.min(offset + CHUNK_SIZE, text.length);
    if (end < text.length) {
      const unit = text.charCodeAt(end - 1);
      if (unit >= 0xd800 && unit <= 0xdbff) end--;
    }
    widget.write(text.slice(offset, end));
    offset = end;
    if (offset < text.length) frame = schedule(writeNext);
  };
  writeNext();
  return () => {
    stopped = true;
    if (frame !== null) cancel(frame);
  };
}
