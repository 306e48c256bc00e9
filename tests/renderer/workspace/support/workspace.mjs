// The fake page of fake-page.mjs with the workspace wired on it as the program's entry wires it: redraw requests
// reach render.js and every action of the table is provided. Import this first in a suite that runs the views.
export * from './fake-page.mjs';
import { wireWorkspace } from '../../../../src/renderer/workspace/wiring.js';

wireWorkspace();
