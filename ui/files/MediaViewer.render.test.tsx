import { act, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { MediaViewer } from './MediaViewer';

afterEach(() => vi.unstubAllGlobals());

it('says the sound is being decoded until its waveform is there', async () => {
  let answer: (r: Response) => void = () => {};
  vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>((ok) => (answer = ok))));
  render(<MediaViewer kind="audio" url="http://127.0.0.1:1/t/%2Fa.wav" name="a.wav" source={{ owner: "ws" }} />);
  expect(screen.getByText('Decoding audio...')).toBeTruthy();
  // A file that cannot be read gets the flat waveform, and the text goes.
  await act(async () => answer(new Response('', { status: 404 })));
  expect(screen.queryByText('Decoding audio...')).toBeNull();
});
