// The application's icon as the introduction screens draw it: the logo mark on an accent tile,
// in the accent's foreground colour, so that it reads on every theme.
import { logoWhite } from './logo';

export function AppIcon({ size, radius }: { size: number; radius: number }) {
  const mask = `url("${logoWhite}") center / 62% no-repeat`;
  return (
    <span
      aria-hidden="true"
      data-app-icon
      style={{ width: size, height: size, flexShrink: 0, display: 'inline-block', borderRadius: radius, background: 'var(--accent)', position: 'relative' }}
    >
      <span style={{ position: 'absolute', inset: 0, background: 'var(--accent-fg)', WebkitMask: mask, mask }} />
    </span>
  );
}

/** The icon beside the product name in small capitals. */
export function ProductMark({ size, radius }: { size: number; radius: number }) {
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
      <AppIcon size={size} radius={radius} />
      <span style={{ fontWeight: 700, letterSpacing: '0.08em', textTransform: 'uppercase', fontSize: '0.917rem' }}>Quorvale</span>
    </div>
  );
}
