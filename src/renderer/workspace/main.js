// The main window's workspace: bundled into app.js, the page's last script.
import { setupRoots } from './dom.js';
import { korvanel } from './page.js';
import { handleStoreChange } from './store-change.js';
import { installDocumentListeners, installWindowListeners } from './listeners.js';
import { installSelectionListeners } from './text/selection.js';
import { installAvatarFallback } from './helpers/avatar.js';
import './notes/actions.js';
import { boot } from './boot.js';
import { installEditorSaveGuards } from './editor/editor.js';
import { installMedia } from './media/install.js';
import { installStoreNotices } from './store-notices.js';

setupRoots(document);
korvanel().onStoreChanged(handleStoreChange);
installDocumentListeners(document);
installWindowListeners(window);
installSelectionListeners(document);
installAvatarFallback(document);
installEditorSaveGuards(window, document);
installMedia(document);
installStoreNotices(document);
boot();
