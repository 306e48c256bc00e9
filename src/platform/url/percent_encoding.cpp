// Percent-encoding and decoding as the URL standard defines them.
#include "platform/url/percent_encoding.hpp"

#include "platform/url/code_points.hpp"

namespace korvanel::url {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Gives -1 for anything but a hex digit, so percent_decode tests both digits before it does
// arithmetic with them.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Larger sets call back into the smaller set they extend and add their own characters, so a change
// to query also reaches path, userinfo, component and form_urlencoded.
bool in_encode_set(char32_t c, EncodeSet set) {
    // The C0 control percent-encode set: C0 controls and every code point above "~".
    if (is_c0_control(c) || c > U'~') return true;
    switch (set) {
        case EncodeSet::c0_control: return false;
        case EncodeSet::fragment: return c == U' ' || c == U'"' || c == U'<' || c == U'>' || c == U'`';
        case EncodeSet::query: return c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>';
        case EncodeSet::special_query: return in_encode_set(c, EncodeSet::query) || c == U'\'';
        case EncodeSet::path:
            return in_encode_set(c, EncodeSet::query) || c == U'?' || c == U'^' || c == U'`' || c == U'{' || c == U'}';
        case EncodeSet::userinfo:
            return in_encode_set(c, EncodeSet::path) || c == U'/' || c == U':' || c == U';' || c == U'=' || c == U'@' ||
                   (c >= U'[' && c <= U'^') || c == U'|';
        case EncodeSet::component:
            // The range "$" to "&" takes in "%". The smaller sets leave "%" alone, so "%41" in a
            // path stays "%41", while component turns it into "%2541".
            return in_encode_set(c, EncodeSet::userinfo) || (c >= U'$' && c <= U'&') || c == U'+' || c == U',';
        case EncodeSet::form_urlencoded:
            return in_encode_set(c, EncodeSet::component) || c == U'!' || (c >= U'\'' && c <= U')') || c == U'~';
    }
    return true;
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        // The cast loses nothing: code points above "~" are in every set, so only ASCII gets here.
        out.push_back(static_cast<char>(c));
        return;
    }
    std::string bytes;
    append_utf8(bytes, c);
    // The bytes must be unsigned, or the shift could give a negative index. U+00E9 is the bytes C3
    // A9 and becomes "%C3%A9".
    for (unsigned char byte : bytes) {
        out.push_back('%');
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0F]);
    }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : decode_utf8(text)) append_percent_encoded(out, c, set);
    return out;
}

std::string percent_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The length test comes first to keep both digit reads in bounds; a cut-off "%4" at the
        // end is copied unchanged.
        if (bytes[i] == '%' && i + 2 < bytes.size() && hex_value(bytes[i + 1]) >= 0 && hex_value(bytes[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2])));
            // Skips both digits, so output is not decoded again: "%2541" gives "%41", not "A".
            i += 2;
        } else {
            out.push_back(bytes[i]);
        }
    }
    return out;
}

}  // namespace korvanel::url
