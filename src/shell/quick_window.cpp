// The quick-capture window and its three commands.
#include "shell/quick_window.hpp"

#include "platform/hotkey/hotkey.hpp"
#include "shell/commands.hpp"
#include "shell/window_icon.hpp"

namespace korvanel::shell {

namespace {

// The page's own dark background, so the window shows no other colour while the page loads.
constexpr webview::Rgba kQuickBackground{28, 28, 28, 255};

hotkey::GlobalShortcut* shortcut_facility(webview::App& app) {
    return app.plugin_as<hotkey::GlobalShortcut>(hotkey::GlobalShortcut::kName);
}

// The time of the last shortcut press: a window shown in answer to it must carry that time, or the
// window manager treats the request as focus stealing and leaves the focus where it is.
std::uint32_t last_activation(webview::App& app) {
    const auto* facility = shortcut_facility(app);
    return facility != nullptr ? facility->last_press_time() : 0;
}

Result<Json> show_and_focus(webview::App& app, webview::Window& window, std::uint32_t event_time) {
    if (auto shown = window.show(); !shown) return std::unexpected(shown.error());
    if (auto focused = window.focus(event_time); !focused) return std::unexpected(focused.error());
    // What the user typed since the shortcut's press goes to this window and nowhere else.
    if (auto* facility = shortcut_facility(app)) facility->direct_held_keys(window);
    return Json(nullptr);
}

}  // namespace

webview::WindowSettings quick_window_settings() {
    webview::WindowSettings settings;
    settings.label = std::string(kQuickWindowLabel);
    settings.page = "quick/index.html";
    settings.title = "KORVANEL";
    settings.inner_size = {540, 316};
    settings.centered = true;
    settings.resizable = false;
    settings.minimizable = false;
    settings.maximizable = false;
    settings.decorations = false;
    settings.always_on_top = true;
    settings.above_window = "main";
    settings.visible = false;
    settings.background = kQuickBackground;
    return settings;
}

Result<Json> open_quick_window(webview::App& app, std::uint32_t event_time) {
    if (auto* existing = app.window(kQuickWindowLabel)) return show_and_focus(app, *existing, event_time);
    auto created = app.create_window(quick_window_settings());
    if (!created) return std::unexpected(created.error());
    // Stays hidden until its page reports that it is ready.
    set_window_icons(app);
    return Json(nullptr);
}

Result<Json> open_quick_window(webview::App& app) { return open_quick_window(app, 0); }

Result<Json> quick_window_ready(webview::App& app) {
    auto* window = app.window(kQuickWindowLabel);
    if (window == nullptr) return Json(nullptr);
    if (auto icon = app_icon()) (void)window->set_icon(*icon);
    return show_and_focus(app, *window, last_activation(app));
}

Result<Json> quick_field_focused(webview::App& app, webview::Window& caller) {
    // Only the quick window's own page speaks for its field.
    if (caller.label() != kQuickWindowLabel || app.window(kQuickWindowLabel) != &caller) return Json(nullptr);
    if (auto* facility = shortcut_facility(app)) facility->hand_over_held_keys(caller);
    return Json(nullptr);
}

Result<Json> close_quick_window(webview::App& app) {
    auto* window = app.window(kQuickWindowLabel);
    if (window == nullptr) return Json(nullptr);
    // Queued by the shell, so the page's own call is answered before the page goes away.
    if (auto closed = window->close(); !closed) return std::unexpected(closed.error());
    return Json(nullptr);
}

}  // namespace korvanel::shell
