// The notes service's one host: the URL rules, the default base address and the page policy all use it.
#pragma once

#include <string_view>

namespace korvanel::config {

// Lower case, as the URL parser serialises hosts.
inline constexpr std::string_view kServiceHost = "api.korvanel.app";
inline constexpr std::string_view kApiBaseUrl = "https://api.korvanel.app";

}  // namespace korvanel::config
