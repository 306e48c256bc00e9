// The quick-capture window "quick": created hidden on demand, shown when its page is ready.
#pragma once

#include <cstdint>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"
#include "platform/webview/shell.hpp"

namespace korvanel::shell {

inline constexpr std::string_view kQuickWindowLabel = "quick";

webview::WindowSettings quick_window_settings();

// Shows and focuses the window, or creates it hidden. `event_time` is the X time of the key press
// that asked for it, so that the window may take the focus from the program the user was in.
Result<Json> open_quick_window(webview::App& app, std::uint32_t event_time);

// The command forms (declared with the other commands) are open_quick_window(app),
// quick_window_ready(app), close_quick_window(app) and quick_field_focused(app, caller).

}  // namespace korvanel::shell
