// Line icons of the launch screen.
import type { CSSProperties, ReactNode } from 'react';

interface IconProps {
  size?: number;
  strokeWidth?: number;
  style?: CSSProperties;
}

function icon(body: ReactNode) {
  return function Icon({ size = 24, strokeWidth = 2, style }: IconProps) {
    return (
      <svg
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={strokeWidth}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        style={style}
      >
        {body}
      </svg>
    );
  };
}

export const FolderIcon = icon(<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z" />);
export const PlusIcon = icon(<path d="M12 5v14M5 12h14" />);
export const MinusIcon = icon(<path d="M5 12h14" />);
export const CloseIcon = icon(<path d="M18 6 6 18M6 6l12 12" />);
export const BoltIcon = icon(<path d="M13 2 4 14h7l-1 8 9-12h-7Z" />);
