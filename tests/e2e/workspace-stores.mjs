// Stores a user meets, prepared through the page interface of a running program, for the workspace's suites
// and for tools/screenshots.
import { startApp } from './harness.mjs';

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

// The states: 'first-start', 'locked' (a PIN and notes), 'signed-out' (setup done, never chose),
// 'main' (local work with notes). Answers the running program on that store.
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
  if (kind === 'main') {
    await pageCall(app, 'setAuthChoiceCompleted', true);
    for (const [title, body] of NOTES) await pageCall(app, 'createNote', { title, body });
  }
  await reload(app);
  return app;
}
