// Times http_request round trips and a 20 MiB fetch_binary from the app's page, next to curl over the
// same proxy, and runs the native half (the command bodies alone). Started by run.sh.
//   node page.mjs CA_DIR NATIVE_BENCH_PROGRAM     (KORVANEL_BINARY names a build that trusts CA_DIR)
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startApp, startDisplay } from '../../tests/e2e/harness.mjs';
import { startService } from '../../tests/service-double/service.mjs';
import { controlCall, serviceRequest } from '../../tests/service-double/client.mjs';

const [caDir, nativeBench] = process.argv.slice(2);
const SMALL_ROUNDS = 30;
const LARGE_ROUNDS = 5;
const LARGE_SIZE = 20 * 1024 * 1024;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const line = (what, ms, curlMs) =>
  console.log(`${what.padEnd(36)}${ms.toFixed(2).padStart(8)} ms   curl ${curlMs.toFixed(2).padStart(8)} ms   ratio ${(ms / curlMs).toFixed(2)}`);

// The double runs in this process, so children are waited for without blocking its event loop.
function run(program, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'inherit', 'inherit'], ...options });
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${program} exited with ${code}`))));
  });
}

// curl trusts what the program trusts: the Mozilla roots and the double's authority, so that both
// load the same number of certificates per connection.
function curlBundle(service) {
  const mozilla = '/usr/share/ca-certificates/mozilla';
  const roots = readdirSync(mozilla).filter((name) => name.endsWith('.crt')).map((name) => readFileSync(join(mozilla, name), 'utf8'));
  const file = join(caDir, 'curl-bundle.pem');
  writeFileSync(file, [...roots, readFileSync(service.caFile, 'utf8')].join('\n'));
  return file;
}

async function curlOnce(service, url, headers = []) {
  const args = ['-sS', '-o', '/dev/null', '--proxy', service.proxyUrl, '--cacert', service.bundle];
  for (const header of headers) args.push('-H', header);
  const start = performance.now();
  await run('curl', [...args, url]);
  return performance.now() - start;
}

async function uploadLargeFile(service, token) {
  const boundary = randomBytes(16).toString('hex');
  const bytes = randomBytes(LARGE_SIZE);
  const body = Buffer.concat([
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="large.bin"\r\n` +
      'Content-Type: application/octet-stream\r\n\r\n'),
    bytes,
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ]);
  const reply = await serviceRequest(service, {
    method: 'POST',
    url: `${service.serviceUrl}/v1/files`,
    headers: [['Authorization', `Bearer ${token}`], ['Content-Type', `multipart/form-data; boundary=${boundary}`]],
    body,
  });
  if (reply.status !== 201) throw new Error(`upload failed: ${reply.status} ${reply.body}`);
  return `${service.serviceUrl}/v1/files/${JSON.parse(reply.body.toString()).id}`;
}

// Runs the commands from the page itself and gives their times, so that only numbers leave the page.
const PAGE_TIMING = `const done = arguments[arguments.length - 1];
  const [fileUrl, token, smallRounds, largeRounds, largeSize] = arguments;
  const invoke = window.__KORVANEL_SHELL__.invoke;
  (async () => {
    const time = async (run) => { const start = performance.now(); await run(); return performance.now() - start; };
    const request = () => invoke('http_request', { method: 'GET', url: 'https://api.korvanel.app/healthz', headers: [] })
      .then((reply) => { if (reply.status !== 200) throw new Error('status ' + reply.status); });
    const fetch = () => invoke('fetch_binary', { url: fileUrl, headers: [['authorization', 'Bearer ' + token]] })
      .then((reply) => { if (reply.bytes.length !== largeSize) throw new Error('got ' + reply.bytes.length + ' bytes'); });
    await request();
    const small = [];
    for (let i = 0; i < smallRounds; i += 1) small.push(await time(request));
    await fetch();
    const large = [];
    for (let i = 0; i < largeRounds; i += 1) large.push(await time(fetch));
    return { small, large };
  })().then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`;

async function main() {
  const service = await startService({ caDir });
  service.bundle = curlBundle(service);
  try {
    const { access_token: token } = await controlCall(service, 'POST', '/sessions', { email: 'bench@example.test' });
    const fileUrl = await uploadLargeFile(service, token);
    const auth = [`authorization: Bearer ${token}`];

    console.log('== command bodies alone (no page, no bridge)');
    await run(nativeBench, [service.caFile, service.bundle, token, fileUrl, String(SMALL_ROUNDS), String(LARGE_ROUNDS)], {
      env: { ...process.env, HTTPS_PROXY: service.proxyUrl },
    });

    console.log('== from the page of the running program');
    const display = await startDisplay({ windowManager: false });
    const app = await startApp({ display, env: { HTTPS_PROXY: service.proxyUrl } });
    try {
      await app.waitFor(() => app.script('return Boolean(window.__KORVANEL_SHELL__)'));
      const timed = await app.asyncScript(PAGE_TIMING, [fileUrl, token, SMALL_ROUNDS, LARGE_ROUNDS, LARGE_SIZE]);
      if (!timed.ok) throw new Error(timed.error);
      const curlSmall = [];
      const curlLarge = [];
      for (let i = 0; i < SMALL_ROUNDS; i += 1) curlSmall.push(await curlOnce(service, `${service.serviceUrl}/healthz`));
      for (let i = 0; i < LARGE_ROUNDS; i += 1) curlLarge.push(await curlOnce(service, fileUrl, auth));
      line('page http_request round trip', median(timed.value.small), median(curlSmall));
      line('page fetch_binary 20 MiB', median(timed.value.large), median(curlLarge));
    } finally {
      await app.stop();
      await display.stop();
    }
  } finally {
    await service.stop();
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
