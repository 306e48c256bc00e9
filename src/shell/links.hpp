// Opening links that leave the program: web links in the default browser, mail links in the
// default mail program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"

namespace korvanel::shell {

// Hands a URI to whatever opens it; an error is the reason the desktop gave.
using Launcher = std::function<Result<void>(const std::string& uri)>;

// The desktop's default handler for the URI's scheme, through GIO.
Result<void> launch_default_handler(const std::string& uri);

// The command: null once the link is handed over. Errors: "invalid url", "unsupported url", and
// "failed to open browser: " followed by the desktop's reason.
Result<Json> open_url(std::string_view url);
Result<Json> open_url(std::string_view url, const Launcher& launch);

}  // namespace korvanel::shell
