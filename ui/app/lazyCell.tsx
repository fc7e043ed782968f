// A cell whose code is loaded the first time such a cell is shown; it draws nothing until then.
import { lazy, Suspense, type ComponentType } from 'react';
import type { CellComponentProps } from './services';

export function lazyCell(
  load: () => Promise<{ default: ComponentType<CellComponentProps> }>,
): ComponentType<CellComponentProps> {
  const Loaded = lazy(load);
  return function LazyCell(props: CellComponentProps) {
    return (
      <Suspense fallback={null}>
        <Loaded {...props} />
      </Suspense>
    );
  };
}
