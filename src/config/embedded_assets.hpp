// The compiled-in front end, generated at build time from src/renderer.
#pragma once

#include <span>
#include <string_view>

#include "platform/webview/context.hpp"

namespace korvanel::config {

webview::EmbeddedAssets embedded_assets();

// Which file each served path was built from; tests compare the two.
struct AssetSource {
    std::string_view path;
    std::string_view file;
};
std::span<const AssetSource> embedded_asset_sources();

}  // namespace korvanel::config
