// Stores a user meets, prepared through the page interface of a running program, for the workspace's suites
// and for tools/screenshots.
import { existsSync, readFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { dirname, join } from 'node:path';

import { BINARY, startApp } from './harness.mjs';
import { controlCall } from '../service-double/client.mjs';

// Runs an async function body in the page (its arguments as `args`) and answers its value, or throws its error.
export async function pageBody(app, body, args = []) {
  const result = await app.asyncScript(
    `const done = arguments[arguments.length - 1];
     (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error: String(error && error.message || error) }));`,
    args,
  );
  if (!result.ok) throw new Error(result.error);
  return result.value;
}

// Calls a member of the page interface and answers its result, or throws its error's text.
export async function pageCall(app, member, ...args) {
  const outcome = await app.asyncScript(`const done = arguments[arguments.length - 1];
    Promise.resolve().then(() => window.korvanel[arguments[0]](...arguments[1])).then(
      (value) => done({ ok: true, value: value === undefined ? null : value }),
      (error) => done({ ok: false, error: error && error.message ? error.message : String(error) }));`, [member, args]);
  if (!outcome.ok) throw new Error(`${member}: ${outcome.error}`);
  return outcome.value;
}

// Waits until the workspace has drawn its first screen.
export async function drawn(app) {
  await app.waitFor(() => app.script('return document.getElementById("app").childElementCount > 0'), { timeout: 20000 });
}

export async function reload(app) {
  await app.call('POST', '/refresh', {});
  await drawn(app);
}

export const NOTES = [
  ['Планы на неделю', 'Созвон с командой во вторник, отчёт до пятницы.'],
  ['Список покупок', 'Хлеб, молоко, кофе в зёрнах, яблоки.'],
  ['Идеи для статьи', 'Как синхронизация работает без сети и что видит пользователь.'],
];

// A category with a subcategory, and a note filed in it with tags, written in an earlier year than the others:
// the longest category path, a row's meta line and a date with its year.
export const FILED_NOTE = {
  title: 'Маршрут по островам',
  body: 'Паром до Наксоса в 7:40, потом автобус до Халки. Взять наличные на рынок и крем от солнца.',
  tags: ['отпуск', 'греция', 'паром'],
  createdAt: '2026-10-27T09:00:00.000Z',
};
const TRAVEL = [
  { id: 'travel', name: 'Путешествия', accent: '#3498d8', icon: 'travel', parentId: '' },
  { id: 'travel-greece', name: 'Греция 2027', accent: '#3498d8', icon: 'travel', parentId: 'travel' },
];

async function fileNote(app) {
  const { spaces } = await pageCall(app, 'getStore');
  await pageCall(app, 'updateSettings', { spaces: spaces.concat(TRAVEL) });
  const { title, body, tags, createdAt } = FILED_NOTE;
  const { selectedNoteId } = await pageCall(app, 'createNote', { title, body, spaceId: 'travel-greece' });
  await pageCall(app, 'updateNote', selectedNoteId, { tags, createdAt });
}

// The states: 'first-start', 'locked' (a PIN and notes), 'signed-out' (setup done, never chose),
// 'main' (local work with notes), 'filed' ('main' and the filed note, selected). Answers the running program
// on that store.
export async function prepare({ display, profile, kind, theme = 'dark', env = {} }) {
  let app = await startApp({ display, profile, env, keepProfile: true });
  await drawn(app);
  if (theme !== 'dark') await pageCall(app, 'updateSettings', { theme });
  if (kind === 'first-start') {
    await reload(app);
    return app;
  }
  if (kind === 'locked') {
    for (const [title, body] of NOTES) await pageCall(app, 'createNote', { title, body });
    await pageCall(app, 'setPin', '4711');
    // A new start of the program, as a user meets a PIN.
    await app.stop();
    app = await startApp({ display, profile, env, keepProfile: true });
    await drawn(app);
    return app;
  }
  await pageCall(app, 'clearPin');
  if (kind === 'main' || kind === 'filed') {
    await pageCall(app, 'setAuthChoiceCompleted', true);
    for (const [title, body] of NOTES) await pageCall(app, 'createNote', { title, body });
  }
  if (kind === 'filed') await fileNote(app);
  await reload(app);
  return app;
}

// Signs the running program in with an e-mail code of the service double, and redraws.
export async function signIn(app, service, email) {
  await pageCall(app, 'requestEmailCode', email);
  const { codes } = await controlCall(service, 'GET', `/codes?email=${encodeURIComponent(email)}`);
  await pageCall(app, 'verifyEmailCode', email, codes.at(-1).code);
  await reload(app);
}

// A proxy in front of the service's proxy that the test can switch off: new connections are then cut at once,
// and the open ones (the event stream) end.
export async function switchableProxy(target) {
  const sockets = new Set();
  let up = true;
  const server = createServer((client) => {
    if (!up) {
      client.destroy();
      return;
    }
    const upstream = connect(Number(target.port), target.hostname);
    for (const socket of [client, upstream]) {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
      socket.on('error', () => {});
    }
    client.pipe(upstream).pipe(client);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    set(value) {
      up = value;
      if (!up) for (const socket of sockets) socket.destroy();
    },
    close: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(resolve);
    }),
  };
}


// The folder of the authority the program under test trusts: KORVANEL_TEST_CA_DIR, else the one its build's
// cache names; empty when none is known.
export function buildAuthorityDir() {
  if (process.env.KORVANEL_TEST_CA_DIR) return process.env.KORVANEL_TEST_CA_DIR;
  const cache = join(dirname(dirname(BINARY)), 'CMakeCache.txt');
  if (!existsSync(cache)) return '';
  const line = readFileSync(cache, 'utf8').split('\n').find((entry) => entry.startsWith('KORVANEL_TEST_CA:'));
  const file = line ? line.slice(line.indexOf('=') + 1).trim() : '';
  return file === '' ? '' : dirname(file);
}

// The sidebar's offline label, or null.
export const offlineLabel = (app) =>
  app.script('const l = document.querySelector(".sidebar .offline-label"); return l ? l.textContent : null;');
