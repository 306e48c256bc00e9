// JSON as it crosses the bridge: key order is kept, because reply records have a fixed order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace korvanel {

using Json = nlohmann::ordered_json;

// The JSON reader's description of a value that has the wrong kind, as argument errors quote it:
// null, boolean `true`, integer `5`, floating point `1.5`, string "a", sequence, map.
std::string describe_json_kind(const Json& value);

// "invalid type: <kind found>, expected <what>".
std::string invalid_type(const Json& value, std::string_view expected);

}  // namespace korvanel
