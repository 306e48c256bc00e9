// Stand-ins for the quick-capture commands until their area lands.
#include "shell/commands.hpp"

namespace korvanel::shell {

namespace {
Result<Json> not_built() { return fail("not built yet"); }
}  // namespace

Result<Json> app_ready(webview::App&) { return not_built(); }
Result<Json> open_quick_window(webview::App&) { return not_built(); }
Result<Json> quick_window_ready(webview::App&) { return not_built(); }
Result<Json> close_quick_window(webview::App&) { return not_built(); }
Result<Json> register_quick_shortcut(webview::App&, const std::string&) { return not_built(); }

}  // namespace korvanel::shell
