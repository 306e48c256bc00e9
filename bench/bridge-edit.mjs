// Prints what one edit costs the page on a large store: the time of updateNote and how many full
// normalisations of the store it makes, signed in (so the edit also arms a sync) and signed out.
import { createWorld } from '../tests/bridge/harness.mjs';

const SESSION = { accessToken: 'tok', refreshToken: 'ref', expiresAt: null, user: {}, expired: false, authError: '' };

async function measure(count, signedIn, rounds) {
  const world = createWorld();
  const page = await world.openPage();
  world.host.handle('stream_events', () => new Promise(() => {}));
  const store = page.internal('getStore')();
  store.auth = signedIn ? SESSION : null;
  store.notes = Array.from({ length: count }, (_, index) => ({
    id: `n${index}`, title: `t${index}`, body: 'body '.repeat(40) + index,
    createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z', serverRevision: index + 1,
  }));
  page.internal('saveStore')(store);
  const normalize = page.internal('normalizeStore');
  let normalized = 0;
  page.replaceInternal('normalizeStore', (...args) => {
    normalized += 1;
    return normalize(...args);
  });
  await page.korvanel.updateNote('n5', { body: 'warm-up' });
  normalized = 0;
  const started = process.hrtime.bigint();
  for (let index = 0; index < rounds; index += 1) await page.korvanel.updateNote('n5', { body: `typed ${index}` });
  const ms = Number(process.hrtime.bigint() - started) / 1e6 / rounds;
  console.log(`${String(count).padStart(5)} notes  ${signedIn ? 'signed in ' : 'signed out'}  updateNote ${ms.toFixed(1)} ms  normalisations per edit ${(normalized / rounds).toFixed(1)}`);
}

for (const signedIn of [true, false]) await measure(2000, signedIn, 20);
