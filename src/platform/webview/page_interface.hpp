// The page interface script, embedded from page_interface.js at build time.
#pragma once

#include <string_view>

namespace korvanel::webview {

// Null-terminated, for WebKit's C API.
std::string_view page_interface_source();

}  // namespace korvanel::webview
