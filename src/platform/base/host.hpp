// What a command body may ask of the host besides its arguments; both are safe from any thread.
#pragma once

#include <functional>
#include <string_view>

#include "platform/base/json.hpp"

namespace korvanel {

// Sends one event to every page that listens for it; the shell carries it to the UI thread.
using EmitFn = std::function<void(std::string_view event, Json payload)>;

// Ends the event loop and then the process with the given code.
using ExitFn = std::function<void(int code)>;

}  // namespace korvanel
