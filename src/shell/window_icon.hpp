// The application icon compiled into the host, and setting it on the windows.
#pragma once

#include <cstdint>
#include <span>

#include "platform/base/result.hpp"
#include "platform/webview/shell.hpp"

namespace korvanel::shell {

// The PNG bytes of icons/icon.png, embedded at build time.
std::span<const std::uint8_t> embedded_icon_png();

// PNG bytes to 8-bit straight RGBA rows, or the decoder's description of what is wrong.
Result<webview::Icon> decode_png_rgba(std::span<const std::uint8_t> png);

// The embedded icon, decoded afresh on every call.
Result<webview::Icon> app_icon();

// Gives every window the icon; a failure to decode or to set it leaves the windows as they were.
void set_window_icons(webview::App& app);

}  // namespace korvanel::shell
