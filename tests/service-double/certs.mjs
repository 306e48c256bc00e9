// Makes the throwaway certificate authority and the server certificate of the double with the openssl command.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { promisify } from 'node:util';

const run = promisify(execFile);

function configText(hosts) {
  return [
    '[req]',
    'distinguished_name = dn',
    'prompt = no',
    '[dn]',
    'CN = KORVANEL test authority',
    '[ca_ext]',
    'basicConstraints = critical,CA:TRUE',
    'keyUsage = critical,keyCertSign,cRLSign',
    'subjectKeyIdentifier = hash',
    '[server_ext]',
    'basicConstraints = critical,CA:FALSE',
    'keyUsage = critical,digitalSignature,keyEncipherment',
    'extendedKeyUsage = serverAuth',
    `subjectAltName = ${hosts.map((host) => `DNS:${host}`).join(',')}`,
    'subjectKeyIdentifier = hash',
    'authorityKeyIdentifier = keyid',
    '',
  ].join('\n');
}

async function openssl(args, cwd) {
  try {
    await run('openssl', args, { cwd });
  } catch (error) {
    throw new Error(`openssl ${args[0]} failed: ${(error.stderr || error.message).trim()}`);
  }
}

// Reuses the authority found in `dir` (so that a test build can carry it as its extra root), else makes one there.
export async function ensureAuthority(dir) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const certFile = join(dir, 'ca.pem');
  const keyFile = join(dir, 'ca.key');
  if (existsSync(certFile) && existsSync(keyFile)) return { certFile, keyFile };
  const configFile = join(dir, 'ca.cnf');
  writeFileSync(configFile, configText(['localhost']));
  await openssl([
    'req', '-x509', '-config', configFile, '-extensions', 'ca_ext',
    '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', keyFile, '-out', certFile, '-days', '3650',
  ], dir);
  return { certFile, keyFile };
}

// A fresh server certificate for every start, valid for all `hosts` (one certificate answers every SNI name).
export async function makeServerCertificate(dir, authority, hosts) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const configFile = join(dir, 'server.cnf');
  const keyFile = join(dir, 'server.key');
  const requestFile = join(dir, 'server.csr');
  const certFile = join(dir, 'server.pem');
  writeFileSync(configFile, configText(hosts));
  await openssl([
    'req', '-new', '-config', configFile, '-subj', `/CN=${hosts[0]}`,
    '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', keyFile, '-out', requestFile,
  ], dir);
  await openssl([
    'x509', '-req', '-in', requestFile, '-CA', authority.certFile, '-CAkey', authority.keyFile,
    '-set_serial', `0x${randomBytes(12).toString('hex')}`, '-days', '30',
    '-extfile', configFile, '-extensions', 'server_ext', '-out', certFile,
  ], dir);
  return { certFile, keyFile };
}
