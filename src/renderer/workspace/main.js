// The main window's workspace: bundled into app.js, the page's last script.
import { setupRoots } from './dom.js';
import { korvanel } from './page.js';
import { handleStoreChange } from './store-change.js';
import { installDocumentListeners, installWindowListeners } from './listeners.js';
import { installSelectionListeners } from './text/selection.js';
import { installAvatarFallback } from './helpers/avatar.js';
import { boot } from './boot.js';
import { wireWorkspace } from './wiring.js';
import { installEditorSaveGuards } from './editor/view.js';
import { installDropGuard } from './media/install.js';
import { installStoreNotices } from './store-notices.js';

wireWorkspace();
setupRoots(document);
korvanel().onStoreChanged(handleStoreChange);
installDocumentListeners(document);
installWindowListeners(window);
installSelectionListeners(document);
installAvatarFallback(document);
installEditorSaveGuards(window, document);
installDropGuard(document);
installStoreNotices(document);
boot();
