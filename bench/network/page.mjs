// Times http_request round trips and a 20 MiB fetch_binary from the app's page, next to curl over the
// same proxy, and runs the native half (the command bodies alone). Started by run.sh.
//   node page.mjs CA_DIR NATIVE_BENCH_PROGRAM     (KORVANEL_BINARY names a build that trusts CA_DIR)
// The page's download goes through the bridge's own fetchBinary (bundled from its module and run in the page):
// the base64 form from the host, turned back into the BinaryReply that the bridge's callers get. The list form,
// which any other caller of the command gets, is timed beside it.
import { buildSync } from 'esbuild';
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
  console.log(`${what.padEnd(44)}${ms.toFixed(2).padStart(8)} ms   curl ${curlMs.toFixed(2).padStart(8)} ms   ratio ${(ms / curlMs).toFixed(2)}`);
const bench = (figure, ms, curlMs, goal = '') => console.log('BENCH ' + JSON.stringify({
  figure,
  value: `${Math.round(ms)} ms / curl ${Math.round(curlMs)} ms = ${(ms / curlMs).toFixed(2)} × curl (medians)`,
  goal,
}));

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

// The bridge's fetchBinary as the shipped bridge has it, exposed to the timing script under one name.
function bridgeFetchBinary() {
  const here = new URL('.', import.meta.url).pathname;
  return buildSync({
    entryPoints: [join(here, '../../src/renderer/bridge/binary-reply.js')],
    bundle: true, write: false, format: 'iife', globalName: 'bridgeBinary', target: ['es2022'], logLevel: 'silent',
  }).outputFiles[0].text;
}

// Runs the commands from the page itself and gives their times, so that only numbers leave the page. The
// rounds of the two forms alternate, so that a busy moment of the machine weighs on both alike.
const PAGE_TIMING = `const done = arguments[arguments.length - 1];
  const [fileUrl, token, smallRounds, largeRounds, largeSize] = arguments;
  const invoke = window.__KORVANEL_SHELL__.invoke;
  (async () => {
    const time = async (run) => { const start = performance.now(); await run(); return performance.now() - start; };
    const request = () => invoke('http_request', { method: 'GET', url: 'https://api.korvanel.app/healthz', headers: [] })
      .then((reply) => { if (reply.status !== 200) throw new Error('status ' + reply.status); });
    const headers = [{ name: 'authorization', value: 'Bearer ' + token }];
    const checked = (reply) => {
      if (!Array.isArray(reply.bytes) || reply.bytes.length !== largeSize) throw new Error('got ' + reply.bytes.length + ' bytes');
    };
    const viaBridge = () => bridgeBinary.fetchBinary(fileUrl, headers).then(checked);
    const asList = () => invoke('fetch_binary', { url: fileUrl, headers }).then(checked);
    let answer = 0;
    let decode = 0;
    const decoded = async () => {
      const asked = performance.now();
      const reply = await invoke('fetch_binary', { url: fileUrl, headers, bytesEncoding: 'base64' });
      const start = performance.now();
      answer = start - asked;
      checked(bridgeBinary.binaryReply(reply));
      decode = performance.now() - start;
    };
    await request();
    const small = [];
    for (let i = 0; i < smallRounds; i += 1) small.push(await time(request));
    await viaBridge();
    await asList();
    const bridge = [], list = [], answers = [], decodes = [];
    for (let i = 0; i < largeRounds; i += 1) {
      bridge.push(await time(viaBridge));
      list.push(await time(asList));
      await decoded();
      answers.push(answer);
      decodes.push(decode);
    }
    // What follows a download in the bridge: the bytes cached through save_local_blob, still a list of numbers.
    const reply = await bridgeBinary.fetchBinary(fileUrl, headers);
    const cache = await time(() => invoke('save_local_blob', { kind: 'file', id: 'bench-large', contentType: 'application/octet-stream', bytes: reply.bytes }));
    await invoke('delete_local_blob', { kind: 'file', id: 'bench-large' });
    return { small, bridge, list, answers, decodes, cache };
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
      // The list form's rounds alone take longer than the driver's default 30 s for a script.
      await app.call('POST', '/timeouts', { script: 300000 });
      const timed = await app.asyncScript(bridgeFetchBinary() + PAGE_TIMING, [fileUrl, token, SMALL_ROUNDS, LARGE_ROUNDS, LARGE_SIZE]);
      if (!timed.ok) throw new Error(timed.error);
      const curlSmall = [];
      const curlLarge = [];
      for (let i = 0; i < SMALL_ROUNDS; i += 1) curlSmall.push(await curlOnce(service, `${service.serviceUrl}/healthz`));
      for (let i = 0; i < LARGE_ROUNDS; i += 1) curlLarge.push(await curlOnce(service, fileUrl, auth));
      const { small, bridge, list, answers, decodes, cache } = timed.value;
      line('page http_request round trip', median(small), median(curlSmall));
      line('page fetch_binary 20 MiB, bridge (base64)', median(bridge), median(curlLarge));
      console.log(`  of which the host's base64 answer reaching the page ${median(answers).toFixed(2).padStart(8)} ms, ` +
        `turning it into the BinaryReply's list ${median(decodes).toFixed(2)} ms`);
      line('page fetch_binary 20 MiB, list of numbers', median(list), median(curlLarge));
      console.log(`page save_local_blob of those 20 MiB (the cache write after a download, one run) ${cache.toFixed(2)} ms`);
      bench('20 MiB fetch_binary from the page (bridge) vs curl', median(bridge), median(curlLarge), '≤ 3 × curl');
      bench('20 MiB fetch_binary from the page, list-of-numbers form (other callers) vs curl', median(list), median(curlLarge));
      bench('http_request round trip from the page vs curl', median(small), median(curlSmall));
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
