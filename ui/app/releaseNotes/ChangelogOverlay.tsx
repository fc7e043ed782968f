// The release notes over the whole window: what changed since the version the user last ran
// (after an update), or every release (from the About panel).
import { Fragment, useRef, useState } from 'react';
import { CloseIcon } from '../icons';
import { useModalFocus } from '../modal/useModalFocus';
import { CHANGE_KIND_LABEL, KIND_COLOR, formatDate, type ChangelogEntry } from './changelog';

const smallCaps: React.CSSProperties = { fontSize: '0.75rem', fontWeight: 700, letterSpacing: '0.08em', textTransform: 'uppercase' };

function Entry({ entry, heading, first }: { entry: ChangelogEntry; heading: boolean; first: boolean }) {
  return (
    <section data-changelog-entry={entry.version}>
      {heading ? (
        <div style={{ marginTop: first ? 16 : 28, display: 'flex', alignItems: 'baseline', gap: 10 }}>
          <strong data-entry-version>{entry.version}</strong>
          <span style={{ color: 'var(--text-muted)', fontSize: '0.917rem' }}>{formatDate(entry.date)}</span>
        </div>
      ) : null}
      {entry.spotlight ? (
        <div style={{ marginTop: 16 }}>
          <div style={{ ...smallCaps, color: 'var(--accent)' }}>{entry.spotlight.eyebrow}</div>
          <h3 style={{ margin: '6px 0 10px', fontSize: '1.15rem', fontWeight: 600 }}>{entry.spotlight.title}</h3>
          <div style={{ display: 'flex', flexDirection: 'column', gap: 11 }}>
            {entry.spotlight.body.map((p, i) => (
              <p key={i} style={{ margin: 0, fontSize: '0.917rem', lineHeight: 1.55, color: 'var(--text-secondary)' }}>
                {p}
              </p>
            ))}
          </div>
        </div>
      ) : null}
      {entry.sections.map((section) => {
        const color = KIND_COLOR[section.kind];
        return (
          <div key={section.kind} data-changelog-section={section.kind} style={{ marginTop: 22 }}>
            <span style={{ ...smallCaps, display: 'inline-block', padding: '2px 8px', borderRadius: 4, color, background: color ? `${color}1f` : undefined }}>
              {CHANGE_KIND_LABEL[section.kind]}
            </span>
            <div style={{ marginTop: 10, display: 'flex', flexDirection: 'column', gap: 12 }}>
              {section.items.map((item) => (
                <div key={item.title}>
                  <div style={{ color: 'var(--text-primary)' }}>{item.title}</div>
                  {item.detail ? <div style={{ marginTop: 2, fontSize: '0.917rem', color: 'var(--text-muted)' }}>{item.detail}</div> : null}
                </div>
              ))}
            </div>
          </div>
        );
      })}
    </section>
  );
}

export function ChangelogOverlay({ entries, from, onClose }: { entries: ChangelogEntry[]; from: string | null; onClose: () => void }) {
  const backdrop = useRef<HTMLDivElement>(null);
  const [closeHover, setCloseHover] = useState(false);
  useModalFocus(backdrop, { onEscape: onClose }, entries.length > 0);
  if (entries.length === 0) return null;
  const newest = entries[0];
  const several = entries.length > 1;
  return (
    <div
      ref={backdrop}
      data-changelog
      onMouseDown={(e) => {
        // Only a press on the backdrop itself closes: one that starts in the panel never does.
        if (e.target === e.currentTarget) onClose();
      }}
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 800,
        padding: 24,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: 'rgba(0,0,0,0.55)',
        backdropFilter: 'blur(2px)',
        WebkitBackdropFilter: 'blur(2px)',
        outline: 'none',
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="changelog-title"
        style={{
          width: 'min(680px, 100%)',
          maxHeight: '82vh',
          display: 'flex',
          flexDirection: 'column',
          overflow: 'hidden',
          borderRadius: 10,
          background: 'var(--bg-base)',
          border: '1px solid var(--border)',
          boxShadow: '0 16px 48px rgba(0,0,0,0.45)',
        }}
      >
        <header style={{ background: 'var(--bg-surface)', padding: '16px 20px', display: 'flex', alignItems: 'flex-start', gap: 12 }}>
          <div style={{ flex: 1, minWidth: 0 }}>
            <span data-changelog-chip style={{ display: 'inline-flex', gap: 6, padding: '2px 8px', borderRadius: 9999, border: '1px solid var(--border)', fontSize: '0.833rem', color: 'var(--text-secondary)' }}>
              {from ? (
                <>
                  <span>{from}</span>
                  <span aria-hidden="true">→</span>
                </>
              ) : null}
              <span style={{ color: 'var(--accent)', fontWeight: 700 }}>{newest.version}</span>
            </span>
            <h2 id="changelog-title" style={{ margin: '8px 0 2px', fontSize: '1.35rem', fontWeight: 600 }}>
              What&apos;s new in Quorvale
            </h2>
            <div data-changelog-subtitle style={{ color: 'var(--text-muted)' }}>
              {from && several ? `${entries.length} releases since you last opened Quorvale` : formatDate(newest.date)}
            </div>
          </div>
          <button
            type="button"
            title="Close"
            aria-label="Close"
            onClick={onClose}
            onMouseEnter={() => setCloseHover(true)}
            onMouseLeave={() => setCloseHover(false)}
            style={{
              width: 28,
              height: 28,
              display: 'grid',
              placeItems: 'center',
              border: 0,
              borderRadius: 6,
              cursor: 'pointer',
              background: closeHover ? '#c42b1c' : 'transparent',
              color: closeHover ? '#fff' : 'var(--text-muted)',
            }}
          >
            <CloseIcon size={14} />
          </button>
        </header>
        <div style={{ flex: 1, minHeight: 0, overflowY: 'auto', padding: '0 20px 20px' }}>
          {entries.map((entry, i) => (
            <Fragment key={entry.version}>
              <Entry entry={entry} heading={several} first={i === 0} />
            </Fragment>
          ))}
        </div>
        <footer style={{ padding: '12px 20px', borderTop: '1px solid var(--border)', display: 'flex', justifyContent: 'flex-end' }}>
          <button
            type="button"
            data-changelog-done
            data-autofocus
            onClick={onClose}
            style={{ height: 30, padding: '0 16px', border: 0, borderRadius: 6, background: 'var(--accent)', color: 'var(--accent-fg)', font: 'inherit', fontWeight: 600, cursor: 'pointer' }}
          >
            {from ? 'Got it' : 'Close'}
          </button>
        </footer>
      </div>
    </div>
  );
}

export default ChangelogOverlay;
