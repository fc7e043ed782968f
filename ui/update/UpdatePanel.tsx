// The "updates" section: the running version, a check on demand, the offer of a newer
// release and its confirmed install.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from '../i18n';
import { useAppStore } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import { collectLiveSessionIds, countUnpinnedWorkspaces, gracefulTeardown } from '../app/lifecycle';
import { showUnsavedFile, UnsavedFilesList, type UnsavedFile } from '../app/UnsavedFiles';
import { desktopGathering, gatherEveryWindow } from '../app/otherWindowsUnsaved';
import { shellServices } from '../app/services';
import { getAppVersion } from '../app/version';
import { AlertIcon, CheckCircleIcon, ChevronRightIcon, DownloadIcon, InfoIcon, SpinnerIcon, type IconComponent } from '../app/icons';
import { useModalFocus } from '../app/modal/useModalFocus';
import { Panel } from '../settings/controls';
import { checkForUpdate, failureText, installUpdate } from './api';

export type UpdateStatus = 'idle' | 'checking' | 'available' | 'installing' | 'restarting' | 'up-to-date' | 'error';

const ACCENT_TINT = 'rgba(139,120,250,0.06)';
const ACCENT_TINT_BORDER = 'rgba(139,120,250,0.25)';
const OK = '#3ecf8e';
const FAIL = '#ff5555';

function VersionBadge({ version }: { version: string }) {
  return (
    <span
      data-version-badge
      style={{
        fontVariantNumeric: 'tabular-nums',
        fontSize: '0.833rem',
        color: 'var(--text-muted)',
        background: 'var(--bg-overlay)',
        border: '1px solid var(--border)',
        borderRadius: 4,
        padding: '1px 6px',
      }}
    >
      v{version}
    </span>
  );
}

export { VersionBadge };

/** The running version, "…" until it is known. */
export function useAppVersion(): string {
  const [version, setVersion] = useState('…');
  useEffect(() => {
    let live = true;
    void getAppVersion()
      .then((v) => live && setVersion(v))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  return version;
}

interface CheckRow {
  icon: IconComponent;
  iconColor: string;
  iconBackground: string;
  title: string;
  line: string;
  lineColor?: string;
  chevron: boolean;
}

function InstallConfirm({
  version,
  cost,
  onConfirm,
  onCancel,
}: {
  version: string;
  /** Null while the windows' answers are awaited. */
  cost: { agents: number; unpinnedWorkspaces: number; unsaved: UnsavedFile[]; silent: string[] } | null;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { agents = 0, unpinnedWorkspaces = 0, unsaved = [], silent = [] } = cost ?? {};
  const { t } = useTranslation();
  const layer = useRef<HTMLDivElement>(null);
  useModalFocus(layer, { onEscape: onCancel });
  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  return (
    <div
      ref={layer}
      data-update-confirm
      role="dialog"
      aria-modal="true"
      aria-labelledby="update-confirm-title"
      onMouseDown={stop}
      onClick={stop}
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 2000,
        background: 'rgba(0,0,0,0.55)',
        backdropFilter: 'blur(3px)',
        WebkitBackdropFilter: 'blur(3px)',
        display: 'grid',
        placeItems: 'center',
      }}
    >
      <div style={{ width: 380, padding: 20, borderRadius: 10, background: 'var(--bg-surface)', border: '1px solid var(--border)', display: 'flex', flexDirection: 'column', gap: 12 }}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
          <span style={{ width: 32, height: 32, borderRadius: 8, display: 'grid', placeItems: 'center', background: ACCENT_TINT, border: `1px solid ${ACCENT_TINT_BORDER}`, color: 'var(--accent)' }}>
            <DownloadIcon size={16} />
          </span>
          <h2 id="update-confirm-title" style={{ margin: 0, fontSize: '1.1rem', fontWeight: 600 }}>
            {t('settings.updates.confirmTitle')}
          </h2>
        </div>
        <p data-confirm-message style={{ margin: 0, color: 'var(--text-secondary)' }}>
          {t('settings.updates.confirmMessage', { version })}
        </p>
        {cost === null ? (
          <p data-confirm-awaiting style={{ margin: 0, color: 'var(--text-muted)' }}>
            {t('settings.updates.awaitingWindows')}
          </p>
        ) : null}
        {silent.length > 0 ? (
          <p data-confirm-silent style={{ margin: 0, color: 'var(--warning)' }}>
            {t('settings.updates.silentWindows', { windows: silent.join(', ') })}
          </p>
        ) : null}
        {agents > 0 ? (
          <p data-confirm-agents style={{ margin: 0 }}>
            {t(agents === 1 ? 'app.close.message.one' : 'app.close.message.other', { count: agents })}
          </p>
        ) : null}
        {unpinnedWorkspaces > 0 ? (
          <p data-confirm-unpinned style={{ margin: 0, fontSize: '0.85rem', color: 'var(--text-muted)' }}>
            {t(unpinnedWorkspaces === 1 ? 'app.close.unpinnedLost.one' : 'app.close.unpinnedLost.other', { count: unpinnedWorkspaces })}
          </p>
        ) : null}
        {unsaved.length > 0 ? (
          <UnsavedFilesList
            files={unsaved}
            onShow={(file) => {
              onCancel();
              showUnsavedFile(file);
            }}
          />
        ) : null}
        <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
          <button type="button" data-confirm-cancel onClick={onCancel} style={outlinedButton}>
            {t('common.cancel')}
          </button>
          <button type="button" data-confirm-install disabled={cost === null} onClick={onConfirm} style={{ ...accentButton, ...(cost === null ? { opacity: 0.5, cursor: 'default' } : {}) }}>
            {t('settings.updates.installRestart')}
          </button>
        </div>
      </div>
    </div>
  );
}

const accentButton: React.CSSProperties = {
  padding: '6px 14px',
  borderRadius: 6,
  border: '1px solid var(--accent)',
  background: 'var(--accent)',
  color: 'var(--accent-fg, #000)',
  font: 'inherit',
  fontWeight: 600,
  cursor: 'pointer',
};
const outlinedButton: React.CSSProperties = {
  padding: '6px 14px',
  borderRadius: 6,
  border: '1px solid var(--border-strong)',
  background: 'transparent',
  color: 'var(--text-primary)',
  font: 'inherit',
  cursor: 'pointer',
};

export function UpdatePanel() {
  const { t } = useTranslation();
  const appVersion = useAppVersion();
  const pendingUpdate = useAppStore((s) => s.pendingUpdate);
  const [status, setStatus] = useState<UpdateStatus>(() => (useAppStore.getState().pendingUpdate ? 'available' : 'idle'));
  const [updateVersion, setUpdateVersion] = useState(() => useAppStore.getState().pendingUpdate?.version ?? '');
  const [updateBody, setUpdateBody] = useState(() => useAppStore.getState().pendingUpdate?.body ?? '');
  const [updateError, setUpdateError] = useState<string | null>(null);
  // Null while the windows' answers are awaited.
  const [cost, setCost] = useState<{ agents: number; unpinnedWorkspaces: number; unsaved: UnsavedFile[]; silent: string[] } | null | 'asking'>(null);
  const [hover, setHover] = useState(false);

  // A release announced while the panel is idle is offered at once.
  useEffect(() => {
    if (pendingUpdate && status === 'idle') {
      setUpdateVersion(pendingUpdate.version);
      setUpdateBody(pendingUpdate.body);
      setStatus('available');
    }
  }, [pendingUpdate, status]);

  const check = async () => {
    setStatus('checking');
    try {
      const info = await checkForUpdate();
      if (!info) {
        setStatus('up-to-date');
        return;
      }
      const body = info.body ?? '';
      setUpdateVersion(info.version);
      setUpdateBody(body);
      useSettingsStore.getState().setDismissedUpdateVersion(null);
      useAppStore.getState().setPendingUpdate({ version: info.version, body });
      setStatus('available');
    } catch (err) {
      setUpdateError(failureText(err));
      setStatus('error');
    }
  };

  const later = () => {
    useSettingsStore.getState().setDismissedUpdateVersion(updateVersion);
    useAppStore.getState().setPendingUpdate(null);
    setStatus('idle');
  };

  // The restart ends every window: the card counts the agents and unpinned workspaces of the
  // others too and names every window's unsaved files, once each window has pushed its edits
  // into the back end (or is named for not answering in time).
  const asking = useRef(0);
  const closeCard = () => {
    asking.current += 1;
    setCost(null);
  };
  useEffect(() => () => void (asking.current += 1), []);
  const askInstall = () => {
    const round = ++asking.current;
    setCost('asking');
    const mine = async () => ({ agents: collectLiveSessionIds().length, unpinnedWorkspaces: countUnpinnedWorkspaces(), names: {} });
    gatherEveryWindow(desktopGathering(mine, () => shellServices().explorer.unsavedEverywhere())).then(
      (every) => {
        if (asking.current === round) setCost({ agents: every.agents, unpinnedWorkspaces: every.unpinnedWorkspaces, unsaved: every.files, silent: every.silent });
      },
      (err) => {
        console.error('[update] windows not asked', err);
        if (asking.current === round) setCost({ agents: 0, unpinnedWorkspaces: 0, unsaved: [], silent: [] });
      },
    );
  };

  const install = async () => {
    closeCard();
    setStatus('installing');
    try {
      // Everything is saved, then this window's sessions and views are closed; the back end
      // also ends every other session before the new version starts.
      await gracefulTeardown();
      await installUpdate();
      // A successful install ends the process first: this is reached when the release was
      // withdrawn meanwhile, with the workspace already torn down.
      setStatus('restarting');
    } catch (err) {
      setUpdateError(failureText(err));
      setStatus('error');
    }
  };

  const busy = status === 'checking' || status === 'installing' || status === 'restarting';
  const rows: Record<Exclude<UpdateStatus, 'available'>, CheckRow> = {
    idle: { icon: DownloadIcon, iconColor: 'var(--text-muted)', iconBackground: 'var(--bg-overlay)', title: t('settings.updates.checkForUpdates'), line: t('settings.updates.manualCheckHint'), chevron: true },
    checking: { icon: SpinnerIcon, iconColor: 'var(--accent)', iconBackground: 'var(--bg-overlay)', title: t('settings.updates.checking'), line: t('settings.updates.contactingServer'), chevron: false },
    installing: { icon: SpinnerIcon, iconColor: 'var(--accent)', iconBackground: 'var(--bg-overlay)', title: t('settings.updates.installing'), line: t('settings.updates.downloading'), chevron: false },
    restarting: { icon: SpinnerIcon, iconColor: 'var(--accent)', iconBackground: 'var(--bg-overlay)', title: t('settings.updates.restarting'), line: t('settings.updates.installedRestarting'), chevron: false },
    'up-to-date': { icon: CheckCircleIcon, iconColor: OK, iconBackground: 'rgba(62,207,142,0.1)', title: t('settings.updates.upToDate'), line: t('settings.updates.latestRelease', { version: appVersion }), lineColor: OK, chevron: true },
    error: { icon: AlertIcon, iconColor: FAIL, iconBackground: 'rgba(255,85,85,0.1)', title: t('settings.updates.failed'), line: updateError || t('settings.updates.serverUnreachable'), lineColor: FAIL, chevron: true },
  };

  let body: ReactNode;
  if (status === 'available') {
    body = (
      <div data-update-offer style={{ display: 'flex', gap: 12, padding: 12, borderRadius: 8, background: ACCENT_TINT, border: `1px solid ${ACCENT_TINT_BORDER}` }}>
        <span style={{ color: 'var(--accent)', paddingTop: 2 }}>
          <DownloadIcon size={18} />
        </span>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 8, minWidth: 0, flex: 1 }}>
          <div>
            <span style={{ fontWeight: 600 }}>{t('settings.updates.versionAvailable', { version: updateVersion })}</span>{' '}
            <span style={{ color: 'var(--text-muted)' }}>{t('settings.updates.currentVersion', { version: appVersion })}</span>
          </div>
          {updateBody ? <p data-update-notes style={{ margin: 0, whiteSpace: 'pre-wrap', color: 'var(--text-secondary)' }}>{updateBody}</p> : null}
          <div style={{ display: 'flex', gap: 8 }}>
            <button type="button" data-update-install onClick={askInstall} style={accentButton}>
              {t('settings.updates.installRestart')}
            </button>
            <button type="button" data-update-later onClick={later} style={outlinedButton}>
              {t('settings.updates.later')}
            </button>
          </div>
        </div>
      </div>
    );
  } else {
    const row = rows[status];
    const Icon = row.icon;
    body = (
      <button
        type="button"
        data-update-check={status}
        disabled={busy}
        onClick={() => void check()}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        style={{
          width: '100%',
          display: 'flex',
          alignItems: 'center',
          gap: 12,
          padding: 10,
          borderRadius: 8,
          textAlign: 'left',
          font: 'inherit',
          color: 'var(--text-primary)',
          background: 'var(--bg-elevated)',
          border: `1px solid ${hover && !busy ? 'var(--accent)' : 'var(--border)'}`,
          opacity: busy ? 0.7 : 1,
          cursor: busy ? 'default' : 'pointer',
        }}
      >
        <span style={{ width: 32, height: 32, flexShrink: 0, borderRadius: 8, display: 'grid', placeItems: 'center', color: row.iconColor, background: row.iconBackground }}>
          <Icon size={16} />
        </span>
        <span style={{ display: 'flex', flexDirection: 'column', gap: 2, flex: 1, minWidth: 0 }}>
          <span data-update-title style={{ fontWeight: 600 }}>{row.title}</span>
          <span data-update-line style={{ fontSize: '0.85rem', color: row.lineColor ?? 'var(--text-muted)' }}>{row.line}</span>
        </span>
        {row.chevron ? <ChevronRightIcon size={16} /> : null}
      </button>
    );
  }

  return (
    <Panel label={t('settings.updates.title')}>
      <div data-updates-panel={status} style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
          <VersionBadge version={appVersion} />
          <span style={{ fontWeight: 600 }}>Quorvale</span>
        </div>
        <div style={{ display: 'flex', gap: 8, padding: 10, borderRadius: 8, background: 'var(--bg-elevated)', border: '1px solid var(--border)', color: 'var(--text-secondary)', fontSize: '0.85rem' }}>
          <span style={{ flexShrink: 0, paddingTop: 1 }}>
            <InfoIcon size={14} />
          </span>
          <span>{t('settings.updates.info')}</span>
        </div>
        {body}
      </div>
      {cost ? (
        <InstallConfirm version={updateVersion} cost={cost === 'asking' ? null : cost} onConfirm={() => void install()} onCancel={closeCard} />
      ) : null}
    </Panel>
  );
}

export default UpdatePanel;
