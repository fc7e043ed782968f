import { resolve } from 'node:path';

it('no module of the front end reaches itself through its imports', async () => {
  const { findImportCycles } = await import('../../tools/import-cycles.mjs' as string);
  expect(findImportCycles(resolve('ui'))).toEqual([]);
});
