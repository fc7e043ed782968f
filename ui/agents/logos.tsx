// Single-colour marks for the presets: simple geometric shapes of our own, drawn in the current
// text colour on a 24-unit square.
import type { ReactElement, ReactNode } from 'react';
import { GlobeIcon, KanbanIcon } from '../app/icons';

export type LogoRenderer = (size: number) => ReactElement;

function mark(id: string, body: ReactNode, stroke?: { width: number }): LogoRenderer {
  const Mark = (size: number) => (
    <svg
      data-logo={id}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      aria-hidden="true"
      focusable="false"
      fill={stroke ? 'none' : 'currentColor'}
      stroke={stroke ? 'currentColor' : undefined}
      strokeWidth={stroke?.width}
      strokeLinecap={stroke ? 'round' : undefined}
      strokeLinejoin={stroke ? 'round' : undefined}
    >
      {body}
    </svg>
  );
  return Mark;
}

export const agentLogos: Readonly<Record<string, LogoRenderer>> = {
  // An open ring.
  claude: mark('claude', <path fillRule="evenodd" d="M19.5 7.5A9 9 0 1 0 19.5 16.5L16.4 14.7A5.4 5.4 0 1 1 16.4 9.3Z" />),
  // An upward arrow.
  antigravity: mark('antigravity', <path d="M12 2 21 13h-5.5v9h-7v-9H3Z" />),
  // Twin discs.
  gemini: mark('gemini', (
    <>
      <circle cx="8" cy="12" r="5.5" />
      <circle cx="16" cy="12" r="5.5" opacity="0.6" />
    </>
  )),
  // A hexagonal ring.
  codex: mark('codex', <path fillRule="evenodd" d="M12 1.5 21.1 6.75v10.5L12 22.5 2.9 17.25V6.75ZM12 6.2 7.1 9v6l4.9 2.8 4.9-2.8V9Z" />),
  // A wave, drawn as a stroke.
  muse: mark('muse', <path d="M3 17V8l4.5 6L12 8l4.5 6L21 8v9" />, { width: 2.1 }),
  // Brackets.
  opencode: mark('opencode', <path d="M4 3h6v3H7v12h3v3H4ZM20 3h-6v3h3v12h-3v3h6Z" />),
  // A slash and a dot.
  grok: mark('grok', (
    <>
      <path d="M16.5 2h4L7.5 22h-4Z" />
      <circle cx="17.5" cy="18" r="3" />
    </>
  )),
  // A double chevron.
  copilot: mark('copilot', <path d="M3 5h4l7 7-7 7H3l7-7ZM11 5h4l7 7-7 7h-4l7-7Z" />),
  // A pointer.
  cursor: mark('cursor', <path d="M4 2 20 12l-7 1.8L9.5 21Z" />),
  // A robot head.
  droid: mark('droid', (
    <>
      <rect x="11" y="1.5" width="2" height="4" rx="1" />
      <path fillRule="evenodd" d="M6 5h12a3 3 0 0 1 3 3v10a3 3 0 0 1-3 3H6a3 3 0 0 1-3-3V8a3 3 0 0 1 3-3Zm3 6a2 2 0 1 0 0 4 2 2 0 0 0 0-4Zm6 0a2 2 0 1 0 0 4 2 2 0 0 0 0-4Z" />
    </>
  )),
  // An egg.
  goose: mark('goose', <path d="M12 2c4.4 0 8 6.6 8 11.5A8 8 0 0 1 4 13.5C4 8.6 7.6 2 12 2Z" />),
  // Three bars, low to high.
  minimax: mark('minimax', (
    <>
      <rect x="3" y="14" width="4.5" height="8" rx="1" />
      <rect x="9.75" y="8" width="4.5" height="14" rx="1" />
      <rect x="16.5" y="2" width="4.5" height="20" rx="1" />
    </>
  )),
  // A paper plane.
  hermes: mark('hermes', <path d="M2 11 22 3l-6 18-4.5-7.5Z" />),
  // A crescent.
  kimi: mark('kimi', <path d="M15 2.5A9.5 9.5 0 1 0 21.5 16 7.5 7.5 0 0 1 15 2.5Z" />),
  // A weight.
  kilocode: mark('kilocode', <path fillRule="evenodd" d="M9 3h6a3 3 0 0 1 1.4 5.65L19.5 21h-15L7.6 8.65A3 3 0 0 1 9 3Zm1.5 2a1 1 0 0 0 0 2h3a1 1 0 0 0 0-2Z" />),
  // The cell kinds take their icons from the shell's icon set.
  browser: (size) => <GlobeIcon size={size} />,
  kanban: (size) => <KanbanIcon size={size} />,
};
