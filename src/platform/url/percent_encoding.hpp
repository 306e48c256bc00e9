// The percent-encode sets of the URL standard, percent-encoding of code points and percent-decoding.
#pragma once

#include <string>
#include <string_view>

namespace korvanel::url {

// Each set contains the one before it in this list, except special_query, which is query plus "'".
enum class EncodeSet {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    form_urlencoded,
};

bool in_encode_set(char32_t code_point, EncodeSet set);

// UTF-8 percent-encode: appends the code point itself, or each of its UTF-8 bytes as "%XX".
void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);

// Percent-encodes every code point of a UTF-8 text.
std::string percent_encode(std::string_view text, EncodeSet set);

// Turns each "%XX" with two hex digits into its byte; everything else stays as it is.
std::string percent_decode(std::string_view bytes);

}  // namespace korvanel::url
