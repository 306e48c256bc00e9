// Reading a page's message to the host: its nesting bounded before it is parsed, its shape checked
// before anything acts on it. No GTK or WebKit here, so the reader is tested on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"

namespace korvanel::webview {

// Deeper than any message of the page interface: copying, serialising or freeing a JSON value
// recurses once per level, and a page's message must never be able to exhaust the host's stack.
inline constexpr std::size_t kMaxMessageDepth = 64;

// {"shell": "drag"}: a request of the page interface itself, not a command.
struct ShellRequest {
    std::string name;
};

// {"cmd": name, "args": {...}} or {"cmd": name, "bytes": true}.
struct CommandMessage {
    std::string name;
    Json args;  // as the page sent it (an object unless the page misbehaves)
    bool bytes_payload = false;
};

using Message = std::variant<ShellRequest, CommandMessage>;

// The deepest nesting of arrays and objects in a JSON text, counted without parsing it; stops
// counting once past `limit`.
std::size_t json_depth(std::string_view text, std::size_t limit);

// The message, or the text the page's call is refused with.
Result<Message> read_message(std::string_view text);

// "invalid args `<key>` for command `<command>`: <reason>", the form of every argument error.
std::string argument_error(std::string_view key, std::string_view command, std::string_view reason);

// A screen coordinate of a shell operation: a number in the range of an int, absent meaning 0.
Result<int> read_coordinate(const Json& args, std::string_view key, std::string_view command);

}  // namespace korvanel::webview
