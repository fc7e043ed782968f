// The shell's icon set: square line drawings on a 24 x 24 grid, stroked in the current text
// colour so that an icon always takes the colour of the text around it. A few symbols fill
// part of their drawing in the same colour.
import type { CSSProperties, ReactNode } from 'react';

export interface IconProps {
  size?: number;
  className?: string;
  style?: CSSProperties;
  strokeWidth?: number;
}

export type IconComponent = ((props: IconProps) => ReactNode) & { displayName?: string };

function icon(name: string, body: ReactNode, baseClass?: string): IconComponent {
  const Icon = ({ size = 24, className, style, strokeWidth = 2 }: IconProps) => (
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
      focusable="false"
      className={[baseClass, className].filter(Boolean).join(' ') || undefined}
      style={style}
    >
      {body}
    </svg>
  );
  Icon.displayName = name;
  return Icon;
}

// Parts filled in the current colour.
const filled = { fill: 'currentColor' } as const;

const CIRCLE = <circle cx="12" cy="12" r="9" />;
const FOLDER = <path d="M3 7.5A2.5 2.5 0 0 1 5.5 5H9l2 2.2h7.5A2.5 2.5 0 0 1 21 9.7v7.8a2.5 2.5 0 0 1-2.5 2.5h-13A2.5 2.5 0 0 1 3 17.5Z" />;
const PAGE = <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8Zm0 0v5h5" />;
const SHIELD = <path d="M12 3 19.5 6v5.6c0 4.6-3.2 8.1-7.5 9.4-4.3-1.3-7.5-4.8-7.5-9.4V6Z" />;
const SPEAKER = <path d="M4 9.5h3L11.5 5.5v13L7 14.5H4a1 1 0 0 1-1-1v-3a1 1 0 0 1 1-1Z" {...filled} />;
const FRAME = <rect x="3.5" y="3.5" width="17" height="17" rx="2.5" />;

export const CloseIcon = icon('CloseIcon', <path d="M17.5 6.5l-11 11M6.5 6.5l11 11" />);
export const PlusIcon = icon('PlusIcon', <path d="M12 5v14M5 12h14" />);
export const MinusIcon = icon('MinusIcon', <path d="M5 12h14" />);
export const CheckIcon = icon('CheckIcon', <path d="m4.5 12.5 5 5 10-11" />);
export const ChevronDownIcon = icon('ChevronDownIcon', <path d="m6 9 6 6 6-6" />);
export const ChevronLeftIcon = icon('ChevronLeftIcon', <path d="m15 18-6-6 6-6" />);
export const ChevronRightIcon = icon('ChevronRightIcon', <path d="m9 18 6-6-6-6" />);
export const ArrowRightIcon = icon('ArrowRightIcon', <path d="M4.5 12h15m-6-6 6 6-6 6" />);
export const ExternalLinkIcon = icon(
  'ExternalLinkIcon',
  <path d="M14 3.5h6.5V10m0-6.5L11 13m7 1v5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 4 19V8a1.5 1.5 0 0 1 1.5-1.5H10" />,
);
export const DetachIcon = icon(
  'DetachIcon',
  <>
    <rect x="9" y="3.5" width="11.5" height="11.5" rx="2" />
    <path d="M15 18v.5a2 2 0 0 1-2 2H5.5a2 2 0 0 1-2-2V11a2 2 0 0 1 2-2H6m5 4 4.5-4.5M12 8.5h3.5V12" />
  </>,
);
export const PencilIcon = icon('PencilIcon', <path d="M4 20h4.2L19.4 8.8a2 2 0 0 0 0-2.8l-1.4-1.4a2 2 0 0 0-2.8 0L4 15.8Zm9.5-13.5 4 4" />);
export const SpinnerIcon = icon('SpinnerIcon', <path d="M12 3a9 9 0 1 0 9 9" />, 'spinner-icon');
export const RefreshIcon = icon(
  'RefreshIcon',
  <path d="M19.5 10A8 8 0 0 0 5 7.2M4.5 3.5v4h4M4.5 14A8 8 0 0 0 19 16.8m.5 3.7v-4h-4" />,
);
export const RestoreIcon = icon('RestoreIcon', <path d="M3.5 12a8.5 8.5 0 1 0 2.5-6L3.5 8.5m0-5v5h5M12 8v4.5l3 2" />);
export const WarningIcon = icon(
  'WarningIcon',
  <path d="M10.3 4.2 2.6 17.5A2 2 0 0 0 4.3 20.5h15.4a2 2 0 0 0 1.7-3L13.7 4.2a2 2 0 0 0-3.4 0ZM12 9.5v4m0 3.5h.01" />,
);
export const InfoIcon = icon(
  'InfoIcon',
  <>
    {CIRCLE}
    <path d="M12 16.5v-5m0-3.5h.01" />
  </>,
);
export const AlertIcon = icon(
  'AlertIcon',
  <>
    {CIRCLE}
    <path d="M12 7.5v5.5m0 3.5h.01" />
  </>,
);
export const CheckCircleIcon = icon(
  'CheckCircleIcon',
  <>
    {CIRCLE}
    <path d="m8 12.2 2.8 2.8L16 9.5" />
  </>,
);
export const XCircleIcon = icon(
  'XCircleIcon',
  <>
    {CIRCLE}
    <path d="m15 9-6 6m0-6 6 6" />
  </>,
);
export const ClockIcon = icon(
  'ClockIcon',
  <>
    {CIRCLE}
    <path d="M12 7v5l3.5 2" />
  </>,
);
export const FolderIcon = icon('FolderIcon', FOLDER);
export const FolderPlusIcon = icon(
  'FolderPlusIcon',
  <>
    {FOLDER}
    <path d="M12 10.5v6M9 13.5h6" />
  </>,
);
export const CollapseAllIcon = icon(
  'CollapseAllIcon',
  <>
    <rect x="3.5" y="7.5" width="13" height="13" rx="2" />
    <path d="M7.5 3.5H18a2.5 2.5 0 0 1 2.5 2.5v10.5M7 14h6" />
  </>,
);
export const DuplicateIcon = icon(
  'DuplicateIcon',
  <>
    <rect x="8.5" y="8.5" width="12" height="12" rx="2" />
    <path d="M15.5 8.5V5.5a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3m6-4v5m-2.5-2.5h5" />
  </>,
);
export const TrashIcon = icon(
  'TrashIcon',
  <path d="M4 6.5h16M9 6.5V4.5a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2m3 0-.8 12.2a2 2 0 0 1-2 1.8H8.8a2 2 0 0 1-2-1.8L6 6.5m4 4v6m4-6v6" />,
);
export const FileIcon = icon('FileIcon', PAGE);
export const FileTextIcon = icon(
  'FileTextIcon',
  <>
    {PAGE}
    <path d="M9 12.5h6M9 16h6M9 9h1.5" />
  </>,
);
export const FullscreenIcon = icon('FullscreenIcon', <path d="M4 9V4h5m6 0h5v5m0 6v5h-5m-6 0H4v-5" />);
export const SidebarIcon = icon(
  'SidebarIcon',
  <>
    <rect x="3" y="4" width="18" height="16" rx="2.5" />
    <path d="M9.5 4v16M5.5 8h1.5M5.5 11h1.5" />
  </>,
);
export const NoteIcon = icon(
  'NoteIcon',
  <path d="M5.5 3.5h13a2 2 0 0 1 2 2V14l-6.5 6.5H5.5a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2Zm8.5 17V16a2 2 0 0 1 2-2h4.5M7.5 8.5h9M7.5 12h5" />,
);
export const EyeIcon = icon(
  'EyeIcon',
  <>
    <path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12Z" />
    <circle cx="12" cy="12" r="3" />
  </>,
);
export const EyeOffIcon = icon(
  'EyeOffIcon',
  <path d="m3.5 3.5 17 17M10.3 5.7A9 9 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a16 16 0 0 1-2.7 3.5M6.6 7C4 8.7 2.5 12 2.5 12S6 18.5 12 18.5a9 9 0 0 0 4.8-1.4M9.9 9.9a3 3 0 0 0 4.2 4.2" />,
);
export const DownloadIcon = icon('DownloadIcon', <path d="M12 3.5v11m-4.5-4.5 4.5 4.5 4.5-4.5M4.5 20h15" />);
export const LinkNodesIcon = icon(
  'LinkNodesIcon',
  <>
    <circle cx="6" cy="6" r="2.5" />
    <circle cx="18" cy="6" r="2.5" />
    <circle cx="12" cy="18" r="2.5" />
    <path d="M8.5 6h7M7.2 8.2l3.6 7.6m5.9-7.6-3.6 7.6" />
  </>,
);
export const ScissorsIcon = icon(
  'ScissorsIcon',
  <>
    <circle cx="6" cy="6.5" r="2.8" />
    <circle cx="6" cy="17.5" r="2.8" />
    <path d="M8.3 8.2 20 19M8.3 15.8 20 5" />
  </>,
);
export const GlobeIcon = icon(
  'GlobeIcon',
  <>
    {CIRCLE}
    <path d="M3 12h18M12 3c2.5 2.6 3.8 5.6 3.8 9S14.5 18.4 12 21c-2.5-2.6-3.8-5.6-3.8-9S9.5 5.6 12 3Z" />
  </>,
);
export const KanbanIcon = icon(
  'KanbanIcon',
  <>
    {FRAME}
    <path d="M8 7.5v8m4-8v4.5m4-4.5v10" />
  </>,
);
export const BoltFilledIcon = icon('BoltFilledIcon', <path d="M13.5 2.5 4.5 14h6.5l-1 7.5L19.5 10H13Z" {...filled} />);
export const CopyIcon = icon(
  'CopyIcon',
  <>
    <rect x="8.5" y="8.5" width="12" height="12" rx="2" />
    <path d="M15.5 8.5V5.5a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3" />
  </>,
);
export const ShieldCheckIcon = icon(
  'ShieldCheckIcon',
  <>
    {SHIELD}
    <path d="m8.8 12 2.2 2.2 4.2-4.4" />
  </>,
);
export const ShieldBoltIcon = icon(
  'ShieldBoltIcon',
  <>
    {SHIELD}
    <path d="m12.8 7.5-3 5h4l-3 5" />
  </>,
);
export const KeyIcon = icon(
  'KeyIcon',
  <>
    <circle cx="7.5" cy="15.5" r="4" />
    <path d="M10.4 12.6 20 3m-4 4 2.5 2.5M18.5 4.5 21 7" />
  </>,
);
export const WinMinimizeIcon = icon('WinMinimizeIcon', <path d="M6 12h12" />);
export const WinMaximizeIcon = icon('WinMaximizeIcon', <rect x="6" y="6" width="12" height="12" rx="1.5" />);
export const TabIcon = icon(
  'TabIcon',
  <>
    <rect x="3" y="4.5" width="18" height="15" rx="2.5" />
    <path d="M3 9.5h18M10.5 4.5v5" />
  </>,
);
const PIN = 'M9 3.5h6m-5 0v5.2L7 12.5v1.5h10v-1.5l-3-3.8V3.5M12 14v6.5';
export const PinIcon = icon('PinIcon', <path d={PIN} />);
export const PinFilledIcon = icon(
  'PinFilledIcon',
  <>
    <path d="M10 3.5h4v5.2l3 3.8V14H7v-1.5l3-3.8Z" {...filled} />
    <path d={PIN} />
  </>,
);
export const MegaphoneIcon = icon(
  'MegaphoneIcon',
  <path d="M3.5 10v4a1 1 0 0 0 1 1H7l9 4.5v-15L7 9H4.5a1 1 0 0 0-1 1ZM7 15l1.5 5h2.5L9.8 15.6M19 9.5a3.5 3.5 0 0 1 0 5" />,
);
export const CanvasNodesIcon = icon(
  'CanvasNodesIcon',
  <>
    <rect x="3" y="3" width="7.5" height="7.5" rx="1.8" />
    <rect x="13.5" y="13.5" width="7.5" height="7.5" rx="1.8" />
    <path d="M10.5 6.75h4a2.5 2.5 0 0 1 2.5 2.5v4.25" />
  </>,
);
export const BlueprintIcon = icon(
  'BlueprintIcon',
  <>
    {FRAME}
    <path d="M3.5 9h17M9 9v11.5M12.5 13h4.5M12.5 16.5h3" />
  </>,
);
export const Grid2x2Icon = icon(
  'Grid2x2Icon',
  <>
    {FRAME}
    <path d="M12 3.5v17M3.5 12h17" />
  </>,
);
export const MediaPlayerIcon = icon(
  'MediaPlayerIcon',
  <>
    <rect x="2.5" y="5" width="19" height="14" rx="2.5" />
    <path d="M10 9.2v5.6l4.8-2.8Z" {...filled} />
  </>,
);
export const PaletteIcon = icon(
  'PaletteIcon',
  <>
    <path d="M12 3a9 9 0 0 0 0 18c1.2 0 2-.8 2-1.9 0-.5-.2-.9-.5-1.3-.3-.4-.5-.8-.5-1.3 0-1.1.9-2 2-2h2.3c2.5 0 4.2-1.8 4.2-4.3C21.5 6.8 17.3 3 12 3Z" />
    <circle cx="7.5" cy="11.5" r="1.3" {...filled} stroke="none" />
    <circle cx="10" cy="7.3" r="1.3" {...filled} stroke="none" />
    <circle cx="14.8" cy="7.3" r="1.3" {...filled} stroke="none" />
  </>,
);
export const KeyboardIcon = icon(
  'KeyboardIcon',
  <>
    <rect x="2.5" y="6" width="19" height="12" rx="2" />
    <path d="M6.5 10h.01M10 10h.01M14 10h.01M17.5 10h.01M8 14h8" />
  </>,
);
export const SlidersIcon = icon(
  'SlidersIcon',
  <>
    <path d="M4 6h9m4 0h3M4 12h3m4 0h9M4 18h11m4 0h1" />
    <circle cx="15" cy="6" r="2" />
    <circle cx="9" cy="12" r="2" />
    <circle cx="17" cy="18" r="2" />
  </>,
);
export const BarChartIcon = icon('BarChartIcon', <path d="M4 20.5h16M7 16.5v-5m5 5v-10m5 10v-7" />);
export const ImageIcon = icon(
  'ImageIcon',
  <>
    {FRAME}
    <circle cx="9" cy="9" r="1.8" />
    <path d="m20.5 15.5-5-5-11 10" />
  </>,
);
export const VideoIcon = icon(
  'VideoIcon',
  <>
    <rect x="2.5" y="6" width="13" height="12" rx="2" />
    <path d="m15.5 10.5 6-3.5v10l-6-3.5" />
  </>,
);
export const MusicIcon = icon(
  'MusicIcon',
  <>
    <path d="M9 18V5.5l11.5-2V16" />
    <circle cx="6.5" cy="18" r="2.5" />
    <circle cx="18" cy="16" r="2.5" />
  </>,
);
export const PlayIcon = icon('PlayIcon', <path d="M7 4.5v15l12.5-7.5Z" {...filled} />);
export const PauseIcon = icon(
  'PauseIcon',
  <>
    <rect x="6" y="4.5" width="4" height="15" rx="1" {...filled} />
    <rect x="14" y="4.5" width="4" height="15" rx="1" {...filled} />
  </>,
);
export const SkipBackIcon = icon(
  'SkipBackIcon',
  <>
    <path d="M19 5v14l-10-7Z" {...filled} />
    <path d="M5.5 5v14" />
  </>,
);
export const SkipForwardIcon = icon(
  'SkipForwardIcon',
  <>
    <path d="M5 5v14l10-7Z" {...filled} />
    <path d="M18.5 5v14" />
  </>,
);
export const VolumeIcon = icon(
  'VolumeIcon',
  <>
    {SPEAKER}
    <path d="M15 9a4.2 4.2 0 0 1 0 6M17.8 6.2a8.2 8.2 0 0 1 0 11.6" />
  </>,
);
export const VolumeMuteIcon = icon(
  'VolumeMuteIcon',
  <>
    {SPEAKER}
    <path d="m15.5 9.5 5 5m0-5-5 5" />
  </>,
);
export const LayoutColumnsIcon = icon(
  'LayoutColumnsIcon',
  <>
    {FRAME}
    <path d="M9.2 3.5v17m5.6-17v17" />
  </>,
);
export const LayoutCompareIcon = icon(
  'LayoutCompareIcon',
  <>
    {FRAME}
    <path d="M12 3.5v17M8 9.5 5.5 12 8 14.5m8-5 2.5 2.5-2.5 2.5" />
  </>,
);
export const TaskCheckIcon = icon(
  'TaskCheckIcon',
  <>
    {FRAME}
    <path d="m8 12.2 2.8 2.8L16 9.5" />
  </>,
);
export const NodeMarkerIcon = icon(
  'NodeMarkerIcon',
  <>
    <circle cx="12" cy="12" r="3.5" />
    <path d="M12 2.5v4m0 11v4M2.5 12h4m11 0h4" />
  </>,
);
export const SendIcon = icon('SendIcon', <path d="M21 3 10.5 13.5M21 3l-6.5 18-4-7.5-7.5-4Z" />);
