// Writes a PNG of each screen of the main window, in both themes, so anyone can see what a user sees.
// Usage: node tools/screenshots.mjs [output folder]   (default build/screenshots; needs the test build:
// tools/build test, or KORVANEL_BINARY naming a program built with automation)
// Each screen is a fresh profile prepared through the page interface, shown under its own Xvfb display.
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { makeProfile, run, startDisplay } from '../tests/e2e/harness.mjs';
import { prepare } from '../tests/e2e/workspace-stores.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const output = resolve(process.argv[2] || 'build/screenshots');
mkdirSync(output, { recursive: true });

// Name, prepared store, window width.
const SCREENS = [
  ['pin-setup', 'first-start', 1280],
  ['lock', 'locked', 1280],
  ['sign-in-choice', 'signed-out', 1280],
  ['main', 'main', 1280],
  ['main-narrow', 'main', 1000],
];

const display = await startDisplay({ windowManager: true });
try {
  for (const theme of ['dark', 'light']) {
    for (const [name, kind, width] of SCREENS) {
      const profile = makeProfile();
      const app = await prepare({ display, profile, kind, theme });
      try {
        await app.setRect({ width, height: 820 });
        // Fonts and the resize settle before the picture is taken.
        await app.asyncScript('const done = arguments[arguments.length - 1]; document.fonts.ready.then(() => done(true));');
        await sleep(400);
        // The picture is taken from the X server: the window's contents as the screen shows them.
        const found = await run('xdotool', ['search', '--onlyvisible', '--name', '^KORVANEL$'], display.env);
        const window = found.stdout.trim().split('\n').at(-1);
        if (found.code !== 0 || !window) throw new Error(`no KORVANEL window on ${display.display}`);
        const file = join(output, `${name}-${theme}.png`);
        const shot = await run(join(here, 'window-shot.py'), [window, file], display.env);
        if (shot.code !== 0) throw new Error(`window-shot: ${shot.stderr}`);
        console.log(file);
      } finally {
        await app.stop();
        profile.remove();
      }
    }
  }
} finally {
  await display.stop();
}
