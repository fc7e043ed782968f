// Images, video and audio of a Files tab: pictures scaled to fit, a player with its control
// bar, and for audio a waveform decoded in the page.
import { useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useTranslation } from '../i18n';
import { FullscreenIcon, PauseIcon, PlayIcon, VolumeIcon, VolumeMuteIcon } from '../app/icons';
import { keptMedia } from '../app/keptMedia';
import { KeptImage } from '../app/KeptImage';

export const PEAK_COUNT = 320;
export const RATES = [0.5, 1, 1.5, 2] as const;
export const FLAT_PEAK = 0.12;

/** m:ss; anything not finite or negative reads 0:00. */
export function formatTime(t: number): string {
  if (!Number.isFinite(t) || t < 0) return '0:00';
  const whole = Math.floor(t);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export function nextRate(rate: number): number {
  const i = RATES.indexOf(rate as (typeof RATES)[number]);
  return RATES[(i + 1) % RATES.length];
}

/** 320 bars from channel 0: the largest absolute sample of each block, scaled to the largest bar. */
export function peaksOf(samples: Float32Array): number[] {
  const block = Math.max(1, Math.floor(samples.length / PEAK_COUNT));
  const peaks: number[] = [];
  for (let i = 0; i < PEAK_COUNT; i++) {
    let peak = 0;
    for (let k = i * block; k < (i + 1) * block && k < samples.length; k++) peak = Math.max(peak, Math.abs(samples[k]));
    peaks.push(peak);
  }
  const top = Math.max(...peaks);
  return top > 0 ? peaks.map((p) => p / top) : peaks;
}

const flatPeaks = () => new Array<number>(PEAK_COUNT).fill(FLAT_PEAK);

async function readPeaks(url: string): Promise<number[]> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`status ${res.status}`);
  const bytes = await res.arrayBuffer();
  const Ctx = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
  if (!Ctx) throw new Error('no audio context');
  const ctx = new Ctx();
  try {
    const audio = await ctx.decodeAudioData(bytes);
    return peaksOf(audio.getChannelData(0));
  } finally {
    void ctx.close().catch(() => {});
  }
}

/** Who shows a medium and where it comes from, for what the window keeps of it. */
export interface MediaSource {
  /** The workspace that shows it. */
  owner: string;
  /** The file, when it is one. */
  path?: string;
  /** The file's size in bytes, when known. */
  bytes?: number;
}

// The bars of the sounds shown lately: a player made again for one of them (a workspace switch,
// a re-flow of the grid) draws them at once instead of reading and decoding the file again.
const barsKey = (url: string) => `bars:${url}`;
const BARS_COST = PEAK_COUNT * 8;

function decodePeaks(url: string, source: MediaSource): Promise<number[]> {
  return keptMedia.get(barsKey(url), () => readPeaks(url), { cost: () => BARS_COST, path: source.path, owner: source.owner }).catch(() => flatPeaks());
}

function cssVar(name: string, fallback: string): string {
  const v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return v || fallback;
}

function Waveform({ peaks, played, onSeekStart }: { peaks: number[] | null; played: number; onSeekStart: (e: React.MouseEvent<HTMLElement>) => void }) {
  const { t } = useTranslation();
  const canvas = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  useEffect(() => {
    const c = canvas.current;
    if (!c || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setSize({ w: c.clientWidth, h: c.clientHeight }));
    ro.observe(c);
    return () => ro.disconnect();
  }, []);
  useEffect(() => {
    const c = canvas.current;
    if (!c || !peaks || size.w === 0) return;
    const dpr = window.devicePixelRatio || 1;
    c.width = Math.round(size.w * dpr);
    c.height = Math.round(size.h * dpr);
    const g = c.getContext('2d');
    if (!g) return;
    g.clearRect(0, 0, c.width, c.height);
    const bar = c.width / PEAK_COUNT;
    const accent = cssVar('--accent', '#f5c542');
    const muted = cssVar('--text-muted', '#6b6b73');
    peaks.forEach((p, i) => {
      const h = Math.max(1.5 * dpr, p * 0.86 * c.height);
      const x = i * bar;
      const on = x + bar <= played * c.width;
      g.globalAlpha = on ? 1 : 0.4;
      g.fillStyle = on ? accent : muted;
      g.fillRect(x, (c.height - h) / 2, Math.max(1, bar - 1), h);
    });
    g.globalAlpha = 1;
  }, [peaks, played, size]);
  return (
    <div style={{ position: 'relative' }}>
      <canvas ref={canvas} data-waveform onMouseDown={onSeekStart} style={{ width: '100%', height: 96, display: 'block', cursor: 'pointer' }} />
      {!peaks && (
        // Reading and decoding a long sound takes a moment: the empty area says why.
        <span
          data-audio-decoding
          style={{ position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', pointerEvents: 'none', color: 'var(--text-muted)', fontSize: '0.75rem', animation: 'waveform-pulse 1.2s ease-in-out infinite' }}
        >
          {t('canvas.media.decodingAudio')}
        </span>
      )}
    </div>
  );
}

function BarButton({ title, onClick, width = 22, children }: { title: string; onClick: () => void; width?: number; children: ReactNode }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        height: 22,
        minWidth: width,
        padding: '0 4px',
        border: 'none',
        borderRadius: 4,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: hover ? 'var(--bg-elevated)' : 'transparent',
        color: 'var(--text-primary)',
        fontSize: 10,
        fontVariantNumeric: 'tabular-nums',
        cursor: 'pointer',
      }}
    >
      {children}
    </button>
  );
}

/** The bars of the waveform last decoded, and for which address; read by the page's test hooks. */
export const lastPeaks: { url: string; peaks: number[] | null } = { url: '', peaks: null };

// Where each file's playback stood when its player went away: a re-flow of the grid mounts the
// cell anew, and the next player of the same file goes on from there. The oldest are dropped.
const resumeAt = new Map<string, { time: number; playing: boolean }>();
const RESUME_KEEP = 32;

function Player({ kind, url, name, source }: { kind: 'video' | 'audio'; url: string; name: string; source: MediaSource }) {
  const media = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  // The address is plain HTTP on loopback: the element reads the file by ranges as it plays.
  const src = url;
  const column = useRef<HTMLDivElement>(null);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [volume, setVolume] = useState(1);
  const [muted, setMuted] = useState(false);
  const [rate, setRate] = useState(1);
  const [peaks, setPeaks] = useState<number[] | null>(() => keptMedia.peek<number[]>(barsKey(url), source.owner) ?? null);
  const sourceNow = useRef(source);
  sourceNow.current = source;

  useEffect(() => {
    const m = media.current;
    if (!m) return;
    m.volume = volume;
    m.muted = muted;
    m.playbackRate = rate;
  }, [volume, muted, rate, src]);

  useEffect(() => {
    setTime(0);
    setDuration(0);
    setPlaying(false);
    if (kind !== 'audio') return;
    let current = true;
    setPeaks(keptMedia.peek<number[]>(barsKey(url), sourceNow.current.owner) ?? null);
    void decodePeaks(url, sourceNow.current).then((p) => {
      // A result for a file no longer shown is dropped.
      if (!current) return;
      setPeaks(p);
      lastPeaks.url = url;
      lastPeaks.peaks = p;
    });
    return () => {
      current = false;
    };
  }, [url, kind]);

  useEffect(() => {
    const m = media.current;
    return () => {
      if (!m || !(m.currentTime > 0)) return;
      resumeAt.delete(url);
      resumeAt.set(url, { time: m.currentTime, playing: !m.paused && !m.ended });
      if (resumeAt.size > RESUME_KEEP) resumeAt.delete(resumeAt.keys().next().value!);
    };
  }, [url]);

  const resume = () => {
    const m = media.current;
    const at = resumeAt.get(url);
    if (!m || !at) return;
    resumeAt.delete(url);
    m.currentTime = at.time;
    setTime(at.time);
    if (at.playing) void m.play().catch(() => {});
  };

  const seekTo = useCallback(
    (fraction: number) => {
      const m = media.current;
      if (!m || !(duration > 0)) return;
      const t = Math.min(duration, Math.max(0, fraction * duration));
      m.currentTime = t;
      setTime(t);
    },
    [duration],
  );

  const startSeek = useCallback(
    (e: React.MouseEvent<HTMLElement>) => {
      const el = e.currentTarget;
      const at = (x: number) => {
        const r = el.getBoundingClientRect();
        seekTo(r.width > 0 ? Math.min(1, Math.max(0, (x - r.left) / r.width)) : 0);
      };
      at(e.clientX);
      const move = (ev: MouseEvent) => at(ev.clientX);
      const up = () => {
        window.removeEventListener('mousemove', move);
        window.removeEventListener('mouseup', up);
      };
      window.addEventListener('mousemove', move);
      window.addEventListener('mouseup', up);
    },
    [seekTo],
  );

  const toggle = () => {
    const m = media.current;
    if (!m) return;
    if (m.paused) void m.play().catch(() => {});
    else m.pause();
  };

  const played = duration > 0 ? Math.min(1, time / duration) : 0;
  const handlers = {
    onTimeUpdate: () => setTime(media.current?.currentTime ?? 0),
    onLoadedMetadata: () => {
      setDuration(media.current?.duration ?? 0);
      resume();
    },
    onDurationChange: () => setDuration(media.current?.duration ?? 0),
    onPlay: () => setPlaying(true),
    onPause: () => setPlaying(false),
    onEnded: () => setPlaying(false),
  };
  const stage: CSSProperties = { flex: 1, minHeight: 0, background: 'var(--bg-base)', borderRadius: 6, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', overflow: 'hidden' };

  return (
    <div ref={column} data-media-player={kind} style={{ flex: 1, minHeight: 0, display: 'flex', flexDirection: 'column', gap: 6, padding: 8, background: 'var(--terminal-bg)' }}>
      <div style={stage}>
        {kind === 'video' ? (
          <video ref={media} src={src} onClick={toggle} style={{ maxWidth: '100%', maxHeight: '100%', objectFit: 'contain' }} {...handlers} />
        ) : (
          <>
            <div style={{ fontSize: 11, color: 'var(--text-secondary)', textAlign: 'center', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', maxWidth: '100%', padding: '0 8px' }}>{name}</div>
            <div style={{ width: '100%' }}>
              <Waveform peaks={peaks} played={played} onSeekStart={startSeek} />
            </div>
            <audio ref={media} src={src} style={{ display: 'none' }} {...handlers} />
          </>
        )}
      </div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 6, padding: '6px 8px', background: 'var(--bg-surface)', borderRadius: 6, fontSize: 10, fontVariantNumeric: 'tabular-nums' }}>
        <BarButton title={playing ? 'Pause' : 'Play'} onClick={toggle}>
          {playing ? <PauseIcon size={12} /> : <PlayIcon size={12} />}
        </BarButton>
        <span>{formatTime(time)}</span>
        <div data-seek-bar onMouseDown={startSeek} style={{ flex: 1, minWidth: 30, height: 14, display: 'flex', alignItems: 'center', cursor: 'pointer', position: 'relative' }}>
          <div style={{ width: '100%', height: 4, borderRadius: 2, background: 'var(--bg-elevated)', position: 'relative' }}>
            <div style={{ width: `${played * 100}%`, height: '100%', borderRadius: 2, background: 'var(--accent)' }} />
            <div style={{ position: 'absolute', left: `calc(${played * 100}% - 4.5px)`, top: -2.5, width: 9, height: 9, borderRadius: '50%', background: 'var(--accent)' }} />
          </div>
        </div>
        <span>{formatTime(duration)}</span>
        <BarButton title="Playback speed" width={30} onClick={() => setRate((r) => nextRate(r))}>
          {`${rate}x`}
        </BarButton>
        <BarButton title={muted ? 'Unmute' : 'Mute'} onClick={() => setMuted((m) => !m)}>
          {muted || volume === 0 ? <VolumeMuteIcon size={12} /> : <VolumeIcon size={12} />}
        </BarButton>
        <input
          type="range"
          title="Volume"
          aria-label="Volume"
          min={0}
          max={1}
          step={0.01}
          value={muted ? 0 : volume}
          onChange={(e) => {
            setVolume(Number(e.target.value));
            setMuted(false);
          }}
          style={{ width: 56 }}
        />
        {kind === 'video' ? (
          <BarButton
            title="Fullscreen"
            onClick={() => {
              if (document.fullscreenElement) void document.exitFullscreen().catch(() => {});
              else void column.current?.requestFullscreen?.().catch(() => {});
            }}
          >
            <FullscreenIcon size={12} />
          </BarButton>
        ) : null}
      </div>
    </div>
  );
}

export function MediaViewer({ kind, url, name, source }: { kind: 'image' | 'video' | 'audio'; url: string; name: string; source: MediaSource }) {
  if (kind === 'image') {
    return (
      <div data-media-image style={{ flex: 1, minHeight: 0, overflow: 'auto', padding: 12, display: 'flex', alignItems: 'center', justifyContent: 'center', boxSizing: 'border-box' }}>
        <KeptImage src={url} alt={name} keep={source} style={{ maxWidth: '100%', maxHeight: '100%', objectFit: 'contain', borderRadius: '6px' }} />
      </div>
    );
  }
  // A new version of the file is a new address: the player starts anew on it.
  return <Player key={url} kind={kind} url={url} name={name} source={source} />;
}
