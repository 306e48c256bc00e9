// The compiled-in configuration. Nothing here is read at run time, so nothing can change it.
#include "config/app_config.hpp"

#include <array>
#include <charconv>

#include "config/embedded_assets.hpp"
#include "config/service.hpp"

namespace korvanel::config {

// The label must stay in step with the window names listed in page_permissions, or this window
// loses its shell operations.
webview::WindowSettings main_window() {
    webview::WindowSettings window;
    window.label = "main";
    window.page = "index.html";
    window.title = std::string(kProductName);
    window.inner_size = {1280, 820};
    // The smallest size stays below the opening size in both directions, so the window can open at
    // 1280 by 820 and still be shrunk.
    window.min_inner_size = webview::Size{980, 640};
    window.resizable = true;
    window.maximizable = true;
    window.minimizable = true;
    window.closable = true;
    window.decorations = true;
    window.always_on_top = false;
    window.visible = true;
    window.centered = false;
    window.focused = true;
    window.background = {21, 21, 21, 255};
    return window;
}

std::string content_security_policy() {
    const std::string service = "https://" + std::string(kServiceHost);
    // base-uri, frame-ancestors and form-action do not fall back to default-src, so they have to
    // be spelled out. Kinds of content without an entry, such as media, do fall back to it and
    // load from the page's own origin only. The array size must match the list: a larger one would
    // leave empty strings and stray separators in the policy.
    const std::array<std::string, 10> directives{
        "default-src 'self'",
        "script-src 'self'",
        "style-src 'self' 'unsafe-inline'",
        "img-src 'self' data: blob: " + service +
            " https://lh3.googleusercontent.com https://lh4.googleusercontent.com"
            " https://lh5.googleusercontent.com https://lh6.googleusercontent.com",
        "font-src 'self' data:",
        "connect-src 'self' " + service,
        "object-src 'none'",
        "base-uri 'none'",
        "frame-ancestors 'none'",
        "form-action 'none'",
    };
    std::string policy;
    for (const auto& directive : directives) {
        // The separator goes in front of every directive but the first, so the policy has none at
        // its end.
        if (!policy.empty()) policy += "; ";
        policy += directive;
    }
    return policy;
}

// Builds an allow list keyed by operation, where each key maps to the labels of the windows that
// may call it. For example, "emit" in the group "event" becomes "plugin:event|emit", allowed for
// "main" and "quick". Both windows get the same set, so an operation added to an array here is
// opened to both.
webview::PagePermissions page_permissions() {
    static constexpr std::array<std::string_view, 8> app{
        "bundle_type", "identifier",   "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version",     "shell_version"};
    static constexpr std::array<std::string_view, 4> event{"emit", "emit_to", "listen", "unlisten"};
    static constexpr std::array<std::string_view, 2> shortcut{"register", "unregister_all"};
    static constexpr std::array<std::string_view, 28> window{
        "activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"};

    webview::PagePermissions permissions;
    const std::vector<std::string> windows{"main", "quick"};
    // The second parameter is generic because each array's length is part of its type.
    const auto add = [&](std::string_view group, auto const& operations) {
        for (auto operation : operations) {
            permissions.allowed.emplace("plugin:" + std::string(group) + "|" + std::string(operation), windows);
        }
    };
    add("app", app);
    add("event", event);
    add("global-shortcut", shortcut);
    add("window", window);
    return permissions;
}

// Accepts exactly three dot-separated decimal numbers and nothing around them. "1.2.3" gives 1, 2
// and 3, while "1.2", "01.2.3" and "1.2.3-beta" all fail with the whole text quoted in the error.
Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::array<unsigned*, 3> parts{&version.major, &version.minor, &version.patch};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The end test comes first so that empty text, or text ending in a dot, is refused before
        // a character is read. A zero is fine alone, as in "0.1.0", but not in front of another
        // digit.
        if (at == end || *at < '0' || *at > '9' || (*at == '0' && at + 1 != end && at[1] >= '0' && at[1] <= '9')) {
            return fail("invalid version `" + std::string(text) + "`");
        }
        auto [next, ec] = std::from_chars(at, end, *parts[i]);
        // The digit test has already passed, so what fails here is a number too large for
        // unsigned.
        if (ec != std::errc{}) return fail("invalid version `" + std::string(text) + "`");
        at = next;
        if (i < 2) {
            if (at == end || *at != '.') return fail("invalid version `" + std::string(text) + "`");
            ++at;
        }
    }
    // Anything left after the third number, such as a suffix or a fourth part, makes the version
    // invalid.
    if (at != end) return fail("invalid version `" + std::string(text) + "`");
    return version;
}

Result<webview::Context> generated_context(webview::EmbeddedAssets assets) {
    webview::Context context;
    context.identity = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier),
                        std::string(kDescription)};
    context.windows.push_back(main_window());
    context.content_security_policy = content_security_policy();
    context.permissions = page_permissions();
    // The parsed numbers are dropped; the call only checks the build's version text. A malformed
    // one makes main print the error and exit before any window is opened.
    if (auto version = parse_semantic_version(kVersion); !version) return fail(version.error());
    // The parameter is this function's own object, so it can be moved from without copying the
    // assets again.
    context.assets = std::move(assets);
    context.default_icon = default_window_icon();
    return context;
}

}  // namespace korvanel::config
