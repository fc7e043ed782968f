// The view a fresh start lands on: what the product is, and one button on to the launcher.
import type { ComponentType } from 'react';
import { useTranslation } from '../../i18n';
import { useAppStore } from '../appStore';
import { ProductMark } from '../AppIcon';
import { ArrowRightIcon, BlueprintIcon, CanvasNodesIcon, Grid2x2Icon, LayoutColumnsIcon } from '../icons';

type IconView = ComponentType<{ size?: number; style?: React.CSSProperties }>;

export const FEATURES: readonly { icon: IconView; title: string; desc: string }[] = [
  { icon: Grid2x2Icon, title: 'welcome.features.gridTitle', desc: 'welcome.features.gridDesc' },
  { icon: CanvasNodesIcon, title: 'welcome.features.agentsTitle', desc: 'welcome.features.agentsDesc' },
  { icon: LayoutColumnsIcon, title: 'welcome.features.workspacesTitle', desc: 'welcome.features.workspacesDesc' },
  { icon: BlueprintIcon, title: 'welcome.features.canvasTitle', desc: 'welcome.features.canvasDesc' },
];

export function WelcomeScreen() {
  const { t } = useTranslation();
  return (
    <div data-welcome style={{ height: '100%', overflowY: 'auto' }}>
      <div style={{ maxWidth: 560, minHeight: '100%', boxSizing: 'border-box', margin: '0 auto', padding: '40px 16px', display: 'flex', flexDirection: 'column', justifyContent: 'center', gap: 14 }}>
        <ProductMark size={36} radius={9} />
        <p data-welcome-eyebrow style={{ margin: '8px 0 0', color: 'var(--accent)', fontSize: '0.833rem', fontWeight: 700, letterSpacing: '0.08em', textTransform: 'uppercase' }}>
          {t('welcome.eyebrow')}
        </p>
        <h1 style={{ margin: 0, fontSize: '1.9rem', fontWeight: 600 }}>{t('welcome.title')}</h1>
        <p style={{ margin: 0, color: 'var(--text-secondary)', lineHeight: 1.55 }}>{t('welcome.subtitle')}</p>
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(2, minmax(0, 1fr))', gap: 10, marginTop: 6 }}>
          {FEATURES.map(({ icon: Icon, title, desc }) => (
            <div key={title} data-feature={title} style={{ padding: 14, background: 'var(--bg-surface)', border: '1px solid var(--border)', borderRadius: 8 }}>
              <Icon size={18} style={{ color: 'var(--accent)' }} />
              <div style={{ marginTop: 8, fontWeight: 600 }}>{t(title)}</div>
              <div style={{ marginTop: 4, fontSize: '0.917rem', color: 'var(--text-muted)', lineHeight: 1.45 }}>{t(desc)}</div>
            </div>
          ))}
        </div>
        <button
          type="button"
          data-get-started
          onClick={() => useAppStore.getState().dismissWelcome()}
          style={{
            alignSelf: 'flex-start',
            marginTop: 8,
            height: 34,
            padding: '0 18px',
            display: 'inline-flex',
            alignItems: 'center',
            gap: 8,
            border: 0,
            borderRadius: 6,
            background: 'var(--accent)',
            color: 'var(--accent-fg)',
            font: 'inherit',
            fontWeight: 600,
            cursor: 'pointer',
          }}
        >
          {t('welcome.getStarted')}
          <ArrowRightIcon size={14} />
        </button>
      </div>
    </div>
  );
}

export default WelcomeScreen;
