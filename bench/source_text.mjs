// The source file the editor benchmarks open: a TypeScript-like text of 10,000 lines.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const LINES = 10_000;
export const BYTES = 302_000;

// A TypeScript-like file of exactly LINES lines and BYTES bytes (ASCII): functions, comments,
// strings, template literals, regular expressions and numbers, the same every run.
export function sourceText() {
  let seed = 7;
  const rnd = (n) => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8) % n;
  const names = ['value', 'count', 'item', 'result', 'offset', 'entry', 'state', 'index', 'node', 'label'];
  const name = () => names[rnd(names.length)] + (rnd(3) ? '' : rnd(90));
  const shapes = [
    () => `// ${name()} keeps the ${name()} of the ${name()}`,
    () => `const ${name()} = ${rnd(100000)};`,
    () => `let ${name()}: string = "${name()}-${rnd(999)}";`,
    () => `export function ${name()}(${name()}: number) {`,
    () => `  return ${name()}.${name()}(${rnd(64)}, '${name()}');`,
    () => `  if (${name()} > ${rnd(512)}) ${name()} += ${rnd(9)};`,
    () => `}`,
    () => `const re = /^[a-z]+\\d{${rnd(9) + 1}}$/g;`,
    () => `/* ${name()} ${name()} */`,
    () => `  const msg = \`${name()} \${${name()}} of ${rnd(1000)}\`;`,
    () => `interface ${name().replace(/^./, (c) => c.toUpperCase())} { ${name()}: boolean }`,
    () => ``,
  ];
  const lines = [];
  for (let i = 0; i < LINES; i++) lines.push(shapes[rnd(shapes.length)]());
  // Pad or cut comment lines' tails so the whole is BYTES long with LINES lines.
  let length = lines.reduce((n, l) => n + l.length, LINES - 1);
  while (length !== BYTES) {
    const k = rnd(LINES);
    if (!lines[k].startsWith('//')) continue;
    if (length < BYTES) {
      const more = ' and more'.slice(0, BYTES - length);
      lines[k] += more;
      length += more.length;
    } else if (lines[k].length > 12) {
      lines[k] = lines[k].slice(0, -1);
      length--;
    }
  }
  const text = lines.join('\n');
  return text;
}

export const PASTE_LINES = 50_000;
export const PASTE_BYTES = 3_700_000;

/** The large paste: the source text's lines over and over, each padded or cut to 73 characters. */
export function pasteText() {
  const lines = sourceText().split('\n');
  const out = [];
  for (let i = 0; i < PASTE_LINES; i++) out.push(`${lines[i % LINES]} // ${'pasted '.repeat(12)}`.slice(0, PASTE_BYTES / PASTE_LINES - 1));
  return out.join('\n') + '\n';
}

/** Writes the source file as `big.ts` into `folder` (made if missing); answers its text and first line. */
export function writeSourceFile(folder) {
  mkdirSync(folder, { recursive: true });
  const text = sourceText();
  writeFileSync(join(folder, 'big.ts'), text);
  if (text.split('\n').length !== LINES || Buffer.byteLength(readFileSync(join(folder, 'big.ts'))) !== BYTES) throw new Error('fixture size');
  return { text, first: text.slice(0, text.indexOf('\n')) };
}
