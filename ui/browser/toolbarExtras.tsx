// The start of a browser cell's toolbar: the snip button (while the setting allows it) and the
// volume control.
import { useSettingsStore } from '../app/settingsStore';
import { BrowserSnipButton } from './BrowserSnipButton';
import { BrowserVolumeControl } from './BrowserVolumeControl';

export function BrowserToolbarExtras({ prefix, ready, snipping, onSnip }: {
  prefix: string;
  ready: boolean;
  snipping: boolean;
  onSnip: () => void;
}) {
  const snipEnabled = useSettingsStore((s) => s.browserSnipEnabled);
  return (
    <>
      {snipEnabled && <BrowserSnipButton onClick={onSnip} disabled={!ready || snipping} />}
      <BrowserVolumeControl cellPrefix={prefix} webviewReady={ready} />
    </>
  );
}
