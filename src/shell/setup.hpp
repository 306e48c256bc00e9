// What the shell calls once the event loop is ready, and the plugin it is built with.
#pragma once

#include <memory>

#include "platform/webview/shell.hpp"

namespace korvanel::shell {

// Gives every window the embedded icon and registers the default quick-capture shortcut; a
// shortcut another program holds is dropped quietly until a page registers the stored one.
void setup_hook(webview::App& app);

std::unique_ptr<webview::Plugin> make_shortcut_facility();

}  // namespace korvanel::shell
