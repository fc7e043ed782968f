// The explorer's and editor's confirmation: a modal question answered with a promise.
import { useRef, type SyntheticEvent } from 'react';
import { createRoot } from 'react-dom/client';
import { useModalFocus } from '../app/modal/useModalFocus';
import { dialogButton, modalBackdrop, modalPanel, secondaryButton } from '../app/modalStyles';
import { translate } from '../i18n';
import { useSettingsStore } from '../app/settingsStore';

const swallow = (e: SyntheticEvent) => e.stopPropagation();

function ConfirmDialog({ message, confirmLabel, onDone }: { message: string; confirmLabel: string; onDone: (ok: boolean) => void }) {
  const dialogRef = useRef<HTMLDivElement>(null);
  useModalFocus(dialogRef, { onEscape: () => onDone(false) });
  const lang = useSettingsStore.getState().language;
  return (
    <div ref={dialogRef} role="dialog" aria-modal="true" aria-label={message} data-explorer-confirm onMouseDown={swallow} onClick={swallow} onContextMenu={swallow} style={modalBackdrop}>
      <div style={{ ...modalPanel, width: 380, padding: 20 }}>
        <div style={{ lineHeight: 1.45, overflowWrap: 'anywhere' }}>{message}</div>
        <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 18 }}>
          <button type="button" data-confirm-cancel onClick={() => onDone(false)} style={secondaryButton}>
            {translate(lang, 'common.cancel')}
          </button>
          <button
            type="button"
            data-autofocus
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
    let answered = false;
    const done = (ok: boolean) => {
      if (answered) return;
      answered = true;
      root.unmount();
      host.remove();
      resolve(ok);
    };
    root.render(<ConfirmDialog message={message} confirmLabel={confirmLabel} onDone={done} />);
  });
}
