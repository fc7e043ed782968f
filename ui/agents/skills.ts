// The built-in skill documents, byte for byte as in assets/skills (one file per skill id).
const files = import.meta.glob<string>('../../assets/skills/*.md', { query: '?raw', import: 'default', eager: true });

export const SKILL_BODY_BY_ID: Readonly<Record<string, string>> = Object.fromEntries(
  Object.entries(files).map(([path, body]) => [path.slice(path.lastIndexOf('/') + 1, -'.md'.length), body]),
);
