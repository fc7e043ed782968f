// Plain text of terminal output, for pattern matching.

const ANSI_RE = /\x1b\[[0-9;?]*[a-zA-Z~@]|\x1b\].*?(?:\x07|\x1b\\)|\x1b[()#][0-9A-B]|\x1b[A-Za-z>=<]/g;

/** Terminal output without its escape sequences; a lone ESC left over is dropped too. */
export function stripAnsi(text: string): string {
  return text.replace(ANSI_RE, '').replace(/\x1b/g, '');
}
