import { describe, expect, it } from 'vitest';
import { HIGHLIGHT_MAX_CHARS, highlight, langForPath, rulesFor } from './highlight';

describe('language of a path', () => {
  it.each([
    ['Dockerfile.dev', 'shell'],
    ['src/.gitignore', 'toml'],
    ['Makefile', 'shell'],
    ['README', 'plain'],
    ['main.RS', 'rust'],
    ['ui/App.tsx', 'ts'],
    ['notes.txt', 'plain'],
  ])('%s is %s', (path, lang) => expect(langForPath(path)).toBe(lang));
});

describe('highlighting', () => {
  it.each([
    ['ts', 'x = /ab+c/g', 'x <span class="syn-op">=</span> <span class="syn-regex">/ab+c/g</span>'],
    ['ts', 'x = a / b / c', 'x <span class="syn-op">=</span> a <span class="syn-op">/</span> b <span class="syn-op">/</span> c'],
    ['json', '{"a": "b"}', '<span class="syn-punct">{</span><span class="syn-prop">"a"</span><span class="syn-punct">:</span> <span class="syn-string">"b"</span><span class="syn-punct">}</span>'],
    ['sql', 'SELECT x from t', 'SELECT x <span class="syn-keyword">from</span> t'],
    ['plain', 'a < b && "c" > \'d\'', 'a &lt; b &amp;&amp; "c" &gt; \'d\''],
    ['html', '<a href="x">', '<span class="syn-tag">&lt;a</span> <span class="syn-attr">href</span><span class="syn-punct">=</span><span class="syn-string">"x"</span><span class="syn-tag">&gt;</span>'],
  ])('%s: %j', (lang, code, html) => expect(highlight(code, lang)).toBe(html));

  it('every language compiles, and texts beyond the limit are only escaped', () => {
    for (const lang of ['ts', 'js', 'json', 'rust', 'python', 'css', 'html', 'markdown', 'shell', 'toml', 'yaml', 'sql', 'go', 'clike']) {
      expect(rulesFor(lang).length).toBeGreaterThan(0);
      expect(() => highlight('a = 1 // x\n"s" <b>', lang)).not.toThrow();
    }
    const at = 'a'.repeat(HIGHLIGHT_MAX_CHARS - 5) + ' 1 <>';
    expect(highlight(at, 'ts')).toContain('<span class="syn-number">1</span>');
    expect(highlight(at + 'x', 'ts')).toBe('a'.repeat(HIGHLIGHT_MAX_CHARS - 5) + ' 1 &lt;&gt;x');
  });
});
