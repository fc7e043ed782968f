// Generates ui/bridge/commands.gen.ts from config/commands.json, the one source of the
// command names and their argument kinds: the page module's `invoke` accepts exactly these
// names, each with its own argument object. A front-end test keeps the file current.
//   node tools/gen-command-types.mjs [commands.json] [output.ts]
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const TS = {
  text: 'string', opt_text: 'string | null',
  u16: 'number', u32: 'number', u64: 'number', i32: 'number', number: 'number',
  opt_number: 'number | null', opt_u32: 'number | null', opt_u64: 'number | null', opt_i64: 'number | null',
  bool: 'boolean', opt_bool: 'boolean | null',
  text_list: 'string[]', u64_list: 'number[]', bytes: 'number[]',
  path: 'string', opt_path: 'string | null', path_list: 'string[]',
};

export function generateCommandTypes(table) {
  const out = [];
  out.push('// Generated from config/commands.json by tools/gen-command-types.mjs. Do not edit.');
  out.push('');
  out.push('/** The argument object of every application command, keyed by command name. */');
  out.push('export interface CommandArgs {');
  for (const c of table.commands) {
    const fields = c.args.map(([key, kind]) => {
      if (!TS[kind]) throw new Error(`unknown kind ${kind} in ${c.name}`);
      return `${key}${kind.startsWith('opt_') ? '?' : ''}: ${TS[kind]}`;
    });
    out.push(`  ${c.name}: ${fields.length ? `{ ${fields.join('; ')} }` : 'Record<string, never>'};`);
  }
  out.push('}');
  out.push('');
  out.push('export type CommandName = keyof CommandArgs;');
  out.push('');
  out.push('/** Every command name, in table order. */');
  out.push('export const COMMAND_NAMES: readonly CommandName[] = [');
  for (const c of table.commands) out.push(`  '${c.name}',`);
  out.push('];');
  out.push('');
  out.push('/** `invoke`: one signature per command; `T` is the answer the caller expects. */');
  out.push('export interface InvokeCommand {');
  for (const c of table.commands) {
    const optional = c.args.every(([, kind]) => kind.startsWith('opt_'));
    out.push(`  <T = unknown>(cmd: '${c.name}', args${optional ? '?' : ''}: CommandArgs['${c.name}']): Promise<T>;`);
  }
  out.push('  /** The framework\'s own commands, "plugin:<group>|<command>". */');
  out.push('  <T = unknown>(cmd: `plugin:${string}|${string}`, args?: Record<string, unknown>): Promise<T>;');
  out.push('}');
  return out.join('\n') + '\n';
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = join(dirname(fileURLToPath(import.meta.url)), '..');
  const input = process.argv[2] ?? join(root, 'config/commands.json');
  const output = process.argv[3] ?? join(root, 'ui/bridge/commands.gen.ts');
  writeFileSync(output, generateCommandTypes(JSON.parse(readFileSync(input, 'utf8'))));
}
