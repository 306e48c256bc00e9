// Writes a PNG of each screen of the main window, in both themes, so anyone can see what a user sees.
// Usage: node tools/screenshots.mjs [output folder] [name pattern]   (default build/screenshots and every screen;
// the pattern, a regular expression, keeps the screens whose names it matches; needs the test build:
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
import { ELEMENT, FIRST_WORD, workspaceInput } from '../tests/e2e/workspace-input.mjs';
import { startService } from '../tests/service-double/service.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const output = resolve(process.argv[2] || 'build/screenshots');
mkdirSync(output, { recursive: true });
const wanted = new RegExp(process.argv[3] || '');

// A mouse drag over the first word of the editor's text, as a user selects it: the format popover opens.
async function selectFirstWord(app) {
  const word = await app.script(FIRST_WORD);
  await workspaceInput(app).drag({ x: word.left + 1, y: word.middle }, { x: word.right - 1, y: word.middle });
}

// The pointer over a category with a subcategory: its add button shows in place of its count.
async function hoverCategory(app) {
  const ui = workspaceInput(app);
  const row = await ui.waitFind('.nav-item[data-filter="travel"]');
  await app.call('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', origin: { [ELEMENT]: row }, x: 0, y: 0, duration: 0 }] }],
  });
}

// Text in every field of the list header and in the tag field, in the narrow layout.
async function typeEverywhere(app) {
  const ui = workspaceInput(app);
  await ui.type('#search-input', 'паром до Наксоса');
  await ui.type('#date-from-input', '01102026');
  await ui.type('#date-to-input', '31122027');
  await ui.type('#tag-input', 'острова');
}

// The filed note archived and the archive shown, with that note in the editor.
async function showArchive(app) {
  const { selectedNoteId } = await pageCall(app, 'getStore');
  await pageCall(app, 'archiveNote', selectedNoteId);
  const ui = workspaceInput(app);
  await ui.click('.nav-item[data-filter="archive"]');
  await ui.click(`[data-note-id="${selectedNoteId}"]`);
}

async function typePin(app, field, ...entries) {
  const ui = workspaceInput(app);
  for (const pin of entries) await ui.type(field, pin);
}

// Name, prepared store, window width, and what is done before the picture: the ids clicked in order, or steps.
const SCREENS = [
  ['pin-setup', 'first-start', 1280],
  ['pin-mismatch', 'first-start', 1280, (app) => typePin(app, '#setup-pin', '1234', '5678')],
  ['lock', 'locked', 1280],
  ['lock-wrong-pin', 'locked', 1280, (app) => typePin(app, '#unlock-pin', '0000')],
  ['sign-in-choice', 'signed-out', 1280],
  ['sign-in-email', 'signed-out', 1280, ['auth-choice-email']],
  ['main', 'main', 1280],
  ['main-narrow', 'main', 1000],
  ['filed', 'filed', 1280, hoverCategory],
  ['filed-narrow-typed', 'filed', 1000, typeEverywhere],
  ['format-popover', 'filed', 1280, selectFirstWord],
  ['archive', 'filed', 1280, showArchive],
  ['archive-narrow', 'filed', 1000, showArchive],
  ['reminders', 'main', 1280, ['open-reminders']],
  ['settings', 'main', 1280, ['settings-open']],
  ['settings-pin-form', 'main', 1280, ['settings-open', 'pin-edit-open']],
];

async function prepareScreen(app, steps = []) {
  if (typeof steps === 'function') {
    await steps(app);
    return;
  }
  for (const id of steps) {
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
    for (const [name, kind, width, steps] of SCREENS) {
      if (!wanted.test(name)) continue;
      const profile = makeProfile();
      const app = await prepare({ display, profile, kind, theme });
      try {
        // The width first: a step's input lands in the layout the picture shows.
        await app.setRect({ width, height: 820 });
        await prepareScreen(app, steps);
        await shoot(app, `${name}-${theme}`, width);
      } finally {
        await app.stop();
        profile.remove();
      }
    }
    if (wanted.test('main-offline')) await signedInOffline(theme);
  }
} finally {
  await display.stop();
}
