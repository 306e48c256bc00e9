// Property: whatever two devices of one account do, and in whatever order their requests reach the
// service and their replies come back, once both are online and sync in calm weather they hold the
// same notes and categories as the service, nothing is left pending, and no local change was lost
// before it reached the service. fast-check picks the edits (create, edit, category move, archive,
// restore, permanent delete, category added or deleted, a quick capture in A's second page, whose own
// sync engine works on the same store), the syncs, the offline spells, expired access tokens, how far
// B's clock is off, and the fate of every request (arrives and answers, arrives and its reply waits
// while others go by, reply lost, never sent); the service is the double's own model in this process
// (held-service.mjs). The runs themselves: sync-property-run.mjs.
//
//   KORVANEL_SYNC_PROPERTY_RUNS=N   runs per conflict policy (default 60)
//   KORVANEL_SYNC_PROPERTY_STEPS=N  at most N actions per run (default 40)
//   KORVANEL_SYNC_PROPERTY_SEED=S   fast-check seed to replay (with KORVANEL_SYNC_PROPERTY_PATH=P)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { actionArb, runActions, skewArb } from './sync-property-run.mjs';

const RUNS = Number(process.env.KORVANEL_SYNC_PROPERTY_RUNS) || 60;
const SEED = process.env.KORVANEL_SYNC_PROPERTY_SEED === undefined ? undefined : Number(process.env.KORVANEL_SYNC_PROPERTY_SEED);
const PATH = process.env.KORVANEL_SYNC_PROPERTY_PATH;
const STEPS = Number(process.env.KORVANEL_SYNC_PROPERTY_STEPS) || 40;

for (const policy of ['accept', 'keep-service']) {
  test(`two devices converge with the service whatever the order of edits, syncs and replies (${policy})`, async () => {
    await fc.assert(
      fc.asyncProperty(skewArb, fc.array(actionArb, { minLength: 1, maxLength: STEPS }), async (skew, actions) => {
        const { problems, lines } = await runActions(policy, actions, skew);
        assert.deepEqual(problems, [], `B's clock ${skew} ms off; steps:\n  ${lines.join('\n  ')}`);
      }),
      { numRuns: RUNS, seed: SEED, path: PATH, endOnFailure: false },
    );
  });
}
