// The explorer's and editor's confirmation: a modal question answered with a promise.
import { useEffect, useRef, type SyntheticEvent } from 'react';
import { createRoot } from 'react-dom/client';
import { dialogButton, modalBackdrop, modalPanel, secondaryButton } from '../app/modalStyles';
import { translate } from '../i18n';
import { useSettingsStore } from '../app/settingsStore';

const swallow = (e: SyntheticEvent) => e.stopPropagation();

function ConfirmDialog({ message, confirmLabel, onDone }: { message: string; confirmLabel: string; onDone: (ok: boolean) => void }) {
  const okRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    okRef.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      e.preventDefault();
      onDone(false);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onDone]);
  const lang = useSettingsStore.getState().language;
  return (
    <div role="dialog" aria-modal="true" aria-label={message} data-explorer-confirm onMouseDown={swallow} onClick={swallow} onContextMenu={swallow} style={modalBackdrop}>
      <div style={{ ...modalPanel, width: 380, padding: 20 }}>
        <div style={{ lineHeight: 1.45, overflowWrap: 'anywhere' }}>{message}</div>
        <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 18 }}>
          <button type="button" data-confirm-cancel onClick={() => onDone(false)} style={secondaryButton}>
            {translate(lang, 'common.cancel')}
          </button>
          <button
            ref={okRef}
            type="button"
            data-confirm-ok
            onClick={() => onDone(true)}
            style={{ ...dialogButton, border: '1px solid var(--accent)', background: 'var(--accent)', color: 'var(--accent-fg)' }}
          >
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Asks `message`; resolves true when the user confirms, false on Cancel or Escape. */
export function askConfirm(message: string, confirmLabel: string): Promise<boolean> {
  return new Promise((resolve) => {
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    const previous = document.activeElement as HTMLElement | null;
    const done = (ok: boolean) => {
      root.unmount();
      host.remove();
      previous?.focus?.();
      resolve(ok);
    };
    root.render(<ConfirmDialog message={message} confirmLabel={confirmLabel} onDone={done} />);
  });
}
