// A small regular-expression highlighter: each language is an ordered list of (class, pattern)
// rules joined into one expression, applied in one left-to-right scan. The output is HTML: the
// text escaped, each token in a span of class "syn-" + its class.

export const HIGHLIGHT_MAX_CHARS = 400_000;

export type Lang =
  | 'ts'
  | 'js'
  | 'json'
  | 'rust'
  | 'python'
  | 'css'
  | 'html'
  | 'markdown'
  | 'shell'
  | 'toml'
  | 'yaml'
  | 'sql'
  | 'go'
  | 'clike'
  | 'plain';

export type HighlightClass = 'comment' | 'keyword' | 'string' | 'number' | 'literal' | 'type' | 'func' | 'prop' | 'tag' | 'attr' | 'meta' | 'regex' | 'op' | 'punct';

export interface Rule {
  cls: HighlightClass;
  pattern: string;
}

const EXTENSIONS: Record<Exclude<Lang, 'plain'>, string> = {
  ts: 'ts tsx mts cts',
  js: 'js jsx mjs cjs',
  json: 'json jsonc',
  rust: 'rs',
  python: 'py pyw',
  css: 'css scss sass less',
  html: 'html htm xml svg vue',
  markdown: 'md markdown mdx',
  shell: 'sh bash zsh fish ps1 cmd bat',
  toml: 'toml ini cfg conf env',
  yaml: 'yaml yml',
  sql: 'sql',
  go: 'go',
  clike: 'c h cpp hpp cc java cs kt swift php rb',
};

export const BY_EXT: Readonly<Record<string, Lang>> = Object.fromEntries(
  Object.entries(EXTENSIONS).flatMap(([lang, exts]) => exts.split(' ').map((ext) => [ext, lang as Lang])),
);

export function langForPath(path: string): Lang {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  if (dot >= 0) {
    const lang = BY_EXT[name.slice(dot + 1).toLowerCase()];
    if (lang) return lang;
  }
  const lower = name.toLowerCase();
  if (lower.startsWith('dockerfile') || lower.startsWith('makefile')) return 'shell';
  if (/^\.(env|gitignore|npmrc|editorconfig)/.test(lower)) return 'toml';
  return 'plain';
}

const KW_JS =
  'as|async|await|break|case|catch|class|const|continue|debugger|default|delete|do|else|enum|export|extends|finally|for|from|function|get|if|implements|import|in|instanceof|interface|keyof|let|new|of|package|private|protected|public|readonly|return|satisfies|set|static|super|switch|this|throw|try|type|typeof|var|void|while|with|yield|declare|namespace|abstract|infer|asserts|override';
const LIT_JS = 'true|false|null|undefined|NaN|Infinity';
const TYPE_JS = 'string|number|boolean|any|unknown|never|object|symbol|bigint|void';
const KW_RUST =
  'as|async|await|break|const|continue|crate|dyn|else|enum|extern|fn|for|if|impl|in|let|loop|match|mod|move|mut|pub|ref|return|self|Self|static|struct|super|trait|type|unsafe|use|where|while|box|union';
const KW_PY =
  'and|as|assert|async|await|break|class|continue|def|del|elif|else|except|finally|for|from|global|if|import|in|is|lambda|nonlocal|not|or|pass|raise|return|try|while|with|yield|match|case';
const KW_GO = 'break|case|chan|const|continue|default|defer|else|fallthrough|for|func|go|goto|if|import|interface|map|package|range|return|select|struct|switch|type|var';
const KW_CLIKE =
  'auto|bool|break|case|catch|char|class|const|continue|default|delete|do|double|else|enum|explicit|extern|final|float|for|friend|goto|if|import|inline|int|long|namespace|new|operator|package|private|protected|public|register|return|short|signed|sizeof|static|struct|switch|template|this|throw|try|typedef|typename|union|unsigned|using|virtual|void|volatile|while';
const KW_SQL =
  'select|from|where|insert|into|values|update|set|delete|create|table|alter|drop|index|view|join|inner|left|right|outer|full|on|group|by|order|having|limit|offset|union|all|distinct|as|and|or|not|null|is|in|between|like|exists|case|when|then|else|end|primary|key|foreign|references|default|constraint|unique|returning|with';
const KW_SHELL = 'if|then|else|elif|fi|for|while|until|do|done|case|esac|function|in|return|exit|export|local|readonly|source|alias|unset|shift|trap|param|begin|process|end|foreach';

const NUMBER = String.raw`\b(?:0[xXbBoO][0-9a-fA-F_]+|\d[\d_]*(?:\.[\d_]+)?(?:[eE][+-]?\d+)?)\b`;
const words = (list: string) => String.raw`\b(?:${list})\b`;
const HASH_COMMENT = String.raw`#[^\n]*`;
const C_COMMENT = String.raw`/\*[\s\S]*?\*/|//[^\n]*`;

const r = (cls: HighlightClass, pattern: string): Rule => ({ cls, pattern });

const JS_RULES: Rule[] = [
  r('comment', C_COMMENT),
  r('string', String.raw`\`(?:\\[\s\S]|[^\\\`])*\`|"(?:\\[\s\S]|[^\\"\n])*"|'(?:\\[\s\S]|[^\\'\n])*'`),
  r('regex', String.raw`(?<=[=(,:[!&|?+\-*%~^{};]\s*)/(?![*/])(?:\\.|\[(?:\\.|[^\]\n])*\]|[^/\n\\])+/[gimsuyvd]*`),
  r('meta', String.raw`@[A-Za-z_$][\w$]*`),
  r('number', NUMBER),
  r('keyword', words(KW_JS)),
  r('literal', words(LIT_JS)),
  r('type', `${words(TYPE_JS)}|${String.raw`\b[A-Z][A-Za-z0-9_]*\b`}`),
  r('func', String.raw`\b[A-Za-z_$][\w$]*(?=\s*[(<])`),
  r('prop', String.raw`(?<=\.)[A-Za-z_$][\w$]*`),
  r('op', String.raw`=>|[+\-*/%=!<>&|^~?:]+`),
  r('punct', String.raw`[{}()[\];,.]`),
];

const RULES: Record<Exclude<Lang, 'plain'>, Rule[]> = {
  ts: JS_RULES,
  js: JS_RULES,
  json: [
    r('comment', C_COMMENT),
    r('prop', String.raw`"(?:\\.|[^\\"])*"(?=\s*:)`),
    r('string', String.raw`"(?:\\.|[^\\"])*"`),
    r('number', NUMBER),
    r('literal', String.raw`\b(?:true|false|null)\b`),
    r('punct', String.raw`[{}[\]:,]`),
  ],
  rust: [
    r('comment', C_COMMENT),
    r('string', String.raw`r#*"[\s\S]*?"#*|b?"(?:\\[\s\S]|[^\\"])*"|b?'(?:\\[\s\S]|[^\\'])'`),
    r('meta', String.raw`#!?\[[^\]]*\]|\b[a-z_][\w]*!`),
    r('type', String.raw`'[a-z_][\w]*\b|\b(?:[iu](?:8|16|32|64|128|size)|f32|f64|bool|char|str|String|Vec|Option|Result|Box|Arc|Rc|HashMap|Self)\b|\b[A-Z][A-Za-z0-9_]*\b`),
    r('number', NUMBER),
    r('keyword', words(KW_RUST)),
    r('literal', String.raw`\b(?:true|false|None|Some|Ok|Err)\b`),
    r('func', String.raw`\b[a-z_][\w]*(?=\s*\()`),
    r('op', String.raw`->|=>|::|[+\-*/%=!<>&|^~?:]+`),
    r('punct', String.raw`[{}()[\];,.]`),
  ],
  python: [
    r('comment', HASH_COMMENT),
    r('string', String.raw`[rbfu]{0,2}(?:"""[\s\S]*?"""|'''[\s\S]*?'''|"(?:\\[\s\S]|[^\\"\n])*"|'(?:\\[\s\S]|[^\\'\n])*')`),
    r('meta', String.raw`@[A-Za-z_][\w.]*`),
    r('number', NUMBER),
    r('keyword', words(KW_PY)),
    r('literal', String.raw`\b(?:True|False|None|self|cls)\b`),
    r('type', String.raw`\b[A-Z][A-Za-z0-9_]*\b`),
    r('func', String.raw`\b[A-Za-z_][\w]*(?=\s*\()`),
    r('op', String.raw`[+\-*/%=!<>&|^~:]+`),
    r('punct', String.raw`[{}()[\];,.]`),
  ],
  css: [
    r('comment', C_COMMENT),
    r('string', String.raw`"(?:\\.|[^\\"\n])*"|'(?:\\.|[^\\'\n])*'`),
    r('meta', String.raw`@[\w-]+|\$[\w-]+|--[\w-]+`),
    r('number', String.raw`(?:#[0-9a-fA-F]{3,8}\b)|` + `${NUMBER}(?:px|rem|em|%|vh|vw|s|ms|deg|fr|ch)?`),
    r('prop', String.raw`[-a-zA-Z]+(?=\s*:)`),
    r('func', String.raw`\b[a-zA-Z-]+(?=\()`),
    r('tag', String.raw`(?<=^|[\s,>+~])(?:[.#][\w-]+|\*|::?[\w-]+(?:\([^)]*\))?)`),
    r('punct', String.raw`[{}();,]`),
  ],
  html: [
    r('comment', String.raw`<!--[\s\S]*?-->`),
    r('meta', String.raw`<![^>]*>|<\?[\s\S]*?\?>`),
    r('string', String.raw`"(?:[^"]*)"|'(?:[^']*)'`),
    r('tag', String.raw`<\/?[A-Za-z][\w:-]*|\/?>`),
    r('attr', String.raw`\b[A-Za-z_:@#$][\w:.-]*(?==)`),
    r('punct', String.raw`[=]`),
  ],
  markdown: [
    r('comment', String.raw`^>[^\n]*`),
    r('keyword', String.raw`^#{1,6}[^\n]*`),
    r('string', String.raw`\`\`\`[\s\S]*?\`\`\`|\`[^\`\n]+\``),
    r('type', String.raw`\*\*[^*\n]+\*\*|__[^_\n]+__`),
    r('meta', String.raw`\*[^*\n]+\*|_[^_\n]+_`),
    r('func', String.raw`!?\[[^\]\n]*\]\([^)\n]*\)`),
    r('punct', String.raw`^\s*(?:[-*+]|\d+\.)\s|^\s*(?:---+|===+)\s*$`),
  ],
  shell: [
    r('comment', HASH_COMMENT),
    r('string', String.raw`"(?:\\[\s\S]|[^\\"])*"|'[^']*'`),
    r('meta', String.raw`\$\{[^}]*\}|\$[\w@*#?!$-]+|%\w+%`),
    r('op', String.raw`(?<=^|\s)-{1,2}[\w-]+`),
    r('number', NUMBER),
    r('keyword', words(KW_SHELL)),
    r('func', String.raw`(?<=^|[|&;]\s*)\s*[\w.\/-]+`),
    r('punct', String.raw`[|&;<>()]`),
  ],
  toml: [
    r('comment', String.raw`[#;][^\n]*`),
    r('type', String.raw`^\s*\[[^\]\n]*\]`),
    r('prop', String.raw`^\s*[\w.$"-]+(?=\s*=)`),
    r('string', String.raw`"""[\s\S]*?"""|"(?:\\.|[^\\"\n])*"|'[^'\n]*'`),
    r('number', NUMBER),
    r('literal', String.raw`\b(?:true|false)\b`),
    r('punct', String.raw`[=,[\]{}]`),
  ],
  yaml: [
    r('comment', HASH_COMMENT),
    r('meta', String.raw`^---$|^\.\.\.$|&[\w-]+|\*[\w-]+`),
    r('prop', String.raw`^\s*-?\s*[\w.$/-]+(?=\s*:)`),
    r('string', String.raw`"(?:\\.|[^\\"\n])*"|'[^'\n]*'`),
    r('number', NUMBER),
    r('literal', String.raw`\b(?:true|false|null|yes|no|on|off)\b`),
    r('punct', String.raw`^\s*-\s|[:,[\]{}]`),
  ],
  sql: [
    r('comment', String.raw`--[^\n]*|/\*[\s\S]*?\*/`),
    r('string', String.raw`'(?:''|[^'])*'|"(?:[^"])*"`),
    r('number', NUMBER),
    r('keyword', words(KW_SQL)),
    r('func', String.raw`\b[A-Za-z_][\w]*(?=\s*\()`),
    r('op', String.raw`[+\-*/%=!<>|]+`),
    r('punct', String.raw`[();,.]`),
  ],
  go: [
    r('comment', C_COMMENT),
    r('string', String.raw`\`[^\`]*\`|"(?:\\[\s\S]|[^\\"\n])*"|'(?:\\[\s\S]|[^\\'])'`),
    r('number', NUMBER),
    r('keyword', words(KW_GO)),
    r('literal', String.raw`\b(?:true|false|nil|iota)\b`),
    r('type', String.raw`\b(?:string|bool|byte|rune|error|int|int8|int16|int32|int64|uint|uint8|uint16|uint32|uint64|float32|float64|complex64|complex128|any)\b|\b[A-Z][A-Za-z0-9_]*\b`),
    r('func', String.raw`\b[A-Za-z_][\w]*(?=\s*\()`),
    r('op', String.raw`:=|<-|[+\-*/%=!<>&|^~?:]+`),
    r('punct', String.raw`[{}()[\];,.]`),
  ],
  clike: [
    r('comment', String.raw`/\*[\s\S]*?\*/|//[^\n]*|#[^\n]*`),
    r('string', String.raw`"(?:\\[\s\S]|[^\\"\n])*"|'(?:\\[\s\S]|[^\\'\n])*'`),
    r('number', NUMBER),
    r('keyword', words(KW_CLIKE)),
    r('literal', String.raw`\b(?:true|false|null|nullptr|NULL)\b`),
    r('type', String.raw`\b[A-Z][A-Za-z0-9_]*\b`),
    r('func', String.raw`\b[A-Za-z_][\w]*(?=\s*\()`),
    r('op', String.raw`->|::|[+\-*/%=!<>&|^~?:]+`),
    r('punct', String.raw`[{}()[\];,.]`),
  ],
};

export function rulesFor(lang: string): Rule[] {
  return Object.prototype.hasOwnProperty.call(RULES, lang) ? RULES[lang as Exclude<Lang, 'plain'>] : [];
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;'));
}

export interface Compiled {
  re: RegExp;
  classes: HighlightClass[];
}

// One expression per language, made on first use; null for a language without rules.
const compiled = new Map<string, Compiled | null>();

export function compiledFor(lang: string): Compiled | null {
  let c = compiled.get(lang);
  if (c !== undefined) return c;
  const rules = rulesFor(lang);
  c = rules.length ? { re: new RegExp(rules.map((x) => `(${x.pattern})`).join('|'), 'gm'), classes: rules.map((x) => x.cls) } : null;
  compiled.set(lang, c);
  return c;
}

/** The rule (its index) whose group took part in a match of a compiled expression. */
export function ruleOf(m: RegExpExecArray): number {
  let k = 1;
  while (m[k] === undefined) k++;
  return k - 1;
}

export const spanHtml = (cls: HighlightClass, text: string) => `<span class="syn-${cls}">${escapeHtml(text)}</span>`;

export function highlight(code: string, lang: string): string {
  const c = code.length > HIGHLIGHT_MAX_CHARS ? null : compiledFor(lang);
  if (!c) return escapeHtml(code);
  const { re, classes } = c;
  re.lastIndex = 0;
  let out = '';
  let pos = 0;
  for (let m = re.exec(code); m !== null; m = re.exec(code)) {
    if (m[0] === '') {
      re.lastIndex++;
      continue;
    }
    out += escapeHtml(code.slice(pos, m.index));
    out += spanHtml(classes[ruleOf(m)], m[0]);
    pos = m.index + m[0].length;
  }
  return out + escapeHtml(code.slice(pos));
}
