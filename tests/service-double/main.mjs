// Command line of the service double: starts it, prints its ready line, and stops with its parent.
import { fstatSync } from 'node:fs';
import { startService } from './service.mjs';
import { ensureAuthority } from './certs.mjs';

const USAGE = `usage: node main.mjs [--state-dir DIR] [--ca-dir DIR] [--page-size N] [--conflict-policy accept|keep-service|refuse]
                    [--https-port N] [--proxy-port N] [--control-port N] [--interactive]
       node main.mjs --make-ca DIR`;

function parseArgs(argv) {
  const options = { config: {} };
  const value = (i) => {
    if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
    return argv[i + 1];
  };
  const number = (i) => {
    const n = Number(value(i));
    if (!Number.isInteger(n) || n < 0) throw new Error(`${argv[i]} needs a whole number`);
    return n;
  };
  for (let i = 0; i < argv.length; i += 1) {
    switch (argv[i]) {
      case '--state-dir': options.stateDir = value(i); i += 1; break;
      case '--ca-dir': options.caDir = value(i); i += 1; break;
      case '--make-ca': options.makeCa = value(i); i += 1; break;
      case '--page-size': options.config.pageSize = number(i); i += 1; break;
      case '--conflict-policy': options.config.conflictPolicy = value(i); i += 1; break;
      case '--https-port': options.httpsPort = number(i); i += 1; break;
      case '--proxy-port': options.proxyPort = number(i); i += 1; break;
      case '--control-port': options.controlPort = number(i); i += 1; break;
      case '--interactive': options.interactive = true; break;
      case '--help': case '-h': process.stdout.write(`${USAGE}\n`); process.exit(0); break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  return options;
}

function printGuide(service) {
  const lines = [
    '',
    'KORVANEL service double is running.',
    `  Point a test build of the app at it:  HTTPS_PROXY=${service.proxyUrl} ./korvanel`,
    `  The build must trust the authority ${service.caFile}`,
    '  (configure it with -DKORVANEL_TEST_CA=<that file>; use --ca-dir to keep one authority across starts).',
    `  Control interface: ${service.controlUrl}  (see tests/service-double/README.md)`,
    '  Sign in by e-mail with any address: the codes appear below.',
    `  Google sign-in: curl -X POST ${service.controlUrl}/google/approve -d '{"email":"you@example.test"}'`,
    '  Ctrl-C stops it.',
    '',
  ];
  process.stdout.write(lines.join('\n'));
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`${error.message}\n${USAGE}\n`);
    process.exit(2);
  }
  if (options.makeCa) {
    const { certFile } = await ensureAuthority(options.makeCa);
    process.stdout.write(`${JSON.stringify({ caFile: certFile })}\n`);
    return;
  }
  const service = await startService(options);
  const { model, stop, ...info } = service;
  process.stdout.write(`${JSON.stringify(info)}\n`);
  if (options.interactive) {
    printGuide(service);
    model.on('code', ({ email, code }) => process.stdout.write(`e-mail code for ${email}: ${code}\n`));
    model.on('google', ({ page }) => process.stdout.write(`Google sign-in waiting (page ${page}); approve it with the command above\n`));
  }
  const shutdown = async () => {
    await stop();
    process.exit(0);
  };
  process.on('SIGTERM', shutdown);
  process.on('SIGINT', shutdown);
  // A pipe or socket on stdin belongs to the parent: its end means the parent is gone. A terminal or
  // /dev/null says nothing about the parent, so it is not watched.
  const stdin = fstatSync(0);
  if (stdin.isFIFO() || stdin.isSocket()) {
    process.stdin.on('data', () => {});
    process.stdin.on('end', shutdown);
    process.stdin.on('close', shutdown);
  }
}

main().catch((error) => {
  process.stderr.write(`service double: ${error.stack ?? error}\n`);
  process.exit(1);
});
