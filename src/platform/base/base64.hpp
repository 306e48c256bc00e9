// Base64 text of bytes (the standard alphabet, with padding), for bytes that cross to the page as text.
#pragma once

#include <string>
#include <string_view>

namespace korvanel {

std::string base64_encode(std::string_view bytes);

}  // namespace korvanel
