// Hands the browser cell and the browser commands to the shell.
import type { ComponentType } from 'react';
import { provideShellServices, type CellComponentProps } from '../app/services';
import { BrowserCell } from './BrowserCell';
import { closeBrowserWebview } from './bridge';

provideShellServices({
  cells: { browser: BrowserCell as ComponentType<CellComponentProps> },
  closeBrowserWebview,
});
