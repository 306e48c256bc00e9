// Two devices, each with a store of its own, and the service double: a seeded random sequence of
// edits, archives, restores, category and theme changes, syncs, lost replies and edits made in the
// middle of a request, on both devices. At the end both stores hold the same notes and categories as
// the service, nothing is pending, and every local change reached the service (convergence-run.mjs).
// The seeds are shared out among worker threads.
//
//   KORVANEL_SYNC_SEEDS=N   how many seeds with the accept policy (default 200; keep-service gets half)
//   KORVANEL_SYNC_SEED=S    only seed S (both policies), in this thread, with its step log printed
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { availableParallelism } from 'node:os';
import { Worker } from 'node:worker_threads';
import { startServiceProcess } from './service-invoke.mjs';
import { runSeeds } from './convergence-run.mjs';

const only = process.env.KORVANEL_SYNC_SEED === undefined ? null : Number(process.env.KORVANEL_SYNC_SEED);
const seedCount = Number(process.env.KORVANEL_SYNC_SEEDS) || 200;
const WORKERS = Math.max(1, Math.min(6, availableParallelism() - 1));
const POLICIES = [
  { policy: 'accept', seeds: only !== null ? [only] : range(seedCount) },
  { policy: 'keep-service', seeds: only !== null ? [only] : range(Math.ceil(seedCount / 2)) },
];

function range(count) {
  return Array.from({ length: count }, (_, index) => index + 1);
}

const services = new Map();
after(async () => {
  for (const service of services.values()) await service.stop();
});

async function serviceFor(policy) {
  if (!services.has(policy)) services.set(policy, await startServiceProcess(['--conflict-policy', policy]));
  const { stop, ...info } = services.get(policy);
  void stop;
  return info;
}

function inWorker(service, policy, seeds) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./convergence-run.mjs', import.meta.url), { workerData: { convergence: { service, policy, seeds } } });
    worker.once('message', resolve);
    worker.once('error', reject);
    worker.once('exit', (code) => {
      if (code !== 0) reject(new Error(`a convergence worker exited with ${code}`));
    });
  });
}

for (const { policy, seeds } of POLICIES) {
  test(`two devices converge through the service (${policy}, ${seeds.length} seeds)`, async () => {
    const service = await serviceFor(policy);
    let failures;
    if (only !== null) {
      failures = await runSeeds(service, policy, seeds, true);
    } else {
      const shares = Array.from({ length: WORKERS }, (_, index) => seeds.filter((_, position) => position % WORKERS === index));
      failures = (await Promise.all(shares.filter((share) => share.length).map((share) => inWorker(service, policy, share)))).flat();
    }
    failures.sort((x, y) => x.seed - y.seed);
    for (const failure of failures.slice(0, 3)) {
      console.log(`\nseed ${failure.seed} (${policy}) failed; rerun with KORVANEL_SYNC_SEED=${failure.seed}\n` +
        `${failure.problems.join('\n')}\nsteps:\n  ${failure.lines.join('\n  ')}`);
    }
    assert.deepEqual(failures.map((failure) => failure.seed), [], `failing seeds (${policy})`);
  });
}
