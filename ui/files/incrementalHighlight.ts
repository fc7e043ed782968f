// The editor's highlighter for large texts: the same tokens as `highlight`, kept between edits.
// The text is scanned lazily (only as far as asked for, the rest in slices), an edit re-scans
// from a little before the change until the scan meets the old tokens again, and HTML is made
// only for the lines asked for.
//
// Why a re-scan from a little before the edit gives the same tokens as a full scan: a rule whose
// pattern cannot match a line end except through \s ("near" rules) reads at most one line of text
// between white-space runs, so an attempt started K lines with text before the edit never reads
// it. Rules that can match across lines through other means ("far" rules: block comments,
// multi-line strings) may read arbitrarily far; for those, a match starting before the re-scan
// that now reaches into the edited region is looked for and moves the start back to it. After
// the edit, the scan is in step again once it makes a token that the old scan made at the same
// place: later attempts read only text after that token, which the edit did not change.
import { type Compiled, HIGHLIGHT_MAX_CHARS, compiledFor, escapeHtml, rulesFor, ruleOf, spanHtml } from './highlight';

/** How far a language's rules read across lines (see above). */
interface Reach {
  far: RegExp[];
  lines: number;
}

// A pattern is far when something other than \s can match a line end: [\s\S]-like classes, a
// negated class without \n, \W or \D, or a line end written out. Its \s count bounds how many
// lines it can cross otherwise.
export function patternReach(pattern: string): { far: boolean; spaces: number } {
  let far = false;
  let spaces = 0;
  for (let i = 0; i < pattern.length; i++) {
    const ch = pattern[i];
    if (ch === '\\') {
      const e = pattern[++i];
      if (e === 's') spaces++;
      else if (e === 'W' || e === 'D' || e === 'n') far = true;
      continue;
    }
    if (ch !== '[') continue;
    const negated = pattern[i + 1] === '^';
    let j = negated ? i + 2 : i + 1;
    const atoms: string[] = [];
    for (; j < pattern.length && pattern[j] !== ']'; j++) atoms.push(pattern[j] === '\\' ? pattern[j] + pattern[++j] : pattern[j]);
    i = j;
    const has = (atom: string) => atoms.includes(atom);
    if (negated ? !has('\\n') : has('\\n') || (has('\\s') && has('\\S')) || has('\\W') || has('\\D')) far = true;
    if (!negated && has('\\s')) spaces++;
  }
  return { far, spaces };
}

const reaches = new Map<string, Reach>();
function reachOf(lang: string): Reach {
  let r = reaches.get(lang);
  if (r) return r;
  const far: RegExp[] = [];
  let spaces = 0;
  for (const rule of rulesFor(lang)) {
    const p = patternReach(rule.pattern);
    if (p.far) far.push(new RegExp(rule.pattern, 'gm'));
    else spaces = Math.max(spaces, p.spaces);
  }
  r = { far, lines: spaces + 2 };
  reaches.set(lang, r);
  return r;
}

const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 13 || c === 11 || c === 12 || c === 0xa0 || c === 0xfeff || (c >= 0x2000 && (c <= 0x200a || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000)) || c === 0x1680;

/** Index of the last token whose start is below `pos` (-1 when none). */
function lastBelow(xs: number[], pos: number): number {
  let lo = 0;
  let hi = xs.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (xs[mid] < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

// An edit re-scans at most this much past its end looking for the old tokens; beyond it the old
// tokens are dropped and the rest is scanned again lazily.
const SYNC_WINDOW = 32_768;

export class IncrementalHighlight {
  text = '';
  /** Line starts of `text`. */
  lineStarts: number[] = [0];
  // Tokens, in order: [start, end) and the class's index into the rules.
  starts: number[] = [];
  ends: number[] = [];
  kinds: number[] = [];
  /** Where the scan goes on: every token starting below it is known. */
  scannedTo = 0;
  done = true;
  /** What the last edit scanned again, as [from, to) of the new text; for tests and figures. */
  lastRescan: [number, number] | null = null;
  private c: Compiled | null = null;

  constructor(
    readonly lang: string,
    text = '',
  ) {
    this.reset(text);
  }

  get lineCount(): number {
    return this.lineStarts.length;
  }

  /** A new text, scanned from its start when asked. */
  reset(text: string): void {
    this.text = text;
    this.lineStarts = lineStartsOf(text);
    this.c = text.length > HIGHLIGHT_MAX_CHARS ? null : compiledFor(this.lang);
    this.starts = [];
    this.ends = [];
    this.kinds = [];
    this.scannedTo = 0;
    this.done = this.c === null;
    this.lastRescan = null;
  }

  /** The text after an edit: only the changed region is scanned again. */
  update(text: string): void {
    const old = this.text;
    if (text === old) return;
    const c = text.length > HIGHLIGHT_MAX_CHARS ? null : compiledFor(this.lang);
    if (!c || !this.c) {
      this.reset(text);
      return;
    }
    let a = 0;
    const max = Math.min(old.length, text.length);
    while (a < max && old.charCodeAt(a) === text.charCodeAt(a)) a++;
    let sfx = 0;
    while (sfx < max - a && old.charCodeAt(old.length - 1 - sfx) === text.charCodeAt(text.length - 1 - sfx)) sfx++;
    const oldEnd = old.length - sfx;
    const newEnd = text.length - sfx;
    const delta = newEnd - oldEnd;
    this.text = text;
    this.lineStarts = lineStartsOf(text);

    // The line K lines with text before the last non-space before the edit.
    const { far, lines } = reachOf(this.lang);
    let w = a - 1;
    while (w >= 0 && isSpace(text.charCodeAt(w))) w--;
    let line = 0;
    for (let i = 0; w >= 0; i++) {
      const start = text.lastIndexOf('\n', w) + 1;
      if (i === lines) {
        line = start;
        break;
      }
      w = start - 1;
      while (w >= 0 && isSpace(text.charCodeAt(w))) w--;
    }
    const restartAt = (pos: number) => {
      const i = lastBelow(this.starts, pos);
      return i >= 0 && this.ends[i] > pos ? this.starts[i] : pos;
    };
    let from = Math.min(restartAt(line), this.scannedTo);
    // A far rule's match from before that point which now reaches the edited region.
    for (const re of far) {
      for (let q = 0; q < from; ) {
        re.lastIndex = q;
        const m = re.exec(text);
        if (!m || m.index >= from) break;
        if (m.index + m[0].length >= line) {
          from = restartAt(m.index);
          break;
        }
        q = m.index + 1;
      }
    }

    // Old tokens from `from` on wait to be met again; the scan starts at `from`.
    const keep = lastBelow(this.starts, from) + 1;
    const oldStarts = this.starts.splice(keep);
    const oldEnds = this.ends.splice(keep);
    const oldKinds = this.kinds.splice(keep);
    const oldScannedTo = this.scannedTo;
    const oldDone = this.done;
    this.c = c;
    const { re } = c;
    re.lastIndex = from;
    let j = 0;
    for (;;) {
      const m = re.exec(text);
      if (!m) {
        this.scannedTo = text.length;
        this.done = true;
        break;
      }
      if (m[0] === '') {
        re.lastIndex++;
        continue;
      }
      const s = m.index;
      const e = s + m[0].length;
      const k = ruleOf(m);
      if (s >= newEnd) {
        while (j < oldStarts.length && oldStarts[j] + delta < s) j++;
        if (j < oldStarts.length && oldStarts[j] + delta === s && oldEnds[j] + delta === e && oldKinds[j] === k && /\S/.test(m[0])) {
          for (; j < oldStarts.length; j++) {
            this.starts.push(oldStarts[j] + delta);
            this.ends.push(oldEnds[j] + delta);
            this.kinds.push(oldKinds[j]);
          }
          this.scannedTo = oldScannedTo + delta;
          this.done = oldDone;
          this.lastRescan = [from, e];
          return;
        }
      }
      this.starts.push(s);
      this.ends.push(e);
      this.kinds.push(k);
      if (j >= oldStarts.length || e > newEnd + SYNC_WINDOW) {
        this.scannedTo = e;
        this.done = false;
        break;
      }
    }
    this.lastRescan = [from, this.scannedTo];
  }

  /** Scans on until every token starting below `pos` is known, or for `budgetMs` at most. */
  scan(pos: number, budgetMs = Infinity): void {
    const c = this.c;
    if (!c || this.done || this.scannedTo >= pos) return;
    const { re } = c;
    const text = this.text;
    const t0 = budgetMs === Infinity ? 0 : performance.now();
    re.lastIndex = this.scannedTo;
    for (let n = 1; ; n++) {
      const m = re.exec(text);
      if (!m) {
        this.scannedTo = text.length;
        this.done = true;
        return;
      }
      if (m[0] === '') {
        re.lastIndex++;
        continue;
      }
      this.starts.push(m.index);
      this.ends.push(m.index + m[0].length);
      this.kinds.push(ruleOf(m));
      this.scannedTo = re.lastIndex;
      if (this.scannedTo >= pos || ((n & 63) === 0 && performance.now() - t0 > budgetMs)) return;
    }
  }

  /** HTML of the text in [from, to): escaped, each token (or its part in the range) in its span. */
  html(from: number, to: number): string {
    const text = this.text;
    if (!this.c) return escapeHtml(text.slice(from, to));
    this.scan(to);
    const classes = this.c.classes;
    let out = '';
    let pos = from;
    for (let i = lastBelow(this.ends, from + 1) + 1; i < this.starts.length && this.starts[i] < to; i++) {
      const s = Math.max(this.starts[i], from);
      const e = Math.min(this.ends[i], to);
      out += escapeHtml(text.slice(pos, s)) + spanHtml(classes[this.kinds[i]], text.slice(s, e));
      pos = e;
    }
    return out + escapeHtml(text.slice(pos, to));
  }

  /** The text's lines [first, last) as HTML, without the last line's end. */
  linesHtml(first: number, last: number): string {
    const from = this.lineStarts[first];
    const to = last < this.lineStarts.length ? this.lineStarts[last] - 1 : this.text.length;
    return this.html(from, to);
  }

  /** Every token of the text, scanning to its end: [start, end, class] each. */
  tokens(): [number, number, string][] {
    this.scan(Infinity);
    const classes = this.c?.classes ?? [];
    return this.starts.map((s, i) => [s, this.ends[i], classes[this.kinds[i]]]);
  }
}

export function lineStartsOf(text: string): number[] {
  const starts = [0];
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  return starts;
}
