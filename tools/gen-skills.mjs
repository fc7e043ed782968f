// Generates the back end's skill catalogue from assets/skills/<id>.md: each document whole
// (the form installed for Claude Code) and without its front matter (the form installed for
// Codex). Fails when a document is missing, extra, or out of shape.
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';

export const SKILL_ORDER = [
  'quorvale-forge', 'kanban', 'code-review', 'test-driven', 'refactor-safely', 'component-audit', 'brand-voice',
  'landing-page', 'seo-audit', 'launch-checklist', 'spec-writer', 'api-docs', 'changelog', 'scout', 'sentinel',
];

/** The shape every document keeps; answers an error text or null. */
export function checkSkill(id, bytes) {
  const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  if (!text.endsWith('\r\n')) return `${id}: the last line must end with CR LF`;
  const lines = text.slice(0, -2).split('\r\n');
  if (lines.some((l) => l.includes('\n') || l.includes('\r'))) return `${id}: every line must end with CR LF`;
  if (lines[0] !== '---' || lines[1] !== `name: ${id}` || !/^description: \S/.test(lines[2] ?? '') || lines[3] !== '---' || lines[4] !== '' || !/^# \S/.test(lines[5] ?? '')) {
    return `${id}: the first six lines must be ---, name, description, ---, an empty line and the title`;
  }
  return null;
}

/** Everything after the CR LF that ends line 4. */
export function promptPart(bytes) {
  let seen = 0;
  for (let i = 0; i < bytes.length - 1; i++) {
    if (bytes[i] === 0x0d && bytes[i + 1] === 0x0a && ++seen === 4) return bytes.subarray(i + 2);
  }
  throw new Error('no front matter');
}

function cArray(name, bytes) {
  const rows = [];
  for (let i = 0; i < bytes.length; i += 24) rows.push(Array.from(bytes.subarray(i, i + 24)).join(','));
  return `const unsigned char ${name}[] = {\n${rows.join(',\n')}\n};`;
}

if (process.argv[1] && import.meta.url.endsWith(process.argv[1].split('/').pop())) {
  const [, , dir, output] = process.argv;
  const files = readdirSync(dir).filter((f) => f.endsWith('.md')).map((f) => f.slice(0, -3)).sort();
  const expected = [...SKILL_ORDER].sort();
  if (JSON.stringify(files) !== JSON.stringify(expected)) throw new Error(`skill documents differ from the catalogue: ${files.join(', ')}`);
  const out = ['// Generated from assets/skills by tools/gen-skills.mjs. Do not edit.', '#include "agents/skills.hpp"', 'namespace qv {', 'namespace {'];
  const entries = [];
  SKILL_ORDER.forEach((id, i) => {
    const bytes = readFileSync(join(dir, `${id}.md`));
    const problem = checkSkill(id, bytes);
    if (problem) throw new Error(problem);
    const prompt = promptPart(bytes);
    out.push(cArray(`kSkill${i}`, bytes), cArray(`kPrompt${i}`, prompt));
    entries.push(`  {"${id}", {reinterpret_cast<const char*>(kSkill${i}), ${bytes.length}}, {reinterpret_cast<const char*>(kPrompt${i}), ${prompt.length}}},`);
  });
  out.push('}  // namespace', 'const BuiltinSkill kBuiltinSkills[] = {', ...entries, '};', `const std::size_t kBuiltinSkillCount = ${SKILL_ORDER.length};`, '}  // namespace qv', '');
  mkdirSync(dirname(output), { recursive: true });
  writeFileSync(output, out.join('\n'));
}
