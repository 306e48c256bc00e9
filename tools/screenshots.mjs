// Writes a PNG of each screen of the main window, in both themes, so anyone can see what a user sees.
// Usage: node tools/screenshots.mjs [output folder]   (default build/screenshots; needs the test build:
// tools/build test, or KORVANEL_BINARY naming a program built with automation)
// Each screen is a fresh profile prepared through the page interface, shown on a private Xvfb display. The
// signed-in screen also needs the test build's authority (build/test-ca) for the local service double.
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { makeProfile, run, startApp, startDisplay } from '../tests/e2e/harness.mjs';
import {
  buildAuthorityDir, drawn, offlineLabel, pageCall, prepare, signIn, switchableProxy,
} from '../tests/e2e/workspace-stores.mjs';
import { startService } from '../tests/service-double/service.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const output = resolve(process.argv[2] || 'build/screenshots');
mkdirSync(output, { recursive: true });

// Name, prepared store, window width, and what is clicked before the picture (ids, in order).
const SCREENS = [
  ['pin-setup', 'first-start', 1280],
  ['lock', 'locked', 1280],
  ['sign-in-choice', 'signed-out', 1280],
  ['sign-in-email', 'signed-out', 1280, ['auth-choice-email']],
  ['main', 'main', 1280],
  ['main-narrow', 'main', 1000],
  ['settings', 'main', 1280, ['settings-open']],
  ['settings-pin-form', 'main', 1280, ['settings-open', 'pin-edit-open']],
];

async function clickAll(app, ids = []) {
  for (const id of ids) {
    await app.waitFor(() => app.script('return document.getElementById(arguments[0]) !== null', [id]));
    await app.script('document.getElementById(arguments[0]).click()', [id]);
  }
}

const display = await startDisplay({ windowManager: true });

// The picture is taken from the X server: the window's contents as the screen shows them.
async function shoot(app, name, width) {
  await app.setRect({ width, height: 820 });
  await app.asyncScript('const done = arguments[arguments.length - 1]; document.fonts.ready.then(() => done(true));');
  // The resize and the last redraw settle before the picture is taken.
  await sleep(400);
  const found = await run('xdotool', ['search', '--onlyvisible', '--name', '^KORVANEL$'], display.env);
  const window = found.stdout.trim().split('\n').at(-1);
  if (found.code !== 0 || !window) throw new Error(`no KORVANEL window on ${display.display}`);
  const file = join(output, `${name}.png`);
  const shot = await run(join(here, 'window-shot.py'), [window, file], display.env);
  if (shot.code !== 0) throw new Error(`window-shot: ${shot.stderr}`);
  console.log(file);
}

// Signed in with the local service double, which then stops answering: the account and "Нет сети".
async function signedInOffline(theme) {
  const caDir = buildAuthorityDir();
  if (caDir === '' || !existsSync(join(caDir, 'ca.key'))) {
    console.warn('screenshots: no test authority known, the signed-in screen is left out');
    return;
  }
  const service = await startService({ caDir });
  const proxy = await switchableProxy(new URL(service.proxyUrl));
  const profile = makeProfile();
  const app = await startApp({ display, profile, env: { HTTPS_PROXY: proxy.url } });
  try {
    await drawn(app);
    await pageCall(app, 'clearPin');
    if (theme !== 'dark') await pageCall(app, 'updateSettings', { theme });
    await pageCall(app, 'createNote', { title: 'Заметка без сети', body: 'Правки сохраняются локально и уйдут со следующей синхронизацией.' });
    await signIn(app, service, 'anna.petrova@example.test');
    proxy.set(false);
    await app.waitFor(async () => (await offlineLabel(app)) !== null, { timeout: 120000, interval: 500 });
    await shoot(app, `main-offline-${theme}`, 1280);
  } finally {
    await app.stop();
    await proxy.close();
    await service.stop();
  }
}

try {
  for (const theme of ['dark', 'light']) {
    for (const [name, kind, width, clicks] of SCREENS) {
      const profile = makeProfile();
      const app = await prepare({ display, profile, kind, theme });
      try {
        await clickAll(app, clicks);
        await shoot(app, `${name}-${theme}`, width);
      } finally {
        await app.stop();
        profile.remove();
      }
    }
    await signedInOffline(theme);
  }
} finally {
  await display.stop();
}
