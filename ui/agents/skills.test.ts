import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { SKILL_BODY_BY_ID } from './skills';

const dir = join(__dirname, '../../assets/skills');

it('holds every skill document exactly as its file', () => {
  const ids = readdirSync(dir).filter((f) => f.endsWith('.md')).map((f) => f.slice(0, -3)).sort();
  expect(ids).toHaveLength(15);
  expect(Object.keys(SKILL_BODY_BY_ID).sort()).toEqual(ids);
  for (const id of ids) expect(SKILL_BODY_BY_ID[id], id).toBe(readFileSync(join(dir, `${id}.md`), 'utf8'));
  expect(SKILL_BODY_BY_ID.kanban.startsWith('---\r\nname: kanban\r\n')).toBe(true);
});
