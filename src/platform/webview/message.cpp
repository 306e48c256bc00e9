// The page's messages to the host, read and checked before the shell acts on them.
#include "platform/webview/message.hpp"

#include <cmath>
#include <limits>

namespace korvanel::webview {

std::size_t json_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > deepest) deepest = depth;
                if (deepest > limit) return deepest;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

std::string argument_error(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Result<Message> read_message(std::string_view text) {
    // Before anything else: even parsing builds a value that a copy would recurse through.
    if (json_depth(text, kMaxMessageDepth) > kMaxMessageDepth) {
        return fail("the command message is nested more than " + std::to_string(kMaxMessageDepth) + " levels deep");
    }
    // The JSON reader ends its input at a NUL byte, which JSON itself never holds outside an escape:
    // the text after one would go unread rather than make the message invalid.
    if (text.find('\0') != std::string_view::npos) return fail("invalid command message");
    // A page's text with a lone surrogate (a synced note's identifier, a file's name) is still its message.
    Json parsed = parse_script_json(text);
    if (!parsed.is_object()) return fail("invalid command message");
    if (const auto shell = parsed.find("shell"); shell != parsed.end()) {
        if (!shell->is_string()) return fail("invalid command message");
        if (*shell == "drag") return ShellRequest{shell->get<std::string>()};
    }
    const auto cmd = parsed.find("cmd");
    if (cmd == parsed.end() || !cmd->is_string()) return fail("invalid command message");
    CommandMessage message{cmd->get<std::string>(), Json::object(), false};
    if (const auto bytes = parsed.find("bytes"); bytes != parsed.end()) {
        if (!bytes->is_boolean()) return fail(argument_error("bytes", message.name, invalid_type(*bytes, "a boolean")));
        message.bytes_payload = bytes->get<bool>();
    }
    if (!message.bytes_payload) {
        // Moved, never copied: the arguments may be large (a file's bytes).
        if (const auto args = parsed.find("args"); args != parsed.end()) message.args = std::move(*args);
    }
    return message;
}

Result<int> read_coordinate(const Json& args, std::string_view key, std::string_view command) {
    const auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end() || it->is_null()) return 0;
    if (!it->is_number()) return fail(argument_error(key, command, invalid_type(*it, "a number")));
    const double value = it->get<double>();
    // Converting a double outside the range of int is undefined; such a point is on no screen.
    if (!std::isfinite(value) || value < static_cast<double>(std::numeric_limits<int>::min()) ||
        value > static_cast<double>(std::numeric_limits<int>::max())) {
        return fail(
            argument_error(key, command, "invalid value: " + describe_json_kind(*it) + ", expected a coordinate"));
    }
    return static_cast<int>(value);
}

}  // namespace korvanel::webview
