// The workspace's wiring, done once at start-up before anything draws: `render.js` takes the redraw requests of
// every module. The entry (main.js) calls it; so do the node tests, to run the modules as the program does.
import { wireRedraws } from './render.js';

export function wireWorkspace() {
  wireRedraws();
}
