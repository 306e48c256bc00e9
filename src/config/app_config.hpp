// The application configuration compiled into the host: identity, the main window, policy, permissions.
#pragma once

#include <string>

#include "platform/base/result.hpp"
#include "platform/webview/context.hpp"

namespace korvanel::config {

inline constexpr std::string_view kProductName = "KORVANEL";
// The build's version: CMake's project version, the one place it is written (the pages' configuration script
// gets the same text from the build).
inline constexpr std::string_view kVersion = KORVANEL_VERSION;
inline constexpr std::string_view kIdentifier = "app.korvanel.desktop";
inline constexpr std::string_view kDescription = "KORVANEL lightweight desktop client";

webview::WindowSettings main_window();

// The policy applied to every page; served HTML pages get their hashes and nonces added.
std::string content_security_policy();

// The shell's own operations each window may call; the program's commands are not governed here.
webview::PagePermissions page_permissions();

struct SemanticVersion {
    unsigned major = 0, minor = 0, patch = 0;
};
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Straight-line construction of the constant configuration around the embedded assets.
Result<webview::Context> generated_context(webview::EmbeddedAssets assets);

}  // namespace korvanel::config
