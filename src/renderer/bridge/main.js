// The page's bridge to the native host: the app store model, its durable mirror and the page interface `window.korvanel`.
// This module wires the concerns together and starts the page; each concern lives in its own module.
import * as constants from './constants.js';
import * as values from './values.js';
import * as host from './host.js';
import * as noteText from './note-text.js';
import * as model from './model.js';
import * as storeAccess from './store-access.js';
import * as storeMerge from './store-merge.js';
import * as request from './request.js';
import * as session from './session.js';
import * as auth from './auth.js';
import * as sync from './sync.js';
import * as settingsSync from './settings-sync.js';
import * as realtime from './realtime.js';
import * as generated from './generated.js';
import * as binaryReply from './binary-reply.js';
import * as attachments from './attachments.js';
import * as updates from './updates.js';
import * as pinReminders from './pin-reminders.js';
import * as otherPage from './other-page.js';
import * as noteOperations from './note-operations.js';
import * as pageInterface from './page-interface.js';
import { openTestSeam } from './test-seam.js';

storeAccess.connectStore({
  documentChanged: pinReminders.scheduleReminderNotifications,
  otherPageSaved: otherPage.finishOtherPageWork,
});

realtime.connectRealtime({ renewSession: session.refreshAuth, scheduleSync: sync.scheduleSync });

// The start-up import, begun as the bridge loads. A page whose bridge script asks for it on demand (the quick-capture
// page, which shows its window before anything else) begins it with its first call of the page interface instead.
let importing = null;
const importStore = () => (importing ??= storeAccess.importAppStoreOnce());
const bridgeScript = typeof document === 'object' && document !== null ? document.currentScript : null;
if (bridgeScript?.dataset?.storeImport !== 'on-demand') importStore();

pageInterface.installPageInterface(importStore);

openTestSeam([
  constants, values, host, noteText, model, storeAccess, storeMerge, request, session, auth, sync, settingsSync, realtime, generated,
  binaryReply, attachments, updates, pinReminders, otherPage, noteOperations, pageInterface,
], {
  get initPromise() {
    return importStore();
  },
});
