// Hands the browser cell and the browser commands to the shell. The cell's code is loaded the
// first time a browser cell is shown.
import { lazy, Suspense } from 'react';
import { provideShellServices, type CellComponentProps } from '../app/services';
import { closeBrowserWebview } from './bridge';

const LazyBrowserCell = lazy(() => import('./BrowserCell').then((m) => ({ default: m.BrowserCell })));
function BrowserCell(props: CellComponentProps) {
  return (
    <Suspense fallback={null}>
      <LazyBrowserCell {...props} />
    </Suspense>
  );
}

provideShellServices({
  cells: { browser: BrowserCell },
  closeBrowserWebview,
});
