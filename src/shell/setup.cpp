// Start-up's set-up hook.
#include "shell/setup.hpp"

namespace korvanel::shell {

namespace {

// Stands in until the X11 facility is wired: a plugin with no shortcuts.
class NoShortcuts final : public webview::Plugin {
public:
    std::string_view name() const override { return "global-shortcut"; }
};

}  // namespace

void setup_hook(webview::App&) {}

std::unique_ptr<webview::Plugin> make_shortcut_facility() { return std::make_unique<NoShortcuts>(); }

}  // namespace korvanel::shell
