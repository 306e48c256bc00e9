// JSON as it crosses the bridge: key order is kept, because reply records have a fixed order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvanel {

using Json = nlohmann::ordered_json;

// The JSON reader's description of a value that has the wrong kind, as argument errors quote it:
// null, boolean `true`, integer `5`, floating point `1.5`, string "a", sequence, map.
std::string describe_json_kind(const Json& value);

// "invalid type: <kind found>, expected <what>".
std::string invalid_type(const Json& value, std::string_view expected);

// Reads a JSON text as a page's script writes it. A script's strings may hold lone surrogates, which
// JSON.stringify writes as escapes ("\ud800") that are valid JSON but stand for no character: each reads
// as U+FFFD, as a WHATWG decoder reads them, so one such text never makes the whole value unreadable.
// A discarded value when the text is not JSON.
// With `callback`, as Json::parse takes one (to keep only part of the value).
Json parse_script_json(std::string_view text, const Json::parser_callback_t& callback = nullptr);

// The text with each escaped lone surrogate written as "\ufffd" instead (the same length); `text`
// itself, unchanged and uncopied, when it holds none.
std::string_view without_lone_surrogates(std::string_view text, std::string& storage);

}  // namespace korvanel
