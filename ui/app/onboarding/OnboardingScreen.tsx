// The first-run set-up: seven slides over the window. Every choice is stored the moment it is
// made, so the frame behind the dialog changes along with it. Finishing it and closing the
// window are the only ways out.
import { useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { AgentBadge } from '../../agents/AgentBadge';
import { agentPresets } from '../../agents/presets';
import { isDesktopHost, openDialog } from '../../bridge/core';
import { appThemes } from '../../themes';
import { useAppStore } from '../appStore';
import { AppIcon, ProductMark } from '../AppIcon';
import { ArrowRightIcon, CheckIcon, ChevronLeftIcon, CloseIcon, FolderIcon, FolderPlusIcon, Grid2x2Icon, PaletteIcon, SlidersIcon } from '../icons';
import { usePinnedDirsStore } from '../launch/pinnedDirs';
import { useModalFocus } from '../modal/useModalFocus';
import { useSettingsStore } from '../settingsStore';
import { TITLEBAR_HEIGHT, WindowButtons } from '../titlebar/Titlebar';
import { agentsLine, defaultAfterUnpin, FONT_SIZES, foldersFootnote, goTo, pinChosenFolders, SLIDE_COUNT, type Pager } from './steps';

const settings = () => useSettingsStore.getState();
const offeredPresets = () => agentPresets.filter((p) => p.id !== 'custom');

// ---- shared pieces -------------------------------------------------------------------------------

const smallCaps: CSSProperties = { fontSize: '0.75rem', fontWeight: 700, letterSpacing: '0.08em', textTransform: 'uppercase' };

export function selectableStyle(selected: boolean): CSSProperties {
  return {
    borderRadius: 8,
    background: selected ? 'color-mix(in srgb, var(--accent) 12%, var(--bg-elevated))' : 'var(--bg-elevated)',
    border: `1px solid ${selected ? 'var(--accent)' : 'transparent'}`,
    color: 'var(--text-primary)',
    font: 'inherit',
    cursor: 'pointer',
    textAlign: 'left',
  };
}

export function SectionLabel({ children }: { children: ReactNode }) {
  return <div style={{ ...smallCaps, color: 'var(--text-muted)', margin: '18px 0 8px' }}>{children}</div>;
}

export function Toggle({ on, onClick, label }: { on: boolean; onClick: () => void; label: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      onClick={onClick}
      style={{ position: 'relative', width: 40, height: 22, flexShrink: 0, padding: 0, border: 0, borderRadius: 11, cursor: 'pointer', background: on ? 'var(--accent)' : 'var(--bg-overlay)' }}
    >
      <span
        style={{
          position: 'absolute',
          top: 3,
          left: on ? 21 : 3,
          width: 16,
          height: 16,
          borderRadius: 8,
          background: on ? 'var(--accent-fg)' : '#fff',
          transition: 'left 0.15s',
        }}
      />
    </button>
  );
}

function SwitchRow({ title, desc, on, onClick }: { title: string; desc: string; on: boolean; onClick: () => void }) {
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 12, padding: '10px 0', borderBottom: '1px solid var(--border)' }}>
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={{ fontWeight: 500 }}>{title}</div>
        <div style={{ fontSize: '0.917rem', color: 'var(--text-muted)' }}>{desc}</div>
      </div>
      <Toggle on={on} onClick={onClick} label={title} />
    </div>
  );
}

// In the narrow preview with every meter on, the bars give up width (down to 12 px) before any
// text is cut.
export function PreviewMeter({ label, percent }: { label: string; percent: number }) {
  return (
    <span data-preview-meter style={{ display: 'inline-flex', alignItems: 'center', gap: 6, minWidth: 0 }}>
      <span style={{ fontWeight: 600, flexShrink: 0 }}>{label}</span>
      <span style={{ flex: '0 1 40px', minWidth: 12, height: 4, borderRadius: 2, background: 'color-mix(in srgb, var(--accent-fg) 25%, transparent)', overflow: 'hidden' }}>
        <span style={{ display: 'block', width: `${percent}%`, height: '100%', background: 'var(--accent-fg)' }} />
      </span>
      <span style={{ opacity: 0.8, flexShrink: 0 }}>{percent}%</span>
    </span>
  );
}

export function StepShell({ step, title, subtitle, children }: { step: number; title: string; subtitle: string; children: ReactNode }) {
  return (
    <div style={{ padding: '36px 48px' }}>
      <div style={{ maxWidth: 560 }}>
        <div data-step-caption style={{ ...smallCaps, color: 'var(--accent)', opacity: 0.8 }}>{`Step ${step} of 5`}</div>
        <h2 style={{ margin: '6px 0 6px', fontSize: '1.65rem', fontWeight: 600 }}>{title}</h2>
        <p style={{ margin: 0, maxWidth: 440, fontSize: '0.95rem', color: 'var(--text-secondary)', lineHeight: 1.5 }}>{subtitle}</p>
        {children}
      </div>
    </div>
  );
}

export function SlidePager({ count, index, onSelect, maxReached }: { count: number; index: number; onSelect: (n: number) => void; maxReached: number }) {
  return (
    <div role="tablist" data-slide-pager style={{ display: 'flex', alignItems: 'center', gap: 5 }}>
      {Array.from({ length: count }, (_, i) => {
        const current = i === index;
        const reachable = i <= maxReached;
        return (
          <button
            key={i}
            type="button"
            role="tab"
            aria-selected={current}
            aria-label={`Step ${i + 1} of ${count}`}
            disabled={!reachable}
            onClick={() => onSelect(i)}
            style={{
              width: current ? 28 : 8,
              height: 8,
              padding: 0,
              border: 0,
              borderRadius: current ? 4 : 3,
              background: current ? 'var(--accent)' : reachable ? 'var(--text-muted)' : 'var(--bg-overlay)',
              opacity: current ? 1 : reachable ? 0.45 : 0.55,
              cursor: reachable && !current ? 'pointer' : 'default',
              transition: 'width 0.2s',
            }}
          />
        );
      })}
    </div>
  );
}

// ---- the slides ----------------------------------------------------------------------------------

const AHEAD = [
  { icon: PaletteIcon, title: 'Appearance', desc: 'Theme, font size, and terminal density.' },
  { icon: Grid2x2Icon, title: 'Your agents', desc: 'Claude Code, Codex, Gemini CLI: pick the ones you actually run.' },
  { icon: FolderIcon, title: 'Workspace', desc: 'Where your projects live, so the launcher opens in the right place.' },
  { icon: SlidersIcon, title: 'Status bar & preferences', desc: 'Gauges, usage meters, auto-update, and prompts.' },
] as const;

export function WelcomeStep() {
  return (
    <div style={{ padding: '36px 48px' }}>
      <ProductMark size={36} radius={9} />
      <div style={{ ...smallCaps, color: 'var(--accent)', marginTop: 22 }}>First-time setup</div>
      <h2 style={{ margin: '6px 0 8px', fontSize: '1.65rem', fontWeight: 600 }}>Let&apos;s get you set up</h2>
      <p style={{ margin: 0, maxWidth: 480, color: 'var(--text-secondary)', lineHeight: 1.5 }}>
        Five quick choices and you&apos;ll be running agents side by side. Everything here lives in Settings too, so nothing is locked in.
      </p>
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(2, minmax(0, 1fr))', gap: 10, marginTop: 20 }}>
        {AHEAD.map(({ icon: Icon, title, desc }) => (
          <div key={title} style={{ padding: 12, borderRadius: 8, background: 'var(--bg-elevated)' }}>
            <Icon size={16} style={{ color: 'var(--accent)' }} />
            <div style={{ marginTop: 6, fontWeight: 600 }}>{title}</div>
            <div style={{ marginTop: 2, fontSize: '0.917rem', color: 'var(--text-muted)' }}>{desc}</div>
          </div>
        ))}
      </div>
    </div>
  );
}

export function AppearanceStep() {
  const themeName = useSettingsStore((s) => s.themeName);
  const fontSize = useSettingsStore((s) => s.fontSize);
  return (
    <StepShell step={1} title="Pick your look" subtitle="The theme drives both the app chrome and the terminal palette. Changes apply instantly, so try a few.">
      <SectionLabel>Theme</SectionLabel>
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(3, minmax(0, 1fr))', gap: 8, maxHeight: 220, overflowY: 'auto' }}>
        {appThemes.map((theme) => (
          <button key={theme.id} type="button" data-theme-card={theme.id} aria-pressed={theme.id === themeName} onClick={() => settings().setThemeName(theme.id)} style={{ ...selectableStyle(theme.id === themeName), padding: 10 }}>
            <span style={{ display: 'flex', gap: 3 }}>
              {theme.swatches.map((c, i) => (
                <span key={i} style={{ width: 12, height: 12, borderRadius: 3, background: c, border: '1px solid rgba(127,127,127,0.3)' }} />
              ))}
            </span>
            <span style={{ display: 'block', marginTop: 6, fontSize: '0.917rem' }}>{theme.name}</span>
          </button>
        ))}
      </div>
      <SectionLabel>Terminal text size</SectionLabel>
      <div style={{ display: 'flex', gap: 8 }}>
        {FONT_SIZES.map((size) => (
          <button key={size} type="button" data-font-size={size} aria-pressed={size === fontSize} onClick={() => settings().setFontSize(size)} style={{ ...selectableStyle(size === fontSize), padding: '8px 14px', textAlign: 'center' }}>
            <span style={{ display: 'block', fontSize: size, fontFamily: 'monospace' }}>Aa</span>
            <span style={{ display: 'block', fontSize: '0.833rem', color: 'var(--text-muted)' }}>{size}px</span>
          </button>
        ))}
      </div>
    </StepShell>
  );
}

export function AgentsStep() {
  const hidden = useSettingsStore((s) => s.hiddenAgents);
  const presets = offeredPresets();
  const picked = presets.filter((p) => !hidden.includes(p.id)).length;
  const toggle = (id: string) => {
    const now = settings().hiddenAgents;
    settings().setHiddenAgents(now.includes(id) ? now.filter((h) => h !== id) : [...now, id]);
  };
  return (
    <StepShell
      step={2}
      title="Which agents do you run?"
      subtitle="Only the ones you pick appear in the launcher and the + Agent menu. Everything else stays installed, just out of the way."
    >
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(3, minmax(0, 1fr))', gap: 8, maxHeight: 300, overflowY: 'auto', marginTop: 18 }}>
        {presets.map((p) => {
          const on = !hidden.includes(p.id);
          return (
            <button key={p.id} type="button" data-agent-card={p.id} role="checkbox" aria-checked={on} onClick={() => toggle(p.id)} style={{ ...selectableStyle(on), padding: 8, display: 'flex', alignItems: 'center', gap: 8 }}>
              <AgentBadge id={p.id} icon={p.icon} color={p.color} size={20} />
              <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', fontSize: '0.917rem' }}>{p.name}</span>
              <span
                aria-hidden="true"
                style={{ width: 14, height: 14, borderRadius: 3, display: 'grid', placeItems: 'center', border: `1px solid ${on ? 'var(--accent)' : 'var(--border-strong)'}`, background: on ? 'var(--accent)' : 'transparent', color: 'var(--accent-fg)' }}
              >
                {on ? <CheckIcon size={10} strokeWidth={3} /> : null}
              </span>
            </button>
          );
        })}
      </div>
      <p data-agents-line style={{ margin: '12px 0 0', fontSize: '0.917rem', color: 'var(--text-muted)' }}>
        {agentsLine(picked, presets.length)}
      </p>
    </StepShell>
  );
}

/** The folder chooser for several folders; outside the desktop host a text prompt for one. */
async function chooseFolders(): Promise<string[]> {
  if (!isDesktopHost()) {
    const answer = window.prompt('Project folder path');
    return answer ? [answer] : [];
  }
  const picked = await openDialog({ directory: true, multiple: true });
  if (Array.isArray(picked)) return picked.filter((p): p is string => typeof p === 'string');
  return typeof picked === 'string' ? [picked] : [];
}

/** The default folder is this workspace's working directory now and at every start that restores no workspace. */
function makeDefault(path: string): void {
  useAppStore.getState().setWorkingDirectory(path);
  usePinnedDirsStore.getState().setDefaultPath(path);
}

export function WorkspaceStep() {
  const pins = usePinnedDirsStore((s) => s.pins);
  const workingDirectory = useAppStore((s) => s.workingDirectory);
  const [choosing, setChoosing] = useState(false);
  const busy = useRef(false);

  const add = async () => {
    if (busy.current) return;
    busy.current = true;
    setChoosing(true);
    try {
      const chosen = await chooseFolders();
      const app = useAppStore.getState();
      const wd = pinChosenFolders(chosen, app.workingDirectory, usePinnedDirsStore.getState().addPin);
      if (wd !== app.workingDirectory) makeDefault(wd);
    } catch (err) {
      console.error('[onboarding] folder chooser', err);
    } finally {
      busy.current = false;
      setChoosing(false);
    }
  };

  const remove = (path: string) => {
    const app = useAppStore.getState();
    const wd = defaultAfterUnpin(path, app.workingDirectory, usePinnedDirsStore.getState().pins);
    usePinnedDirsStore.getState().removePin(path);
    if (wd !== app.workingDirectory) makeDefault(wd);
  };

  return (
    <StepShell
      step={3}
      title="Where do you work?"
      subtitle="Add the folders you work in most. They get pinned in the launcher for one-click access, and the one you mark as default opens automatically."
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, marginTop: 18 }}>
        <button
          type="button"
          data-add-folders
          onClick={() => void add()}
          aria-busy={choosing}
          style={{ ...selectableStyle(false), padding: '8px 14px', display: 'inline-flex', alignItems: 'center', gap: 8, border: '1px solid var(--border-strong)' }}
        >
          <FolderPlusIcon size={14} />
          {choosing ? 'Choosing…' : pins.length === 0 ? 'Add folders' : 'Add more folders'}
        </button>
        <span style={{ fontSize: '0.917rem', color: 'var(--text-muted)' }}>Select several at once</span>
      </div>
      <div data-pin-list style={{ display: 'flex', flexDirection: 'column', gap: 6, maxHeight: 208, overflowY: 'auto', marginTop: 12 }}>
        {pins.map((pin) => {
          const isDefault = pin.path === workingDirectory;
          return (
            <div key={pin.path} data-pin={pin.path} style={{ ...selectableStyle(isDefault), cursor: 'default', padding: '8px 10px', display: 'flex', alignItems: 'center', gap: 10 }}>
              <FolderIcon size={14} style={{ color: isDefault ? 'var(--accent)' : 'var(--text-muted)', flexShrink: 0 }} />
              <div style={{ flex: 1, minWidth: 0 }}>
                <div style={{ fontWeight: 500 }}>{pin.label}</div>
                <div title={pin.path} style={{ fontSize: '0.833rem', color: 'var(--text-muted)', overflow: 'hidden', whiteSpace: 'nowrap', textOverflow: 'ellipsis', direction: 'rtl', textAlign: 'left' }}>
                  <bdi>{pin.path}</bdi>
                </div>
              </div>
              {isDefault ? (
                <span data-default-tag style={{ ...smallCaps, color: 'var(--accent)' }}>Default</span>
              ) : (
                <button type="button" data-set-default onClick={() => makeDefault(pin.path)} style={{ ...selectableStyle(false), padding: '3px 8px', fontSize: '0.833rem', border: '1px solid var(--border)' }}>
                  Set default
                </button>
              )}
              <button
                type="button"
                aria-label={`Remove ${pin.label}`}
                onClick={() => remove(pin.path)}
                style={{ width: 22, height: 22, display: 'grid', placeItems: 'center', padding: 0, border: 0, borderRadius: 4, background: 'transparent', color: 'var(--text-muted)', cursor: 'pointer' }}
              >
                <CloseIcon size={12} />
              </button>
            </div>
          );
        })}
      </div>
      <p data-folders-footnote style={{ margin: '12px 0 0', fontSize: '0.917rem', color: 'var(--text-muted)' }}>
        {foldersFootnote(pins.length)}
      </p>
    </StepShell>
  );
}

export function StatusBarStep() {
  const shown = useSettingsStore((s) => s.showStatusBar);
  const cpu = useSettingsStore((s) => s.showCpuMeter);
  const ram = useSettingsStore((s) => s.showRamMeter);
  const meters = useSettingsStore((s) => s.usageMeters);
  const toggleMeter = (id: string) => {
    const now = settings().usageMeters;
    settings().setUsageMeters(now.includes(id) ? now.filter((m) => m !== id) : [...now, id]);
  };
  return (
    <StepShell step={4} title="Your status bar" subtitle="A slim strip along the bottom with system gauges and agent usage meters. Pick what earns the space.">
      <div
        data-status-preview
        style={{
          marginTop: 18,
          height: 22,
          padding: '0 12px',
          borderRadius: 6,
          display: 'flex',
          alignItems: 'center',
          gap: 12,
          background: 'var(--accent)',
          color: 'var(--accent-fg)',
          fontSize: '0.917rem',
          fontFamily: "'Cascadia Code', 'Fira Code', 'JetBrains Mono', Consolas, monospace",
          opacity: shown ? 1 : 0.3,
          whiteSpace: 'nowrap',
          overflow: 'hidden',
        }}
      >
        <span style={{ fontWeight: 600, flexShrink: 0 }}>Workspace 1</span>
        <span style={{ marginLeft: 'auto', minWidth: 0, display: 'flex', alignItems: 'center', gap: 12 }}>
          {cpu ? <PreviewMeter label="CPU" percent={23} /> : null}
          {ram ? <PreviewMeter label="RAM" percent={41} /> : null}
          {meters.includes('claude') ? <PreviewMeter label="claude code" percent={12} /> : null}
          {meters.includes('codex') ? <PreviewMeter label="codex" percent={8} /> : null}
          <span style={{ fontWeight: 600, flexShrink: 0 }}>Quorvale</span>
        </span>
      </div>
      <div style={{ marginTop: 10 }}>
        <SwitchRow title="Show the status bar" desc="Turn it off for a cleaner frame; everything below stays saved." on={shown} onClick={() => settings().setShowStatusBar(!shown)} />
        <div data-gauge-rows style={{ opacity: shown ? 1 : 0.45, pointerEvents: shown ? undefined : 'none' }}>
          <SwitchRow title="CPU gauge" desc="Live system CPU load." on={cpu} onClick={() => settings().setShowCpuMeter(!cpu)} />
          <SwitchRow title="RAM gauge" desc="Live system memory use." on={ram} onClick={() => settings().setShowRamMeter(!ram)} />
          <SwitchRow title="Claude Code usage" desc="Your 5-hour and weekly limits, from your Claude Code login." on={meters.includes('claude')} onClick={() => toggleMeter('claude')} />
          <SwitchRow title="Codex usage" desc="Rate-limit snapshot read from your local Codex sessions." on={meters.includes('codex')} onClick={() => toggleMeter('codex')} />
        </div>
      </div>
    </StepShell>
  );
}

export function PreferencesStep() {
  const confirm = useSettingsStore((s) => s.confirmBeforeClosingWorkspace);
  const welcome = useSettingsStore((s) => s.showWelcomeOnStartup);
  return (
    <StepShell step={5} title="A few preferences" subtitle="Last one. All of these live in Settings if you change your mind.">
      <div style={{ marginTop: 10 }}>
        <SwitchRow title="Confirm before closing a workspace" desc="Ask first when a tab still has running agents." on={confirm} onClick={() => settings().setConfirmBeforeClosingWorkspace(!confirm)} />
        <SwitchRow title="Show the welcome screen on startup" desc="Turn off to land straight in the launcher." on={welcome} onClick={() => settings().setShowWelcomeOnStartup(!welcome)} />
      </div>
    </StepShell>
  );
}

export function DoneStep() {
  const themeName = useSettingsStore((s) => s.themeName);
  const hidden = useSettingsStore((s) => s.hiddenAgents);
  const folders = usePinnedDirsStore((s) => s.pins.length);
  const theme = appThemes.find((t) => t.id === themeName)?.name ?? themeName;
  const agents = offeredPresets().filter((p) => !hidden.includes(p.id)).length;
  const tile = (value: ReactNode, label: string) => (
    <div data-summary={label} style={{ flex: 1, padding: 12, borderRadius: 8, background: 'var(--bg-elevated)' }}>
      <div style={{ fontSize: '1.1rem', fontWeight: 600 }}>{value}</div>
      <div style={{ ...smallCaps, marginTop: 4, color: 'var(--text-muted)' }}>{label}</div>
    </div>
  );
  return (
    <div style={{ padding: '36px 48px' }}>
      <AppIcon size={56} radius={13} />
      <div style={{ ...smallCaps, color: 'var(--accent)', marginTop: 22 }}>All set</div>
      <h2 style={{ margin: '6px 0 8px', fontSize: '1.65rem', fontWeight: 600 }}>You&apos;re ready to go</h2>
      <p style={{ margin: 0, maxWidth: 480, color: 'var(--text-secondary)', lineHeight: 1.5 }}>
        Quorvale is set up the way you like it. Pick a folder, add your agents, and launch them side by side.
      </p>
      <div style={{ display: 'flex', gap: 10, marginTop: 20 }}>
        {tile(theme, 'Theme')}
        {tile(agents, 'Agents')}
        {tile(folders, 'Folders')}
      </div>
    </div>
  );
}

const SLIDES = [WelcomeStep, AppearanceStep, AgentsStep, WorkspaceStep, StatusBarStep, PreferencesStep, DoneStep];

// ---- the dialog ----------------------------------------------------------------------------------

/** Finishing: the set-up counts as done, the welcome view gives way to the launcher, the dialog closes. */
export function finishOnboarding(): void {
  settings().setOnboardingCompleted(true);
  const app = useAppStore.getState();
  if (app.view === 'welcome') app.dismissWelcome();
  app.closeOnboarding();
}

export function OnboardingScreen() {
  const [pager, setPager] = useState<Pager>({ index: 0, maxReached: 0 });
  const [backHover, setBackHover] = useState(false);
  const [mainHover, setMainHover] = useState(false);
  const panel = useRef<HTMLDivElement>(null);
  const go = (n: number) => setPager((p) => goTo(p, n));

  // Right and Left step through the slides ahead of every other listener. Escape does nothing
  // here: pressed to close a menu or a tooltip, it must not throw the set-up away.
  useModalFocus(panel, {
    initialFocus: () => panel.current,
    onKey: (e) => {
      if (e.type !== 'keydown' || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return false;
      if (e.key === 'ArrowRight') setPager((p) => goTo(p, p.index + 1));
      else if (e.key === 'ArrowLeft') setPager((p) => goTo(p, p.index - 1));
      else return false;
      return true;
    },
  });

  const { index, maxReached } = pager;
  const last = index === SLIDE_COUNT - 1;
  const mainLabel = index === 0 ? 'Get started' : last ? 'Start using Quorvale' : 'Continue';
  return (
    <div
      data-onboarding
      style={{ position: 'fixed', inset: 0, zIndex: 900, padding: 24, display: 'flex', alignItems: 'center', justifyContent: 'center', background: 'rgba(0,0,0,0.55)', animation: 'onb-fade 0.16s ease-out' }}
    >
      {/* The window's buttons stay in reach over the backdrop, where the title bar has them. */}
      <div data-onboarding-window-buttons style={{ position: 'absolute', top: 0, right: 6, height: TITLEBAR_HEIGHT, display: 'flex', alignItems: 'center', gap: 4 }}>
        <WindowButtons />
      </div>
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label="Set up Quorvale"
        style={{
          width: '100%',
          maxWidth: 680,
          height: 'min(600px, 100%)',
          display: 'flex',
          flexDirection: 'column',
          overflow: 'hidden',
          borderRadius: 12,
          background: 'var(--bg-surface)',
          border: '1px solid var(--border)',
          boxShadow: '0 24px 64px rgba(0,0,0,0.5)',
          animation: 'onb-rise 0.2s ease-out',
          outline: 'none',
        }}
      >
        <div style={{ flex: 1, minHeight: 0, overflow: 'hidden' }}>
          <div
            data-slide-strip={index}
            style={{
              width: `${SLIDE_COUNT * 100}%`,
              height: '100%',
              display: 'flex',
              transform: `translateX(-${(index * 100) / SLIDE_COUNT}%)`,
              transition: 'transform 0.34s cubic-bezier(0.4, 0, 0.2, 1)',
            }}
          >
            {SLIDES.map((Slide, i) => (
              // Slides out of sight take no focus.
              <div key={i} data-slide={i} inert={i !== index} aria-hidden={i !== index} style={{ width: `${100 / SLIDE_COUNT}%`, height: '100%', overflowY: 'auto' }}>
                <Slide />
              </div>
            ))}
          </div>
        </div>
        <footer style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', gap: 12, padding: '12px 20px', background: 'var(--bg-elevated)', borderTop: '1px solid var(--border)' }}>
          <div style={{ minWidth: 96 }}>
            {index > 0 ? (
              <button
                type="button"
                data-onboarding-back
                onClick={() => go(index - 1)}
                onMouseEnter={() => setBackHover(true)}
                onMouseLeave={() => setBackHover(false)}
                style={{ display: 'inline-flex', alignItems: 'center', gap: 4, padding: 0, border: 0, background: 'transparent', font: 'inherit', cursor: 'pointer', color: backHover ? 'var(--text-primary)' : 'var(--text-secondary)' }}
              >
                <ChevronLeftIcon size={14} />
                Back
              </button>
            ) : null}
          </div>
          <SlidePager count={SLIDE_COUNT} index={index} maxReached={maxReached} onSelect={go} />
          <div style={{ minWidth: 96, display: 'flex', justifyContent: 'flex-end' }}>
            <button
              type="button"
              data-onboarding-next
              onClick={() => (last ? finishOnboarding() : go(index + 1))}
              onMouseEnter={() => setMainHover(true)}
              onMouseLeave={() => setMainHover(false)}
              style={{
                height: 32,
                padding: '0 14px',
                display: 'inline-flex',
                alignItems: 'center',
                gap: 6,
                border: 0,
                borderRadius: 6,
                background: 'var(--accent)',
                color: 'var(--accent-fg)',
                opacity: mainHover ? 0.88 : 1,
                font: 'inherit',
                fontWeight: 600,
                cursor: 'pointer',
                whiteSpace: 'nowrap',
              }}
            >
              {mainLabel}
              {last ? null : <ArrowRightIcon size={14} />}
            </button>
          </div>
        </footer>
      </div>
    </div>
  );
}

export default OnboardingScreen;
