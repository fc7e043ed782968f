// Types one message into every session of a workspace at once.
import { useRef, useState, type SyntheticEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from '../i18n';
import { useAppStore } from '../app/appStore';
import { isTerminalSessionId } from '../app/sessionControl';
import { MegaphoneIcon, SendIcon } from '../app/icons';
import { dialogButton, modalBackdrop, modalPanel, secondaryButton } from '../app/modalStyles';
import { useModalFocus } from '../app/modal/useModalFocus';
import { broadcastToSessions } from './ptyBridge';

const stop = (e: SyntheticEvent) => e.stopPropagation();

// Browser, task-board and file cells have ids in the same maps but no session to type into.
const terminalSessionIds = (ids: string[]) => ids.filter(isTerminalSessionId);

export function BroadcastModal({
  workspaceId,
  workspaceName,
  workspaceColor,
  onClose,
}: {
  workspaceId: string;
  workspaceName: string;
  workspaceColor: string;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const backdrop = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const count = useAppStore((s) => terminalSessionIds(s.getWorkspaceSessionIds(workspaceId)).length);
  const canSend = text.trim() !== '' && count > 0 && !sending;

  // The message field has the focus; Escape closes the dialog before any view under it sees the key.
  useModalFocus(backdrop, { initialFocus: () => field.current, onEscape: () => closeRef.current() });

  const send = async () => {
    if (!canSend || sendingRef.current) return;
    sendingRef.current = true;
    setSending(true);
    // The ids are read again: sessions may have come or gone while the text was typed.
    const ids = terminalSessionIds(useAppStore.getState().getWorkspaceSessionIds(workspaceId));
    await broadcastToSessions(ids, `${text}\r`);
    setSending(false);
    closeRef.current();
  };

  return createPortal(
    <div
      ref={backdrop}
      data-broadcast-modal={workspaceId}
      onMouseDown={(e) => {
        e.stopPropagation();
        if (e.target === e.currentTarget) onClose();
      }}
      onClick={stop}
      onDoubleClick={stop}
      onContextMenu={stop}
      style={modalBackdrop}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={t('broadcast.title')}
        style={{ ...modalPanel, width: 480, maxWidth: 'calc(100vw - 32px)', padding: 18 }}
      >
        <div style={{ display: 'flex', alignItems: 'center', gap: 8, fontWeight: 600, fontSize: '1.18rem' }}>
          <span style={{ width: 8, height: 8, borderRadius: '50%', background: workspaceColor, flexShrink: 0 }} />
          <span style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{workspaceName}</span>
          <span style={{ color: 'var(--text-muted)' }}>/</span>
          <MegaphoneIcon size={14} />
          <span>{t('broadcast.title')}</span>
        </div>
        <p data-broadcast-count={count} style={{ margin: '8px 0 12px', color: 'var(--text-secondary)' }}>
          {count === 0
            ? t('broadcast.noActiveAgents')
            : t(count === 1 ? 'broadcast.sendTo.one' : 'broadcast.sendTo.other', { count })}
        </p>
        <textarea
          ref={field}
          value={text}
          disabled={count === 0}
          placeholder={t(count === 0 ? 'broadcast.placeholderEmpty' : 'broadcast.placeholder')}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              void send();
            }
          }}
          rows={4}
          style={{
            width: '100%',
            boxSizing: 'border-box',
            resize: 'vertical',
            padding: '8px 10px',
            borderRadius: 6,
            border: '1px solid var(--border)',
            background: 'var(--bg-base)',
            color: 'var(--text-primary)',
            font: 'inherit',
            fontFamily: 'var(--font-mono, monospace)',
          }}
        />
        <div style={{ minHeight: 18, marginTop: 4, color: 'var(--text-muted)', fontSize: '0.917rem' }}>
          {canSend ? t('broadcast.sendHint', { keys: 'Ctrl+Enter' }) : null}
        </div>
        <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 10 }}>
          <button
            type="button"
            onClick={onClose}
            style={secondaryButton}
          >
            {t('common.cancel')}
          </button>
          <button
            type="button"
            data-broadcast-send
            disabled={!canSend}
            onClick={() => void send()}
            style={{
              ...dialogButton,
              display: 'inline-flex',
              alignItems: 'center',
              gap: 6,
              border: 0,
              background: 'var(--accent)',
              color: 'var(--accent-fg)',
              fontWeight: 500,
              cursor: canSend ? 'pointer' : 'default',
              opacity: canSend || sending ? 1 : 0.5,
            }}
          >
            <SendIcon size={13} />
            {sending ? t('broadcast.sending') : t('broadcast.send')}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
