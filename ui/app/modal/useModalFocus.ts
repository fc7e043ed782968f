// The hook every modal dialog of the front end uses to own the keyboard (see focusTrap.ts) and
// to keep the native browser views, which are drawn above the page, off it.
import { useLayoutEffect, useRef, type RefObject } from 'react';
import { useWebviewCover } from '../../browser/webviewCover';
import { openModal, type ModalOptions } from './focusTrap';

export { isModalOpen, type ModalOptions } from './focusTrap';

/**
 * While mounted (and `open`), the element of `ref` is the top modal dialog: focus inside it,
 * Tab kept inside it, Escape to `options.onEscape`, no key behind it; on closing the focus
 * goes back where it was. The options are read when used, so they may change every render.
 * The element's rectangle is a web-view cover meanwhile, so a browser view under it is parked.
 */
export function useModalFocus(ref: RefObject<HTMLElement | null>, options: ModalOptions = {}, open = true): void {
  const latest = useRef(options);
  latest.current = options;
  useWebviewCover(ref, open);
  useLayoutEffect(() => {
    const root = ref.current;
    if (!open || !root) return;
    return openModal(root, () => latest.current);
  }, [ref, open]);
}
