// The confirmation before a workspace tab closes a workspace whose agents are still running or
// whose files hold unsaved changes.
import { useRef, useState, type SyntheticEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from '../../i18n';
import { WarningIcon } from '../icons';
import { dialogButton, modalBackdrop, modalPanel, secondaryButton } from '../modalStyles';
import { useModalFocus } from '../modal/useModalFocus';
import { UnsavedFilesList, type UnsavedFile } from '../UnsavedFiles';

// Presses and clicks end here: nothing under the dialog (a tab, the title bar) sees them.
const swallow = (e: SyntheticEvent) => e.stopPropagation();

export function CloseConfirmModal({
  count,
  title,
  message,
  unsaved = [],
  onConfirm,
  onCancel,
  onShowFile = () => {},
}: {
  count: number;
  title: string;
  /** The agents line; empty when none run. */
  message: string;
  unsaved?: UnsavedFile[];
  onConfirm: () => void;
  onCancel: () => void;
  /** Cancels the close and shows the file. */
  onShowFile?: (file: UnsavedFile) => void;
}) {
  const { t } = useTranslation();
  const backdrop = useRef<HTMLDivElement>(null);
  const [closeHover, setCloseHover] = useState(false);
  // Cancel, the safe answer, has the focus; Escape cancels.
  useModalFocus(backdrop, { onEscape: onCancel });
  return createPortal(
    <div
      ref={backdrop}
      role="dialog"
      aria-modal="true"
      aria-label={title}
      data-close-confirm={count}
      onMouseDown={swallow}
      onClick={swallow}
      onDoubleClick={swallow}
      onContextMenu={swallow}
      style={{ ...modalBackdrop, backdropFilter: 'blur(3px)', WebkitBackdropFilter: 'blur(3px)' }}
    >
      <div
        style={{ ...modalPanel, width: 360, padding: 20 }}
      >
        <div style={{ display: 'flex', gap: 12, alignItems: 'flex-start' }}>
          <span
            style={{
              width: 34,
              height: 34,
              borderRadius: 8,
              flexShrink: 0,
              display: 'inline-flex',
              alignItems: 'center',
              justifyContent: 'center',
              background: 'rgba(250,176,5,0.14)',
              color: '#fab005',
            }}
          >
            <WarningIcon size={18} />
          </span>
          <div style={{ minWidth: 0 }}>
            <div style={{ fontWeight: 600, fontSize: '1.18rem', marginBottom: 4 }}>{title}</div>
            {message ? <div style={{ color: 'var(--text-secondary)', lineHeight: 1.45, overflowWrap: 'anywhere' }}>{message}</div> : null}
            {unsaved.length > 0 ? (
              <div style={{ marginTop: message ? 8 : 0 }}>
                <UnsavedFilesList files={unsaved} onShow={onShowFile} />
              </div>
            ) : null}
          </div>
        </div>
        <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 18 }}>
          <button
            type="button"
            data-autofocus
            data-cancel-close
            onClick={onCancel}
            style={secondaryButton}
          >
            {t('common.cancel')}
          </button>
          <button
            type="button"
            data-confirm-close
            onClick={onConfirm}
            onMouseEnter={() => setCloseHover(true)}
            onMouseLeave={() => setCloseHover(false)}
            style={{
              ...dialogButton,
              border: 0,
              background: closeHover ? '#d93526' : '#c42b1c',
              color: '#fff',
              fontWeight: 500,
            }}
          >
            {t(unsaved.length > 0 ? 'app.unsaved.discardAndClose' : 'common.close')}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
