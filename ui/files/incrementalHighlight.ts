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
import { type Compiled, type HighlightClass, HIGHLIGHT_MAX_CHARS, compiledFor, escapeHtml, rulesFor, ruleOf, spanHtml } from './highlight';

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
  // The earliest line start of edits whose far check is deferred.
  private farFrom: number | null = null;
  // A far check under way in slices: the far rule and the place its look has reached.
  private far: { line: number; bound: number; from: number; rule: number; q: number } | null = null;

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
    this.farFrom = null;
    this.far = null;
  }

  /**
   * The text after an edit: only the changed region is scanned again. With `deferFar`, the look
   * for far rules' matches from before the change (the one part that reads the text from its
   * start) waits for `checkFar`, which a caller runs when typing pauses.
   */
  update(text: string, deferFar = false): void {
    const old = this.text;
    if (text === old) return;
    const c = text.length > HIGHLIGHT_MAX_CHARS ? null : compiledFor(this.lang);
    if (!c || !this.c) {
      this.reset(text);
      return;
    }
    const [a, sfx] = commonEnds(old, text);
    const oldEnd = old.length - sfx;
    const newEnd = text.length - sfx;
    const delta = newEnd - oldEnd;
    this.text = text;
    this.lineStarts = editLineStarts(this.lineStarts, text, a, oldEnd, newEnd);
    this.c = c;

    // The line K lines with text before the last non-space before the edit.
    const { lines } = reachOf(this.lang);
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
    let from = Math.min(this.restartAt(line), this.scannedTo);
    // A far check under way looked at the text before this edit: it starts again.
    if (this.far) this.farFrom = Math.min(this.farFrom ?? Infinity, this.far.line);
    this.far = null;
    if (deferFar) this.farFrom = Math.min(this.farFrom ?? Infinity, line);
    else from = this.farStart(from, line);
    this.rescan(from, newEnd, delta);
  }

  // Where a far rule's match that starts before `from` reaches `line` or beyond: the start of the
  // scan that takes it in (or `from` when there is none).
  private farStart(from: number, line: number): number {
    for (const re of reachOf(this.lang).far) {
      for (let q = 0; q < from; ) {
        re.lastIndex = q;
        const m = re.exec(this.text);
        if (!m || m.index >= from) break;
        if (m.index + m[0].length >= line) {
          from = this.restartAt(m.index);
          break;
        }
        q = m.index + 1;
      }
    }
    return from;
  }

  /**
   * Runs the look deferred by `update`; true when it changed the tokens. With a budget it stops
   * once that many milliseconds have gone and answers null: a later call goes on from there (the
   * look reads every far match before the edit, too long for one task in a large text).
   */
  checkFar(budgetMs = Infinity): boolean | null {
    if (!this.far) {
      const line = this.farFrom;
      this.farFrom = null;
      if (line === null || !this.c) return false;
      const bound = Math.min(this.restartAt(line), this.scannedTo);
      this.far = { line, bound, from: bound, rule: 0, q: 0 };
    }
    const f = this.far;
    const rules = reachOf(this.lang).far;
    const t0 = budgetMs === Infinity ? 0 : performance.now();
    // The same look as `farStart`, one match a step.
    for (let n = 1; f.rule < rules.length; n++) {
      const re = rules[f.rule];
      re.lastIndex = f.q;
      const m = f.q < f.from ? re.exec(this.text) : null;
      if (!m || m.index >= f.from) {
        f.rule++;
        f.q = 0;
      } else if (m.index + m[0].length >= f.line) {
        f.from = this.restartAt(m.index);
        f.rule++;
        f.q = 0;
      } else f.q = m.index + 1;
      if ((n & 7) === 0 && f.rule < rules.length && performance.now() - t0 > budgetMs) return null;
    }
    this.far = null;
    if (f.from >= f.bound) return false;
    const before = this.starts.length;
    this.rescan(f.from, f.from + 1, 0);
    return before !== this.starts.length || this.lastRescan![1] > f.from;
  }

  // The scan start that takes in `pos`: the start of the token around it, else `pos`.
  private restartAt(pos: number): number {
    const i = lastBelow(this.starts, pos);
    return i >= 0 && this.ends[i] > pos ? this.starts[i] : pos;
  }

  // Scans `text` again from `from`, until a token starting at or after `newEnd` is one the old
  // scan made at its place before the edit (which moved what follows by `delta`).
  private rescan(from: number, newEnd: number, delta: number): void {
    const text = this.text;
    const keep = lastBelow(this.starts, from) + 1;
    const { starts, ends, kinds } = this;
    const ns: number[] = [];
    const ne: number[] = [];
    const nk: number[] = [];
    const re = this.c!.re;
    re.lastIndex = from;
    let j = keep;
    let synced = -1;
    let to = text.length;
    let done = true;
    for (;;) {
      const m = re.exec(text);
      if (!m) break;
      if (m[0] === '') {
        re.lastIndex++;
        continue;
      }
      const s = m.index;
      const e = s + m[0].length;
      const k = ruleOf(m);
      if (s >= newEnd) {
        while (j < starts.length && starts[j] + delta < s) j++;
        if (j < starts.length && starts[j] + delta === s && ends[j] + delta === e && kinds[j] === k && /\S/.test(m[0])) {
          synced = j;
          to = e;
          break;
        }
      }
      ns.push(s);
      ne.push(e);
      nk.push(k);
      if (j >= starts.length || e > newEnd + SYNC_WINDOW) {
        to = e;
        done = false;
        break;
      }
    }
    if (synced >= 0) {
      // The old tokens from the one met on stay, moved by the edit.
      starts.splice(keep, synced - keep, ...ns);
      ends.splice(keep, synced - keep, ...ne);
      kinds.splice(keep, synced - keep, ...nk);
      if (delta !== 0) {
        for (let i = keep + ns.length; i < starts.length; i++) {
          starts[i] += delta;
          ends[i] += delta;
        }
        this.scannedTo += delta;
      }
    } else {
      starts.length = keep;
      ends.length = keep;
      kinds.length = keep;
      for (let i = 0; i < ns.length; i++) {
        starts.push(ns[i]);
        ends.push(ne[i]);
        kinds.push(nk[i]);
      }
      this.scannedTo = to;
      this.done = done;
    }
    this.lastRescan = [from, to];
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
      if (this.scannedTo >= pos || ((n & 7) === 0 && performance.now() - t0 > budgetMs)) return;
    }
  }

  /** Each token in [from, to), cut to it, with its class; scans as far as `to`. */
  forEachToken(from: number, to: number, fn: (start: number, end: number, cls: HighlightClass) => void): void {
    if (!this.c) return;
    this.scan(to);
    const classes = this.c.classes;
    for (let i = lastBelow(this.ends, from + 1) + 1; i < this.starts.length && this.starts[i] < to; i++) {
      fn(Math.max(this.starts[i], from), Math.min(this.ends[i], to), classes[this.kinds[i]]);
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

const CHUNK = 4096;

/** The lengths of the common start and the common end (not overlapping it) of two texts. */
export function commonEnds(a: string, b: string): [number, number] {
  const max = Math.min(a.length, b.length);
  // Whole chunks compare natively; the last one character by character.
  let p = 0;
  while (p + CHUNK <= max && a.slice(p, p + CHUNK) === b.slice(p, p + CHUNK)) p += CHUNK;
  while (p < max && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  let q = 0;
  const room = max - p;
  while (q + CHUNK <= room && a.slice(a.length - q - CHUNK, a.length - q) === b.slice(b.length - q - CHUNK, b.length - q)) q += CHUNK;
  while (q < room && a.charCodeAt(a.length - 1 - q) === b.charCodeAt(b.length - 1 - q)) q++;
  return [p, q];
}

// Line starts after old[a, oldEnd) became text[a, newEnd): those up to `a` stay, those in the
// new part are found, those after it move.
function editLineStarts(old: number[], text: string, a: number, oldEnd: number, newEnd: number): number[] {
  const delta = newEnd - oldEnd;
  const head = lastBelow(old, a + 1) + 1;
  let tail = lastBelow(old, oldEnd + 1) + 1;
  const out = old.slice(0, head);
  for (let i = text.indexOf('\n', a); i >= 0 && i < newEnd; i = text.indexOf('\n', i + 1)) out.push(i + 1);
  for (; tail < old.length; tail++) out.push(old[tail] + delta);
  return out;
}

export function lineStartsOf(text: string): number[] {
  const starts = [0];
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  return starts;
}
