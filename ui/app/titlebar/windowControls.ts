// The framework's window operations the title bar uses, on the window that shows it. Move and
// resize drags must be asked for from the primary-button press that starts them.
import { invoke } from '../../bridge/core';

export type ResizeDirection = 'North' | 'NorthWest' | 'NorthEast' | 'West' | 'East' | 'SouthWest' | 'South' | 'SouthEast';

export const windowControls = {
  startDragging: (): Promise<unknown> => invoke('plugin:window|start_dragging'),
  startResizeDragging: (direction: ResizeDirection): Promise<unknown> =>
    invoke('plugin:window|start_resize_dragging', { value: direction }),
  toggleMaximize: (): Promise<unknown> => invoke('plugin:window|toggle_maximize'),
  minimize: (): Promise<unknown> => invoke('plugin:window|minimize'),
  /** A close request: the root view's close handling decides what happens. */
  close: (): Promise<unknown> => invoke('plugin:window|close'),
};

/** A press of the primary button with no modifier held. */
export function isPlainPrimaryPress(e: { button: number; ctrlKey: boolean; shiftKey: boolean; altKey: boolean; metaKey: boolean }): boolean {
  return e.button === 0 && !e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey;
}

/** An element carrying this attribute itself is a caption region to the framework. */
export const DRAG_REGION_ATTRIBUTE = 'data-quorvale-drag-region';
