// The folder of the test authority that the program under test trusts (ca.pem and ca.key): KORVANEL_TEST_CA_DIR,
// else the one its build was configured with; '' when neither is there.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { BINARY } from './harness.mjs';

function configuredAuthorityDir() {
  const cache = join(dirname(dirname(BINARY)), 'CMakeCache.txt');
  if (!existsSync(cache)) return '';
  const line = readFileSync(cache, 'utf8').split('\n').find((entry) => entry.startsWith('KORVANEL_TEST_CA:'));
  const file = line ? line.slice(line.indexOf('=') + 1).trim() : '';
  return file === '' ? '' : dirname(file);
}

export function testAuthorityDir() {
  const folder = process.env.KORVANEL_TEST_CA_DIR || configuredAuthorityDir();
  return folder !== '' && existsSync(join(folder, 'ca.key')) ? folder : '';
}
