// The workspace over an in-memory store of 10,000 notes (one of them 50,000 characters long), for the editor
// benchmark: the page interface is the only part replaced.
// Module order matters: the page interface is in place before the workspace's script runs.
import './workspace-bench/seed.js';
import '../../../src/renderer/workspace/main.js';
