// Parts of the status bar that other features supply when they load: the usage meter of an
// agent subscription and the notice of a waiting update. Until then plain stand-ins show the
// same facts.
import { useSyncExternalStore, type ComponentType } from 'react';
import { useTranslation } from '../../i18n';
import { useAppStore } from '../appStore';

export interface UsageMeterProps {
  label: string;
  percent: number;
  providerId: string;
  stale: boolean;
  updatedAt: number;
}

export interface UpdateIndicatorProps {
  version: string;
}

export interface StatusBarParts {
  UsageMeter: ComponentType<UsageMeterProps>;
  UpdateIndicator: ComponentType<UpdateIndicatorProps>;
}

function PlainUsageMeter({ label, percent, stale }: UsageMeterProps) {
  return (
    <span data-usage-meter={label} style={{ opacity: stale ? 0.55 : 1 }}>
      {label} {percent}%
    </span>
  );
}

function PlainUpdateIndicator({ version }: UpdateIndicatorProps) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      data-update-indicator={version}
      onClick={() => useAppStore.getState().openSettings('updates')}
      style={{ background: 'none', border: 0, padding: 0, font: 'inherit', color: 'inherit', fontWeight: 600, cursor: 'pointer' }}
    >
      {t('statusBar.updateAvailableVersion', { version })}
    </button>
  );
}

const defaults: StatusBarParts = { UsageMeter: PlainUsageMeter, UpdateIndicator: PlainUpdateIndicator };
let parts: StatusBarParts = defaults;
const listeners = new Set<() => void>();

/** Hands in a feature's part; parts not given keep what they were. */
export function provideStatusBarParts(given: Partial<StatusBarParts>): void {
  parts = { ...parts, ...given };
  for (const l of listeners) l();
}

/** Back to the stand-ins; for tests. */
export function resetStatusBarParts(): void {
  parts = defaults;
  for (const l of listeners) l();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useStatusBarParts(): StatusBarParts {
  return useSyncExternalStore(subscribe, () => parts);
}
