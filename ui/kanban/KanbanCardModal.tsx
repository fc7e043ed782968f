// The panel in which a card is read, edited, created or deleted. It covers its board cell only;
// nothing reaches the board until a commit.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { CloseIcon, PencilIcon, TrashIcon } from '../app/icons';
import { useModalFocus } from '../app/modal/useModalFocus';
import { useTranslation } from '../i18n';
import { KANBAN_PRIORITIES, PRIORITY_META, type KanbanCard, type KanbanPriority } from './board';

/** A colour at `p` percent over transparency. */
export const tint = (color: string, p: number) => `color-mix(in srgb, ${color} ${p}%, transparent)`;

export function Chip({ color, children }: { color: string; children: ReactNode }) {
  return (
    <span
      data-kanban-chip
      style={{
        display: 'inline-block',
        fontSize: '0.7rem',
        fontWeight: 700,
        letterSpacing: '0.07em',
        textTransform: 'uppercase',
        padding: '3px 8px',
        borderRadius: 4,
        color,
        background: tint(color, 14),
        whiteSpace: 'nowrap',
      }}
    >
      {children}
    </span>
  );
}

export function PrioritySelect({ value, onChange }: { value: KanbanPriority; onChange: (p: KanbanPriority) => void }) {
  const { t } = useTranslation();
  return (
    <span style={{ position: 'relative', display: 'inline-block' }}>
      <Chip color={PRIORITY_META[value].color}>{t(`kanban.priority.${value}`)} ▾</Chip>
      <select
        data-kanban-priority
        value={value}
        aria-label={t(`kanban.priority.${value}`)}
        onChange={(e) => onChange(e.target.value as KanbanPriority)}
        style={{ position: 'absolute', inset: 0, opacity: 0, cursor: 'pointer', width: '100%', height: '100%' }}
      >
        {KANBAN_PRIORITIES.map((p) => (
          <option key={p} value={p}>
            {t(`kanban.priority.${p}`)}
          </option>
        ))}
      </select>
    </span>
  );
}

interface GrowingTextProps {
  ref_: RefObject<HTMLTextAreaElement | null>;
  value: string;
  onChange: (v: string) => void;
  editing: boolean;
  onSubmit: () => void;
  submitOnEnter?: boolean;
  placeholder: string;
  style?: CSSProperties;
}

/** A text field as tall as its content; read-only unless editing, laid out the same either way. */
export function GrowingText({ ref_, value, onChange, editing, onSubmit, submitOnEnter, placeholder, style }: GrowingTextProps) {
  useLayoutEffect(() => {
    const el = ref_.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight}px`;
  }, [ref_, value, editing]);
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!editing || e.key !== 'Enter' || e.nativeEvent.isComposing) return;
    if (e.ctrlKey || e.metaKey || (submitOnEnter && !e.shiftKey)) {
      e.preventDefault();
      onSubmit();
    }
  };
  return (
    <textarea
      ref={ref_}
      rows={1}
      value={value}
      readOnly={!editing}
      placeholder={placeholder}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={onKeyDown}
      style={{
        display: 'block',
        width: '100%',
        boxSizing: 'border-box',
        resize: 'none',
        overflow: 'hidden',
        overflowWrap: 'anywhere',
        border: 'none',
        outline: 'none',
        borderRadius: 6,
        padding: '6px 8px',
        font: 'inherit',
        color: 'var(--text-primary)',
        background: editing ? tint('var(--bg-overlay)', 70) : 'transparent',
        ...style,
      }}
    />
  );
}

export interface KanbanCardModalProps {
  card: KanbanCard;
  columnLabel: string;
  columnColor: string;
  create?: boolean;
  /** The board cannot be changed (its file could not be read). */
  readOnly?: boolean;
  onClose: () => void;
  onSave: (fields: { title: string; description: string; priority: KanbanPriority }) => void;
  onDelete?: () => void;
}

const iconButton: CSSProperties = {
  width: 26,
  height: 26,
  padding: 0,
  border: 'none',
  borderRadius: 6,
  display: 'inline-flex',
  alignItems: 'center',
  justifyContent: 'center',
  background: 'transparent',
  color: 'var(--text-secondary)',
  cursor: 'pointer',
  flexShrink: 0,
};

export function KanbanCardModal({ card, columnLabel, columnColor, create = false, readOnly = false, onClose, onSave, onDelete }: KanbanCardModalProps) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(create);
  const [title, setTitle] = useState(card.title);
  const [description, setDescription] = useState(card.description);
  const [priority, setPriority] = useState<KanbanPriority>(card.priority);
  const titleRef = useRef<HTMLTextAreaElement>(null);
  const descRef = useRef<HTMLTextAreaElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const layerRef = useRef<HTMLDivElement>(null);
  const primaryRef = useRef<HTMLButtonElement>(null);

  // While viewing, the fields follow the card as the board changes.
  useEffect(() => {
    if (editing) return;
    setTitle(card.title);
    setDescription(card.description);
    setPriority(card.priority);
  }, [editing, card.title, card.description, card.priority]);

  // Entering editing puts the caret at the end of the title.
  useEffect(() => {
    if (!editing) return;
    const el = titleRef.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, [editing]);

  const revert = () => {
    setTitle(card.title);
    setDescription(card.description);
    setPriority(card.priority);
  };
  const commit = () => {
    if (title.trim() !== '') onSave({ title: title.trim(), description, priority });
    if (create) onClose();
    else {
      if (title.trim() === '') revert();
      setEditing(false);
    }
  };
  const cancel = () => {
    if (create) onClose();
    else {
      revert();
      setEditing(false);
    }
  };
  const leave = () => {
    if (editing) {
      if (title.trim() !== '') onSave({ title: title.trim(), description, priority });
    }
    onClose();
  };

  useModalFocus(layerRef, {
    onEscape: () => (editing ? cancel() : onClose()),
    initialFocus: () => (editing ? titleRef.current : primaryRef.current),
  });

  const blank = title.trim() === '';
  return (
    <div
      ref={layerRef}
      data-kanban-modal
      role="dialog"
      aria-modal="true"
      aria-label={card.title || t('kanban.taskName')}
      onMouseDown={(e) => {
        e.stopPropagation();
        if (!panelRef.current?.contains(e.target as Node)) leave();
      }}
      style={{
        position: 'absolute',
        inset: 0,
        zIndex: 20,
        padding: 'clamp(8px, 4%, 24px)',
        boxSizing: 'border-box',
        background: 'rgba(0,0,0,0.55)',
        backdropFilter: 'blur(2px)',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <div
        ref={panelRef}
        style={{
          position: 'relative',
          width: 'min(640px, 100%)',
          userSelect: 'text',
          maxHeight: '100%',
          display: 'flex',
          flexDirection: 'column',
          borderRadius: 10,
          background: 'var(--bg-surface)',
          border: '1px solid var(--border-strong, var(--border))',
          boxShadow: '0 12px 32px rgba(0,0,0,0.45)',
          overflow: 'hidden',
        }}
      >
        <div style={{ display: 'flex', alignItems: 'flex-start', gap: 8, padding: '12px 46px 4px 12px' }}>
          <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 6 }}>
            <div style={{ display: 'flex', gap: 6, alignItems: 'center' }}>
              <Chip color={columnColor}>{columnLabel}</Chip>
              {editing ? <PrioritySelect value={priority} onChange={setPriority} /> : <Chip color={PRIORITY_META[priority].color}>{t(`kanban.priority.${priority}`)}</Chip>}
            </div>
            <GrowingText
              ref_={titleRef}
              value={title}
              onChange={setTitle}
              editing={editing}
              onSubmit={commit}
              submitOnEnter
              placeholder={t('kanban.taskName')}
              style={{ fontSize: '1.15rem', fontWeight: 600 }}
            />
          </div>
        </div>
        <div style={{ flex: 1, minHeight: 0, overflowY: 'auto', padding: '0 12px 8px' }}>
          <GrowingText
            ref_={descRef}
            value={description}
            onChange={setDescription}
            editing={editing}
            onSubmit={commit}
            placeholder={editing ? t('kanban.description') : t('kanban.noDescription')}
            style={{ color: 'var(--text-secondary)', lineHeight: 1.5 }}
          />
        </div>
        <div style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '10px 12px', borderTop: '1px solid var(--border)' }}>
          {onDelete && !readOnly ? (
            <button type="button" data-kanban-delete title={t('kanban.deleteTask')} aria-label={t('kanban.deleteTask')} onClick={onDelete} style={{ ...iconButton, color: '#f56565' }}>
              <TrashIcon size={14} />
            </button>
          ) : null}
          <span style={{ flex: 1 }} />
          {editing ? (
            <button type="button" data-kanban-cancel onClick={cancel} style={footerButton}>
              {t('common.cancel')}
            </button>
          ) : readOnly ? null : (
            <button type="button" data-kanban-edit onClick={() => setEditing(true)} style={{ ...footerButton, display: 'inline-flex', alignItems: 'center', gap: 6 }}>
              <PencilIcon size={12} />
              {t('kanban.editTask')}
            </button>
          )}
          <button
            ref={primaryRef}
            type="button"
            data-kanban-primary
            disabled={create && blank}
            onClick={() => (editing ? commit() : onClose())}
            style={{
              ...footerButton,
              border: 'none',
              fontWeight: 600,
              background: columnColor,
              color: 'var(--kanban-accent-fg)',
              opacity: create && blank ? 0.4 : 1,
              cursor: create && blank ? 'default' : 'pointer',
            }}
          >
            {create ? t('common.add') : editing ? t('common.save') : t('common.close')}
          </button>
        </div>
        {/* Drawn at the top right but last in the tab order, so that Tab goes from the title to the description. */}
        <button
          type="button"
          data-kanban-modal-close
          title={t('common.close')}
          aria-label={t('common.close')}
          onClick={leave}
          style={{ ...iconButton, position: 'absolute', top: 12, right: 12 }}
        >
          <CloseIcon size={14} />
        </button>
      </div>
    </div>
  );
}

const footerButton: CSSProperties = {
  height: 28,
  padding: '0 12px',
  borderRadius: 6,
  border: '1px solid var(--border)',
  background: 'var(--bg-elevated)',
  color: 'var(--text-primary)',
  font: 'inherit',
  fontSize: '0.9rem',
  cursor: 'pointer',
};
