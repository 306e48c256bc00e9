// Serving the embedded front end: path look-up with fallbacks, media types and the page policy.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/context.hpp"

namespace korvanel::webview {

// The placeholder an inline style element carries where the served page needs a fresh nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__KORVANEL_STYLE_NONCE__";

struct ServedAsset {
    std::string path;  // the table entry that answered
    std::string media_type;
    std::vector<std::uint8_t> body;
    std::optional<std::string> content_security_policy;  // HTML pages only
};

// The table entry for a request path: the path itself, then with ".html", then "/index.html" under it,
// and finally the main page, so an unknown path yields "index.html".
const EmbeddedAsset* find_asset(const EmbeddedAssets& assets, std::string_view path);

std::string media_type_for(std::string_view path);

std::optional<std::vector<std::uint8_t>> decompress(const EmbeddedAsset& asset);

// `make_nonce` is injected so tests can see where each nonce went.
std::optional<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view policy, std::string_view path,
                                       const std::function<std::string()>& make_nonce);

// The page policy for one HTML page: page hashes join script-src, and each nonce joins style-src.
std::string page_policy(std::string_view policy, std::span<const SourceHash> script_hashes,
                        std::span<const std::string> style_nonces);

std::string random_nonce();

}  // namespace korvanel::webview
