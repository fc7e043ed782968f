// What an address field entry means, local files as addresses the views can load, and the
// title and icon of a tab.
import { DEFAULT_BROWSER_URL } from '../agents/presets';

/** The built-in home page (a search engine's), the search service and the favicon service. */
export const BROWSER_HOME_URL = DEFAULT_BROWSER_URL;
const SEARCH_BASE = 'https://www.google.com';
const FAVICON_BASE = 'https://www.google.com';

const WIN_DRIVE = /^[a-z]:[\\/]/i;
const LOOKS_LIKE_LOCALHOST = /^(localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\])(:\d+)?(\/.*)?$/i;
const LABEL = '[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?';
const LOOKS_LIKE_DOMAIN = new RegExp(`^${LABEL}(?:\\.${LABEL})+(:\\d+)?(\\/.*)?$`, 'i');
const OTHER_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/** The address to load for what the user typed. */
export function resolveBrowserUrl(raw: string): string {
  const input = raw.trim();
  if (!input) return 'about:blank';
  if (/^https?:\/\//i.test(input)) return input;
  if (/^file:\/\//i.test(input) || WIN_DRIVE.test(input) || (input.startsWith('/') && !input.startsWith('//')))
    return fileToAssetUrl(input);
  if (LOOKS_LIKE_LOCALHOST.test(input)) return `http://${input}`;
  if (LOOKS_LIKE_DOMAIN.test(input)) return `https://${input}`;
  if (OTHER_SCHEME.test(input)) return input;
  return `${SEARCH_BASE}/search?q=${encodeURIComponent(input)}`;
}

/**
 * A local path (or file:// address) as the file address a browser view opens it by, each path
 * segment encoded on its own so that the separators stay plain "/". The back end serves the page
 * to its view alone, under an origin of its folder's own. Not the app pages' own file address,
 * whose secret must never reach a web page.
 */
export function fileToAssetUrl(path: string): string {
  const plain = path.replace(/^file:\/\//i, '').replace(/\\/g, '/').replace(/^\/+/, '');
  return 'file:///' + plain.split('/').map(encodeURIComponent).join('/');
}

/** A tab's title: the host without "www.", else the address's first 20 characters. */
export function getTabTitle(url: string, newTabLabel: string): string {
  if (!url || url === 'about:blank') return newTabLabel;
  try {
    const host = new URL(url).hostname.replace(/^www\./i, '');
    return host || url.slice(0, 20);
  } catch {
    return url.slice(0, 20);
  }
}

// Hosts the favicon service must never learn of: loopback, private networks and local names.
function isPrivateHost(host: string): boolean {
  const h = host.toLowerCase().replace(/^\[|\]$/g, '');
  if (h === 'localhost' || h.endsWith('.localhost') || h.endsWith('.local') || !h.includes('.') && !h.includes(':'))
    return true;
  const v4 = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(h);
  if (v4) {
    const [a, b] = [Number(v4[1]), Number(v4[2])];
    return a === 127 || a === 10 || a === 0 || (a === 192 && b === 168) || (a === 172 && b >= 16 && b <= 31) || (a === 169 && b === 254) || (a === 100 && b >= 64 && b <= 127);
  }
  if (h.includes(':')) return h === '::1' || h === '::' || /^f[cd]/.test(h) || /^fe[89ab]/.test(h);
  return false;
}

/** The favicon service's icon for the address's host, or null. */
export function getFaviconUrl(url: string): string | null {
  if (!url || url === 'about:blank') return null;
  let host: string;
  try {
    host = new URL(url).hostname;
  } catch {
    return null;
  }
  if (!host || isPrivateHost(host)) return null;
  return `${FAVICON_BASE}/s2/favicons?domain=${host}&sz=32`;
}
