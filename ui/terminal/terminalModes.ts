// The private modes a session's program sets once and relies on from then on (bracketed paste,
// mouse reporting, application cursor keys, the alternate screen), read from its output as it
// passes. The terminal widget knows them too, but only for what it was written: a terminal made
// anew replays the session's retained output, whose head may have been cut off with the
// sequences that set them.

/** The modes kept: cursor keys, mouse reporting and its encodings, the alternate screen, bracketed paste. */
export const TRACKED_MODES: readonly number[] = [1, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1015, 47, 1047, 1049, 2004];
const TRACKED = new Set(TRACKED_MODES);

export const BRACKETED_PASTE = 2004;

// A private mode sequence: CSI ? Pm h (set) or l (reset), CSI as ESC [ or the 8-bit C1 form.
const SEQUENCE = /(?:\x1b\[|\x9b)\?([0-9;]*)([hl])|\x1bc/g;
// The longest unfinished tail kept for the next piece; a longer run of digits is no mode.
const CARRY_MAX = 32;
const UNFINISHED = /(?:\x1b(?:\[\??[0-9;]*)?|\x9b\??[0-9;]*)$/;

export class ModeTracker {
  private readonly on = new Set<number>();
  private carry = '';

  /** Takes the next piece of output; a sequence split between pieces counts once it is whole. */
  feed(text: string): void {
    if (!text) return;
    let s = text;
    if (this.carry) {
      s = this.carry + text;
      this.carry = '';
    } else if (!text.includes('\x1b') && !text.includes('\x9b')) {
      return;
    }
    SEQUENCE.lastIndex = 0;
    for (let m = SEQUENCE.exec(s); m; m = SEQUENCE.exec(s)) {
      if (m[0] === '\x1bc') {
        // A full reset puts every mode back to its default.
        this.on.clear();
        continue;
      }
      const set = m[2] === 'h';
      for (const p of m[1].split(';')) {
        const mode = Number(p);
        if (!TRACKED.has(mode)) continue;
        if (set) this.on.add(mode);
        else this.on.delete(mode);
      }
    }
    const tail = UNFINISHED.exec(s.length > CARRY_MAX ? s.slice(-CARRY_MAX) : s);
    if (tail && tail[0].length < CARRY_MAX) this.carry = tail[0];
  }

  isSet(mode: number): boolean {
    return this.on.has(mode);
  }

  /** The sequences that bring a terminal in its default state to these modes; "" when all are off. */
  prefix(): string {
    const modes = TRACKED_MODES.filter((m) => this.on.has(m));
    return modes.map((m) => `\x1b[?${m}h`).join('');
  }
}
