import { fireEvent, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { MediaViewer } from './MediaViewer';

afterEach(() => vi.restoreAllMocks());

it('a player mounted anew for the same file (a re-flow of the grid) goes on where the last one stood', () => {
  // The engine's media element, as far as the player uses it.
  const times = new WeakMap<HTMLMediaElement, number>();
  vi.spyOn(HTMLMediaElement.prototype, 'currentTime', 'get').mockImplementation(function (this: HTMLMediaElement) {
    return times.get(this) ?? 0;
  });
  vi.spyOn(HTMLMediaElement.prototype, 'currentTime', 'set').mockImplementation(function (this: HTMLMediaElement, t: number) {
    times.set(this, t);
  });
  vi.spyOn(HTMLMediaElement.prototype, 'paused', 'get').mockReturnValue(false);
  const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  const viewer = <MediaViewer kind="video" url="http://127.0.0.1:1/clip.mp4" name="clip.mp4" source={{ owner: "ws" }} />;

  const first = render(viewer);
  first.container.querySelector('video')!.currentTime = 72.5;
  first.unmount();

  const second = render(viewer);
  const video = second.container.querySelector('video')!;
  fireEvent.loadedMetadata(video);
  expect(video.currentTime).toBe(72.5);
  expect(play).toHaveBeenCalledTimes(1);
  expect(second.container.textContent).toContain('1:12');

  // Only once: a later player of the file starts where that one stood, not at the old point.
  video.currentTime = 0;
  second.unmount();
  const third = render(viewer);
  fireEvent.loadedMetadata(third.container.querySelector('video')!);
  expect(third.container.querySelector('video')!.currentTime).toBe(0);
});
