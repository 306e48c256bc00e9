// Trimming by the Unicode White_Space property, for texts that pages and the service send.
#pragma once

#include <string_view>

namespace korvanel::service {

// `text` (UTF-8) without the White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace korvanel::service
