// Imported first by the entry point: the UI library's scheduler looks for `setImmediate` when
// its module is evaluated.
import { provideSetImmediate } from './nextTask';

provideSetImmediate();
