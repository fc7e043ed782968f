// A picture, video or sound on the canvas. Pictures and video keep their proportions when
// resized; sound shows its decoded waveform with a small player.
import { memo, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { convertFileSrc } from '../bridge/core';
import { useTranslation } from '../i18n';
import { CloseIcon, ImageIcon, MusicIcon, PauseIcon, PlayIcon, SkipBackIcon, SkipForwardIcon, VideoIcon, VolumeIcon, VolumeMuteIcon } from '../app/icons';
import { useAppStore } from '../app/appStore';
import { keptMedia, newestAddress, noteAddress } from '../app/keptMedia';
import { KeptImage } from '../app/KeptImage';
import { fileAddress, onFileChange, statFile, unwatchFile, watchFile } from '../files/explorerApi';
import { MEDIA_HEADER } from './canvasMath';
import { SELECTED_RING } from './CanvasNode';
import type { Box, ResizeDir } from './gestures';
import { isMediaAddress } from './media';
import { ResizeHandles } from './ResizeHandles';
import { useItemGestures, type GroupDrag } from './useItemGestures';
import { buildPeaks, drawWaveform, fmtTime } from './waveform';
import type { StudioMediaItem } from './types';

export const HEADER_H = MEDIA_HEADER;
export const CONTROLS_H = 36;
export const MEDIA_MIN_W = 100;
export const MEDIA_MIN_H = 80;

/**
 * Resizing with a locked ratio r (width / picture height): the width leads on side edges, the
 * height on top and bottom, the larger movement on corners; the following side is not floored.
 */
export function resizeLocked(start: Box, dir: ResizeDir, dx: number, dy: number, r: number): Box {
  const left = dir.includes('l');
  const top = dir.includes('t');
  const horizontal = dir === 'l' || dir === 'r';
  const vertical = dir === 't' || dir === 'b';
  const widthLeads = horizontal || (!vertical && Math.abs(dx) >= Math.abs(dy));
  let width: number;
  let height: number;
  if (widthLeads) {
    width = Math.max(MEDIA_MIN_W, start.width + (left ? -dx : dx));
    height = Math.round(width / r) + HEADER_H;
  } else {
    height = Math.max(MEDIA_MIN_H + HEADER_H, start.height + (top ? -dy : dy));
    width = Math.round((height - HEADER_H) * r);
  }
  return {
    width,
    height,
    x: left ? start.x + (start.width - width) : start.x,
    y: top ? start.y + (start.height - height) : start.y,
  };
}

/** The height a loaded picture or video asks for, or null when the stored one is within 2 units. */
export function correctedHeight(width: number, ratio: number, stored: number): number | null {
  const h = Math.round(width / ratio) + HEADER_H;
  return Math.abs(h - stored) > 2 ? h : null;
}

interface Shown {
  /** The address to load, null until a local file's change is known. */
  url: string | null;
  /** The local file, and its size in bytes. */
  path?: string;
  bytes?: number;
}

let unknownVersions = 0;

/**
 * Where a record's source is shown from. A local file's address names its current version
 * (size and time, asked of the back end when the view is made and whenever the file changes
 * while it is shown), so a file rewritten meanwhile is read again and an unchanged one is shown
 * from what the window keeps; until the answer comes, the newest version known is shown.
 */
function useShown(src: string): Shown {
  const [shown, setShown] = useState<Shown>(() => (isMediaAddress(src) ? { url: src } : { url: newestAddress(src) ?? null, path: src }));
  useEffect(() => {
    if (isMediaAddress(src)) {
      setShown((cur) => (cur.url === src ? cur : { url: src }));
      return;
    }
    const path = src;
    const slash = path.lastIndexOf('/');
    let live = true;
    const check = () => {
      statFile(path.slice(0, slash) || '/', path.slice(slash + 1)).then(
        (st) => {
          if (!live) return;
          if (!st) {
            setShown({ url: convertFileSrc(path), path });
            return;
          }
          const url = fileAddress(path, st.size, st.mtimeMs);
          noteAddress(path, url);
          setShown((cur) => (cur.url === url ? cur : { url, path, bytes: st.size }));
        },
        // No change to be had (a link leading elsewhere): an address of its own each time, never a kept one.
        () => live && setShown({ url: `${convertFileSrc(path)}?v=unknown-${++unknownVersions}`, path }),
      );
    };
    check();
    const off = onFileChange((p) => {
      if (p === path) check();
    });
    watchFile(path).catch(() => {});
    return () => {
      live = false;
      off();
      unwatchFile(path).catch(() => {});
    };
  }, [src]);
  return shown;
}

function MediaIcon({ type }: { type: StudioMediaItem['mediaType'] }) {
  const Icon = type === 'audio' ? MusicIcon : type === 'video' ? VideoIcon : ImageIcon;
  return <Icon size={13} style={{ color: 'var(--accent)', opacity: 0.85, flexShrink: 0 }} />;
}

export const CanvasMediaNode = memo(function CanvasMediaNode({ item, zoom, isSelected, groupDrag }: { item: StudioMediaItem; zoom: number; isSelected: boolean; groupDrag: GroupDrag }) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const ratio = useRef<number | null>(null);
  const app = useAppStore.getState;
  const type = item.mediaType ?? 'image';
  const shown = useShown(item.src);
  const owner = useAppStore((s) => s.activeWorkspaceId);
  const keep = { owner, path: shown.path, bytes: shown.bytes };
  const { dragging, resizing, startDrag, startResize } = useItemGestures({
    kind: 'media',
    record: item,
    zoom,
    isSelected,
    groupDrag,
    update: (patch) => app().updateStudioMedia(item.id, patch),
    minWidth: MEDIA_MIN_W,
    minHeight: MEDIA_MIN_H,
    resize:
      type === 'audio'
        ? undefined
        : (start, dir, dx, dy) => resizeLocked(start, dir, dx, dy, ratio.current ?? start.width / Math.max(1, start.height - HEADER_H)),
  });
  const loaded = (w: number, h: number) => {
    if (!w || !h) return;
    ratio.current = w / h;
    const cur = app().studioMedia.find((m) => m.id === item.id);
    if (!cur) return;
    const fixed = correctedHeight(cur.width, ratio.current, cur.height);
    if (fixed !== null) app().updateStudioMedia(item.id, { height: fixed });
  };
  const lit = hover || dragging || isSelected;
  const body = { flex: 1, minHeight: 0, position: 'relative' as const, overflow: 'hidden' };

  return (
    <div
      data-canvas-node
      data-studio-media-id={item.id}
      data-selected={isSelected || undefined}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onMouseDown={() => app().bringStudioMediaToFront(item.id)}
      style={{
        position: 'absolute',
        left: item.x,
        top: item.y,
        width: item.width,
        height: item.height,
        zIndex: item.zIndex,
        boxSizing: 'border-box',
        display: 'flex',
        flexDirection: 'column',
        background: 'var(--bg-surface)',
        border: `1px solid ${lit ? 'color-mix(in srgb, var(--accent) 38%, transparent)' : 'var(--border)'}`,
        borderRadius: 8,
        boxShadow: isSelected ? SELECTED_RING : dragging ? '0 6px 24px rgba(0,0,0,0.4)' : '0 2px 12px rgba(0,0,0,0.25)',
        transition: dragging || resizing ? 'none' : 'border-color 0.15s, box-shadow 0.15s',
      }}
    >
      <div
        data-media-header
        onMouseDown={(e) => {
          if (e.button !== 0 || (e.target instanceof Element && e.target.closest('button'))) return;
          e.preventDefault();
          e.stopPropagation();
          app().bringStudioMediaToFront(item.id);
          startDrag(e);
        }}
        style={{
          height: HEADER_H,
          flexShrink: 0,
          boxSizing: 'border-box',
          display: 'flex',
          alignItems: 'center',
          gap: 6,
          padding: '0 8px',
          cursor: dragging ? 'grabbing' : 'grab',
          userSelect: 'none',
        }}
      >
        <MediaIcon type={type} />
        <span style={{ flex: 1, minWidth: 0, fontSize: '0.75rem', color: 'var(--text-muted)', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{item.name}</span>
        <button
          type="button"
          data-close
          title={t('canvas.media.remove')}
          aria-label={t('canvas.media.remove')}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={() => app().removeStudioMedia(item.id)}
          style={{ width: 16, height: 16, padding: 0, display: 'inline-flex', alignItems: 'center', justifyContent: 'center', border: 'none', background: 'transparent', color: 'var(--text-primary)', opacity: hover ? 0.8 : 0, cursor: 'pointer' }}
        >
          <CloseIcon size={10} />
        </button>
      </div>
      <div style={body} onMouseDown={(e) => e.stopPropagation()}>
        {type === 'image' && shown.url !== null && (
          <KeptImage src={shown.url} alt={item.name} keep={keep} attributes={{ 'data-media-image': '' }} onLoad={loaded} style={{ width: '100%', height: '100%', display: 'block' }} />
        )}
        {type === 'video' && shown.url !== null && (
          <video
            data-media-video
            src={shown.url}
            controls
            onLoadedMetadata={(e) => loaded(e.currentTarget.videoWidth, e.currentTarget.videoHeight)}
            style={{ width: '100%', height: '100%', display: 'block', background: '#000', objectFit: 'contain' }}
          />
        )}
        {type === 'audio' && shown.url !== null && <AudioWaveform key={shown.url} src={shown.url} width={item.width} height={item.height} keep={keep} />}
      </div>
      <ResizeHandles onStart={startResize} />
    </div>
  );
});

function TransportBtn({ label, onClick, children }: { label?: string; onClick: () => void; children: ReactNode }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: 26,
        height: 26,
        padding: 0,
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        borderRadius: 6,
        border: `1px solid ${hover ? 'var(--border)' : 'transparent'}`,
        background: hover ? 'var(--bg-overlay)' : 'transparent',
        color: hover ? 'var(--text-primary)' : 'var(--text-secondary)',
        cursor: 'pointer',
      }}
    >
      {children}
    </button>
  );
}

interface DecodedSound {
  samples: Float32Array;
  duration: number;
}

async function decodeSound(src: string): Promise<DecodedSound> {
  const Ctx = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
  const ctx = new Ctx();
  try {
    const response = await fetch(src);
    if (!response.ok) throw new Error(`status ${response.status}`);
    const audio = await ctx.decodeAudioData(await response.arrayBuffer());
    return { samples: audio.getChannelData(0), duration: audio.duration };
  } finally {
    void ctx.close().catch(() => {});
  }
}

// The first channel of the sounds shown lately, within the window's bound for kept media: a node
// made again for one of them (a workspace switch) draws its waveform at once instead of decoding
// it again.
const soundKey = (src: string) => `sound:${src}`;
const peekSound = (src: string, owner?: string) => keptMedia.peek<DecodedSound>(soundKey(src), owner);

/** The decoded waveform of a sound with its player controls. */
export function AudioWaveform({ src, width, height, keep }: { src: string; width: number; height: number; keep: { owner: string; path?: string } }) {
  const how = useRef(keep);
  how.current = keep;
  const { t } = useTranslation();
  const canvas = useRef<HTMLCanvasElement>(null);
  const player = useRef<HTMLAudioElement>(null);
  const samples = useRef<Float32Array | null>(null);
  const [peaks, setPeaks] = useState<number[] | null>(() => {
    const kept = peekSound(src, keep.owner);
    return kept ? buildPeaks(kept.samples, Math.max(1, width)) : null;
  });
  const [decoding, setDecoding] = useState(() => !peekSound(src));
  const [failed, setFailed] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [volume, setVolume] = useState(1);
  const [muted, setMuted] = useState(false);
  const [playHover, setPlayHover] = useState(false);
  const w = Math.max(1, width);
  const h = Math.max(1, height - HEADER_H - CONTROLS_H);
  const widthAtStart = useRef(w);
  widthAtStart.current = w;

  // Decoded once per address while kept (see `soundKey`); a result for an older address is dropped.
  useEffect(() => {
    let current = true;
    const kept = peekSound(src, how.current.owner);
    samples.current = kept?.samples ?? null;
    setPeaks(kept ? buildPeaks(kept.samples, widthAtStart.current) : null);
    setDecoding(!kept);
    setFailed(false);
    if (kept) {
      setDuration(kept.duration);
      return;
    }
    const decodeWidth = widthAtStart.current;
    const { owner, path } = how.current;
    keptMedia
      .get(soundKey(src), () => decodeSound(src), { cost: (sound) => sound.samples.byteLength, path, owner })
      .then((sound) => {
        if (!current) return;
        samples.current = sound.samples;
        setPeaks(buildPeaks(sound.samples, decodeWidth));
        setDuration(sound.duration);
        setDecoding(false);
      })
      .catch(() => {
        if (!current) return;
        setDecoding(false);
        setFailed(true);
      });
    return () => {
      current = false;
    };
  }, [src]);

  // The peaks follow the node's width.
  useEffect(() => {
    if (samples.current) setPeaks(buildPeaks(samples.current, w));
  }, [w]);

  useEffect(() => {
    if (!peaks || !canvas.current) return;
    drawWaveform(canvas.current, peaks, w, h, duration > 0 ? time / duration : 0);
  }, [peaks, time, duration, w, h]);

  // While playing the time is read every frame; paused, the player's time updates set it.
  useEffect(() => {
    if (!playing) return;
    let frame = requestAnimationFrame(function tick() {
      if (player.current) setTime(player.current.currentTime);
      frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [playing]);

  useEffect(() => {
    if (!player.current) return;
    player.current.volume = volume;
    player.current.muted = muted;
  }, [volume, muted]);

  const seek = useCallback((to: number) => {
    if (!player.current) return;
    player.current.currentTime = to;
    setTime(to);
  }, []);

  const toggle = () => {
    const p = player.current;
    if (!p) return;
    if (playing) {
      p.pause();
      setPlaying(false);
    } else {
      p.play().then(
        () => setPlaying(true),
        () => {},
      );
    }
  };

  return (
    <div data-audio-waveform onMouseDown={(e) => e.stopPropagation()} style={{ display: 'flex', flexDirection: 'column', width: '100%', height: '100%' }}>
      <audio
        ref={player}
        src={src}
        preload="metadata"
        onEnded={() => {
          setPlaying(false);
          setTime(0);
          if (player.current) player.current.currentTime = 0;
        }}
        onLoadedMetadata={(e) => {
          if (Number.isFinite(e.currentTarget.duration)) setDuration(e.currentTarget.duration);
        }}
        onTimeUpdate={(e) => {
          if (!playing) setTime(e.currentTarget.currentTime);
        }}
        style={{ display: 'none' }}
      />
      <div style={{ flex: 1, minHeight: 0, position: 'relative', background: 'var(--bg-base)', display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
        {decoding ? (
          <span data-audio-decoding style={{ color: 'var(--text-muted)', fontSize: '0.75rem', animation: 'waveform-pulse 1.2s ease-in-out infinite' }}>
            {t('canvas.media.decodingAudio')}
          </span>
        ) : failed ? (
          <span data-audio-failed style={{ color: 'var(--error)', fontSize: '0.75rem' }}>
            {t('canvas.media.audioLoadFailed')}
          </span>
        ) : (
          <canvas
            ref={canvas}
            data-audio-canvas
            onClick={(e) => {
              const r = e.currentTarget.getBoundingClientRect();
              const f = Math.min(1, Math.max(0, (e.clientX - r.left) / r.width));
              seek(f * duration);
            }}
            style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', cursor: 'pointer' }}
          />
        )}
      </div>
      <div
        style={{
          height: CONTROLS_H,
          flexShrink: 0,
          boxSizing: 'border-box',
          display: 'flex',
          alignItems: 'center',
          gap: 4,
          padding: '0 6px',
          background: 'var(--bg-elevated)',
          borderTop: '1px solid var(--border)',
        }}
      >
        <TransportBtn label={t('canvas.media.back10s')} onClick={() => seek(Math.max(0, (player.current?.currentTime ?? time) - 10))}>
          <SkipBackIcon size={13} />
        </TransportBtn>
        <button
          type="button"
          data-audio-play
          onClick={toggle}
          onMouseEnter={() => setPlayHover(true)}
          onMouseLeave={() => setPlayHover(false)}
          style={{
            width: 30,
            height: 30,
            padding: 0,
            display: 'inline-flex',
            alignItems: 'center',
            justifyContent: 'center',
            borderRadius: 8,
            border: `1px solid ${playHover ? 'color-mix(in srgb, var(--accent) 38%, transparent)' : 'var(--border)'}`,
            background: playHover ? 'color-mix(in srgb, var(--accent) 13%, transparent)' : 'var(--bg-overlay)',
            color: 'var(--accent)',
            cursor: 'pointer',
          }}
        >
          {playing ? <PauseIcon size={14} /> : <PlayIcon size={14} />}
        </button>
        <TransportBtn label={t('canvas.media.forward10s')} onClick={() => seek(Math.min(duration, (player.current?.currentTime ?? time) + 10))}>
          <SkipForwardIcon size={13} />
        </TransportBtn>
        <span style={{ flex: 1 }} />
        <button
          type="button"
          data-audio-mute
          title={t(muted ? 'canvas.media.unmute' : 'canvas.media.mute')}
          aria-label={t(muted ? 'canvas.media.unmute' : 'canvas.media.mute')}
          onClick={() => setMuted((m) => !m)}
          style={{ width: 22, height: 22, padding: 0, display: 'inline-flex', alignItems: 'center', justifyContent: 'center', border: 'none', background: 'transparent', color: 'var(--text-secondary)', cursor: 'pointer' }}
        >
          {muted ? <VolumeMuteIcon size={13} /> : <VolumeIcon size={13} />}
        </button>
        <input
          type="range"
          data-audio-volume
          min={0}
          max={100}
          value={muted ? 0 : Math.round(volume * 100)}
          onChange={(e) => {
            const v = Number(e.target.value);
            setVolume(v / 100);
            if (v > 0 && muted) setMuted(false);
          }}
          style={{ width: 60 }}
        />
        <span data-audio-time style={{ fontSize: '0.7rem', color: 'var(--text-muted)', whiteSpace: 'nowrap' }}>
          {`${fmtTime(time)} / ${fmtTime(duration)}`}
        </span>
      </div>
    </div>
  );
}

