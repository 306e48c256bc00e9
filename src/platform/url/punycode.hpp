// Punycode (RFC 3492), the encoding of the labels of international domain names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvanel::url {

// Encodes a label's code points; nullopt only when the arithmetic would overflow.
std::optional<std::string> punycode_encode(std::u32string_view label);

// Decodes the part of an A-label after "xn--"; nullopt for a text that is not valid Punycode.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace korvanel::url
