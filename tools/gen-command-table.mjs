// Generates the C++ command table from config/commands.json, the one source
// of the command names, their argument kinds and their modes.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname } from 'node:path';

const [, , input, output] = process.argv;
const table = JSON.parse(readFileSync(input, 'utf8'));
const kindEnum = {
  text: 'Text', opt_text: 'OptText', u16: 'U16', u32: 'U32', u64: 'U64', i32: 'I32',
  number: 'Number', opt_number: 'OptNumber', opt_u32: 'OptU32', opt_u64: 'OptU64', opt_i64: 'OptI64',
  bool: 'Bool', opt_bool: 'OptBool', text_list: 'TextList', u64_list: 'U64List', bytes: 'Bytes',
  path: 'Path', opt_path: 'OptPath', path_list: 'PathList',
};
const lines = [];
lines.push('// Generated from config/commands.json by tools/gen-command-table.mjs. Do not edit.');
lines.push('#pragma once');
lines.push('#include "lib/command_spec.hpp"');
lines.push('namespace qv {');
table.commands.forEach((c, i) => {
  const args = c.args.map(([k, kind]) => {
    if (!kindEnum[kind]) throw new Error(`unknown kind ${kind} in ${c.name}`);
    return `{"${k}", ArgKind::${kindEnum[kind]}}`;
  });
  lines.push(`inline constexpr ArgSpec kArgs${i}[] = {${args.length ? args.join(', ') : '{nullptr, ArgKind::Text}'}};`);
});
lines.push(`inline constexpr CommandSpec kCommandTable[] = {`);
table.commands.forEach((c, i) => {
  lines.push(`  {"${c.name}", ${{ sync: 'Mode::Sync', task: 'Mode::Task', worker: 'Mode::Worker', outside: 'Mode::Outside' }[c.mode] ?? (() => { throw new Error(`unknown mode ${c.mode} in ${c.name}`); })()}, ${c.manager ? 'true' : 'false'}, ${c.window ? 'true' : 'false'}, kArgs${i}, ${c.args.length}${c.lane ? `, Lane::${{ gateway: 'Gateway', usage: 'Usage', updates: 'Updates' }[c.lane] ?? (() => { throw new Error(`unknown lane ${c.lane} in ${c.name}`); })()}` : ''}},`);
});
lines.push('};');
lines.push('}  // namespace qv');
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, lines.join('\n') + '\n');
