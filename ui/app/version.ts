// The application's version, the same literal the back end reports.
export const APP_VERSION = '2.7.0';

/** Answers the version at once, without asking the back end. */
export function getAppVersion(): Promise<string> {
  return Promise.resolve(APP_VERSION);
}
