// The page's command message reader: any text gives a message or an error, never more nesting than
// the limit, and a message's arguments read as the dispatcher reads them.
#include <functional>

#include "driver.hpp"
#include "platform/webview/message.hpp"
#include "shell/arguments.hpp"

namespace {

using korvanel::Json;
using korvanel::fuzz::check;

std::size_t depth_of(const Json& value) {
    if (!value.is_structured()) return 0;
    std::size_t deepest = 0;
    for (const auto& element : value) deepest = std::max(deepest, depth_of(element));
    return deepest + 1;
}

}  // namespace

void fuzz_one(std::span<const std::uint8_t> bytes) {
    namespace webview = korvanel::webview;
    const std::string_view text = korvanel::fuzz::text_of(bytes);
    const auto message = webview::read_message(text);
    const Json parsed = webview::json_depth(text, webview::kMaxMessageDepth) > webview::kMaxMessageDepth
                            ? Json()
                            : Json::parse(text, nullptr, false);
    // The JSON reader ends its input at a NUL byte; past one the text is no JSON at all.
    const bool has_nul = text.find('\0') != std::string_view::npos;
    if (!has_nul && !parsed.is_discarded() && !parsed.is_null()) {
        check(webview::json_depth(text, 10000) == depth_of(parsed), "json_depth differs from the parsed value's depth");
    }
    if (!message) {
        check(!message.error().empty(), "a refused message has no reason");
        return;
    }
    check(!has_nul, "a message was read from text with a NUL byte");
    check(parsed.is_object(), "a message was read from text that is not a JSON object");
    check(depth_of(parsed) <= webview::kMaxMessageDepth, "a message nested beyond the limit was read");
    if (const auto* shell = std::get_if<webview::ShellRequest>(&*message)) {
        check(shell->name == "drag", "an unknown shell request was read");
        return;
    }
    const auto& command = std::get<webview::CommandMessage>(*message);
    check(parsed.contains("cmd") && parsed["cmd"] == command.name, "the command name differs from the text's");
    if (command.bytes_payload) {
        check(command.args == Json::object(), "a bytes payload kept arguments");
    } else if (parsed.contains("args")) {
        check(command.args == parsed["args"], "the arguments differ from the text's");
    }
    for (const char* key : {"x", "y"}) {
        const auto coordinate = webview::read_coordinate(command.args, key, command.name);
        if (coordinate) {
            const auto it = command.args.is_object() ? command.args.find(key) : command.args.end();
            const bool absent = it == command.args.end() || it->is_null();
            check(absent ? *coordinate == 0 : it->is_number(), "read_coordinate accepted a value that is no number");
        }
    }
    // Every argument the message carries, read by every kind the dispatcher reads.
    const korvanel::shell::Arguments arguments(command.args, command.name, command.bytes_payload);
    if (command.args.is_object()) {
        for (const auto& [key, value] : command.args.items()) {
            (void)value;
            (void)arguments.text(key);
            (void)arguments.optional_count(key);
            (void)arguments.bytes(key);
            (void)arguments.headers(key);
        }
    }
}
