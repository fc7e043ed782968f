import { render } from '@testing-library/react';
import * as icons from '.';

const entries = Object.entries(icons).filter(([name]) => name.endsWith('Icon')) as [string, icons.IconComponent][];

describe('icon set', () => {
  it('exports every icon the screens use', () => {
    const expected = [
    'CloseIcon', 'PlusIcon', 'MinusIcon', 'CheckIcon', 'ChevronDownIcon', 'ChevronLeftIcon',
    'ChevronRightIcon', 'ArrowRightIcon', 'ExternalLinkIcon', 'DetachIcon', 'PencilIcon', 'SpinnerIcon',
    'RefreshIcon', 'RestoreIcon', 'WarningIcon', 'InfoIcon', 'AlertIcon', 'CheckCircleIcon', 'XCircleIcon',
    'ClockIcon', 'FolderIcon', 'FolderPlusIcon', 'CollapseAllIcon', 'DuplicateIcon', 'TrashIcon', 'FileIcon',
    'FileTextIcon', 'FullscreenIcon', 'SidebarIcon', 'NoteIcon', 'EyeIcon', 'EyeOffIcon', 'DownloadIcon',
    'LinkNodesIcon', 'ScissorsIcon', 'GlobeIcon', 'KanbanIcon', 'BoltFilledIcon', 'CopyIcon',
    'ShieldCheckIcon', 'ShieldBoltIcon', 'KeyIcon', 'WinMinimizeIcon', 'WinMaximizeIcon', 'TabIcon',
    'PinIcon', 'PinFilledIcon', 'MegaphoneIcon', 'CanvasNodesIcon', 'BlueprintIcon', 'Grid2x2Icon',
    'MediaPlayerIcon', 'PaletteIcon', 'KeyboardIcon', 'SlidersIcon', 'BarChartIcon', 'ImageIcon',
    'VideoIcon', 'MusicIcon', 'PlayIcon', 'PauseIcon', 'SkipBackIcon', 'SkipForwardIcon', 'VolumeIcon',
    'VolumeMuteIcon', 'LayoutColumnsIcon', 'LayoutCompareIcon', 'TaskCheckIcon', 'NodeMarkerIcon',
    'SendIcon',
    ];
    expect(entries.map(([name]) => name).sort()).toEqual([...expected].sort());
  });

  it.each(entries)('%s draws a 24 x 24 line drawing in the text colour and takes its props', (_name, Icon) => {
    const { container, rerender } = render(<Icon />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('width')).toBe('24');
    expect(svg.getAttribute('stroke')).toBe('currentColor');
    expect(svg.getAttribute('stroke-width')).toBe('2');
    expect(svg.getAttribute('stroke-linecap')).toBe('round');
    expect(svg.getAttribute('fill')).toBe('none');
    expect(svg.children.length).toBeGreaterThan(0);

    rerender(<Icon size={13} strokeWidth={1.5} className="x" style={{ color: 'red' }} />);
    expect(svg.getAttribute('width')).toBe('13');
    expect(svg.getAttribute('height')).toBe('13');
    expect(svg.getAttribute('stroke-width')).toBe('1.5');
    expect(svg.classList.contains('x')).toBe(true);
    expect(svg.style.color).toBe('red');
  });

  it('the spinner keeps its turning class beside a given one', () => {
    const { container } = render(<icons.SpinnerIcon className="big" />);
    expect(container.querySelector('svg')!.getAttribute('class')).toBe('spinner-icon big');
  });
});
