// Base64 encoding, written for speed: a 20 MiB download is encoded in one pass into a text sized once.
#include "platform/base/base64.hpp"

namespace korvanel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string text((bytes.size() + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* out = text.data();
    std::size_t left = bytes.size();
    for (; left >= 3; left -= 3, in += 3, out += 4) {
        const unsigned group = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
        out[0] = kAlphabet[group >> 18];
        out[1] = kAlphabet[(group >> 12) & 0x3F];
        out[2] = kAlphabet[(group >> 6) & 0x3F];
        out[3] = kAlphabet[group & 0x3F];
    }
    // The last one or two bytes; the text already ends in the padding they need.
    if (left > 0) {
        const unsigned group = (unsigned{in[0]} << 16) | (left == 2 ? unsigned{in[1]} << 8 : 0U);
        out[0] = kAlphabet[group >> 18];
        out[1] = kAlphabet[(group >> 12) & 0x3F];
        if (left == 2) out[2] = kAlphabet[(group >> 6) & 0x3F];
    }
    return text;
}

}  // namespace korvanel
