// What the shell needs to run the application: identity, windows, page policy, permissions, assets.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/shell.hpp"

namespace korvanel::webview {

// One compiled-in front-end file, Brotli-compressed as a whole.
struct EmbeddedAsset {
    std::string_view path;  // absolute within the app origin, with the leading "/"
    std::span<const std::uint8_t> compressed;
    std::size_t size = 0;  // decompressed length
};

enum class SourceKind { script, style };

struct SourceHash {
    SourceKind kind = SourceKind::script;
    std::string_view source;  // a policy source such as 'sha256-...'
};

struct EmbeddedAssets {
    std::span<const EmbeddedAsset> table;
    std::span<const SourceHash> global_script_hashes;
    // Page path to the hashes of that page's own inline scripts and styles.
    std::map<std::string, std::vector<SourceHash>, std::less<>> page_hashes;
};

// The shell's own operations a page may call, by operation name, with the window labels allowed.
struct PagePermissions {
    std::map<std::string, std::vector<std::string>, std::less<>> allowed;
};

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
};

struct Context {
    AppIdentity identity;
    std::vector<WindowSettings> windows;
    std::string content_security_policy;
    PagePermissions permissions;
    EmbeddedAssets assets;
    Icon default_icon;
};

// The origin every page of the program is served from; local storage is keyed by it, so it never changes.
inline constexpr std::string_view kAppScheme = "korvanel";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "korvanel://localhost";

}  // namespace korvanel::webview
