// The confirmation before the window closes with agents still running or files unsaved.
import { useRef } from 'react';
import { useTranslation } from '../i18n';
import { useModalFocus } from './modal/useModalFocus';
import { UnsavedFilesList, type UnsavedFile } from './UnsavedFiles';

export interface CloseConfirmProps {
  agents: number;
  unpinnedWorkspaces: number;
  unsaved?: UnsavedFile[];
  /** A workspace's own window closes, not the application: the texts name what that close ends. */
  ownWindow?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
  /** Cancels the close and shows the file. */
  onShowFile?: (file: UnsavedFile) => void;
}

export function CloseConfirm({ agents, unpinnedWorkspaces, unsaved = [], ownWindow = false, onConfirm, onCancel, onShowFile = () => {} }: CloseConfirmProps) {
  const { t } = useTranslation();
  const texts = ownWindow ? 'app.closeWindow' : 'app.close';
  const backdrop = useRef<HTMLDivElement>(null);
  // Cancel, the safe answer, has the focus; Escape cancels.
  useModalFocus(backdrop, { onEscape: onCancel });
  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  return (
    <div
      ref={backdrop}
      data-close-confirm
      role="dialog"
      aria-modal="true"
      aria-labelledby="close-confirm-title"
      onMouseDown={stop}
      onClick={stop}
      style={{ position: 'fixed', inset: 0, zIndex: 9999, background: 'rgba(0,0,0,0.6)', display: 'grid', placeItems: 'center' }}
    >
      <div style={{ width: 360, padding: 20, borderRadius: 10, background: 'var(--bg-surface)', border: '1px solid var(--border)', display: 'flex', flexDirection: 'column', gap: 12 }}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
          <svg width={20} height={20} viewBox="0 0 24 24" fill="none" stroke="#fab005" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
            <path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0Z" />
            <path d="M12 9v4M12 17h.01" />
          </svg>
          <h2 id="close-confirm-title" style={{ margin: 0, fontSize: '1.1rem', fontWeight: 600 }}>
            {t(`${texts}.title`)}
          </h2>
        </div>
        {agents > 0 ? (
          <p data-close-message style={{ margin: 0, color: 'var(--text-secondary)' }}>
            {t(`${texts}.message.${agents === 1 ? 'one' : 'other'}`, { count: agents })}
          </p>
        ) : null}
        {unpinnedWorkspaces > 0 ? (
          <p data-close-unpinned style={{ margin: 0, color: 'var(--text-muted)' }}>
            {t(`${texts}.unpinnedLost.${unpinnedWorkspaces === 1 ? 'one' : 'other'}`, { count: unpinnedWorkspaces })}
          </p>
        ) : null}
        {unsaved.length > 0 ? <UnsavedFilesList files={unsaved} onShow={onShowFile} /> : null}
        <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 4 }}>
          <button
            type="button"
            data-close-cancel
            data-autofocus
            onClick={onCancel}
            style={{ padding: '5px 14px', borderRadius: 6, border: '1px solid var(--border)', background: 'var(--bg-elevated)', color: 'var(--text-primary)', cursor: 'pointer' }}
          >
            {t('common.cancel')}
          </button>
          <button
            type="button"
            data-close-confirm-button
            onClick={onConfirm}
            style={{ padding: '5px 14px', borderRadius: 6, border: 0, background: '#c42b1c', color: '#ffffff', cursor: 'pointer' }}
          >
            {t(unsaved.length > 0 ? 'app.unsaved.discardAndClose' : 'common.close')}
          </button>
        </div>
      </div>
    </div>
  );
}
