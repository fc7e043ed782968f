// The hook every modal dialog of the front end uses to own the keyboard (see focusTrap.ts).
import { useLayoutEffect, useRef, type RefObject } from 'react';
import { openModal, type ModalOptions } from './focusTrap';

export { isModalOpen, type ModalOptions } from './focusTrap';

/**
 * While mounted (and `open`), the element of `ref` is the top modal dialog: focus inside it,
 * Tab kept inside it, Escape to `options.onEscape`, no key behind it; on closing the focus
 * goes back where it was. The options are read when used, so they may change every render.
 */
export function useModalFocus(ref: RefObject<HTMLElement | null>, options: ModalOptions = {}, open = true): void {
  const latest = useRef(options);
  latest.current = options;
  useLayoutEffect(() => {
    const root = ref.current;
    if (!open || !root) return;
    return openModal(root, () => latest.current);
  }, [ref, open]);
}
