// The runner behind bench/all: every bench/<folder>/run.sh in turn (bench/floor first, then the others in
// alphabetical order; folders without run.sh are left out), its output passed through as it comes, then one
// Markdown table of every line `BENCH {"figure": ..., "value": ..., "goal": ...}` they printed. A script that fails
// is a row of its own and the run goes on.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const here = import.meta.dirname;
const FIRST = 'floor';

function folders(named) {
  const all = readdirSync(here, { withFileTypes: true })
    .filter((entry) => entry.isDirectory() && existsSync(join(here, entry.name, 'run.sh')))
    .map((entry) => entry.name)
    .sort();
  const ordered = [...all.filter((name) => name === FIRST), ...all.filter((name) => name !== FIRST)];
  if (named.length === 0) return ordered;
  for (const name of named) if (!all.includes(name)) throw new Error(`no bench/${name}/run.sh`);
  return ordered.filter((name) => named.includes(name));
}

// One BENCH line as a row, or null for any other line.
function figureOf(line, folder) {
  const match = line.match(/^BENCH (.*)$/);
  if (!match) return null;
  try {
    const { figure, value, goal = '' } = JSON.parse(match[1]);
    if (typeof figure !== 'string' || typeof value !== 'string' || typeof goal !== 'string') throw new Error('not texts');
    return { figure, value, goal };
  } catch {
    return { figure: `bench/${folder}: unreadable BENCH line`, value: match[1], goal: '' };
  }
}

function runFolder(folder) {
  return new Promise((done) => {
    const rows = [];
    const child = spawn(join(here, folder, 'run.sh'), [], { stdio: ['ignore', 'pipe', 'pipe'] });
    const pass = (stream, sink) => createInterface({ input: stream }).on('line', (line) => {
      sink.write(`${line}\n`);
      const row = figureOf(line, folder);
      if (row) rows.push(row);
    });
    pass(child.stdout, process.stdout);
    pass(child.stderr, process.stderr);
    child.once('error', (error) => done({ rows, failure: error.message }));
    child.once('close', (code, signal) => done({ rows, failure: code === 0 ? null : signal ? `ended by ${signal}` : `exit ${code}` }));
  });
}

const cell = (text) => String(text).replace(/\|/g, '\\|').replace(/\s*\n\s*/g, ' ');
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(', ');
function command(name, fallback) {
  try {
    return execFileSync(name, { encoding: 'utf8' }).trim();
  } catch {
    return fallback();
  }
}
const uptime = () => command('uptime', () => `load average: ${load()}`);
const machine = `${command('nproc', () => String(cpus().length))} cores (nproc), ${cpus()[0]?.model?.trim() || 'unknown CPU'}`;
const started = new Date();
const uptimeAtStart = uptime();

const table = [];
for (const folder of folders(process.argv.slice(2))) {
  console.log(`\n== bench/${folder}/run.sh  (${new Date().toISOString().slice(11, 19)} UTC, load ${load()})`);
  const { rows, failure } = await runFolder(folder);
  table.push(...rows);
  if (failure) table.push({ figure: `bench/${folder}/run.sh`, value: `failed (${failure})`, goal: '' });
  else if (rows.length === 0) table.push({ figure: `bench/${folder}/run.sh`, value: 'ran, printed no BENCH figure', goal: '' });
}

console.log(`\n## Benchmarks, ${started.toISOString().slice(0, 16).replace('T', ' ')} to ${new Date().toISOString().slice(11, 16)} UTC\n`);
console.log(`Machine: ${machine}.  `);
console.log(`\`uptime\` at the start: ${uptimeAtStart}  `);
console.log(`\`uptime\` at the end: ${uptime()}\n`);
console.log('| figure | value | goal |');
console.log('|---|---|---|');
for (const row of table) console.log(`| ${cell(row.figure)} | ${cell(row.value)} | ${cell(row.goal)} |`);
