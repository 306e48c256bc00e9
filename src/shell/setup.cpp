// Start-up's set-up hook.
#include "shell/setup.hpp"

#include "platform/hotkey/hotkey.hpp"
#include "shell/shortcut.hpp"
#include "shell/window_icon.hpp"

namespace korvanel::shell {

void setup_hook(webview::App& app) {
    set_window_icons(app);
    // Another program, or a second copy of this one, may hold the default: start without a
    // shortcut until a page registers the stored one.
    apply_quick_shortcut(app, kDefaultQuickShortcut, [](const Result<void>&) {});
}

std::unique_ptr<webview::Plugin> make_shortcut_facility() { return std::make_unique<hotkey::GlobalShortcut>(); }

}  // namespace korvanel::shell
