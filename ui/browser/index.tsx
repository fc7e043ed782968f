// Hands the browser cell and the browser commands to the shell. The cell's code is loaded the
// first time a browser cell is shown.
import { lazyCell } from '../app/lazyCell';
import { provideShellServices } from '../app/services';
import { closeBrowserWebview } from './bridge';

provideShellServices({
  cells: { browser: lazyCell(() => import('./BrowserCell').then((m) => ({ default: m.BrowserCell }))) },
  closeBrowserWebview,
  // Only a page that showed a browser has views to release, and then the module is loaded.
  releaseBrowserViews: (prefixes) => import('./useBrowserTabs').then((m) => m.releaseBrowserViews(prefixes)),
  // Only a grid browser shown so far has tabs to tell; the others open on their first address.
  browserTabsOf: (prefixes) => import('./BrowserCell').then((m) => m.tabsOf(prefixes)),
});
