// The compiled-in front end, generated at build time from src/renderer.
#pragma once

#include <span>
#include <string_view>

#include "platform/webview/context.hpp"

namespace korvanel::config {

webview::EmbeddedAssets embedded_assets();

// Which files each served path was built from (several are joined by a newline, and named here one
// per line); tests compare the two.
struct AssetSource {
    std::string_view path;
    std::string_view files;
};
std::span<const AssetSource> embedded_asset_sources();

// The bundle icon's 16 by 16 image, which windows show until the app's own icon is set.
webview::Icon default_window_icon();

}  // namespace korvanel::config
