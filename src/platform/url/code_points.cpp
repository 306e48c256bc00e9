// UTF-8 decoding and encoding for the URL parser, which works on code points.
#include "platform/url/code_points.hpp"

namespace korvanel::url {

// Converts text between UTF-8 and code points, with two byte-wise ASCII helpers. Decoding does not
// reject input: the lead byte fixes the sequence length and the range of the second byte, each
// continuation byte adds six bits, and ill-formed parts become U+FFFD. Encoding runs through
// append_utf8, which chooses one to four bytes by the size of the value. A round trip therefore
// restores well-formed text exactly, while replaced parts come back as the bytes EF BF BD.
std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // Length of the sequence and the range its second byte must fall in (this excludes overlong
        // forms, surrogates and values beyond U+10FFFF in one place).
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t value = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Stray continuation bytes and the leads C0, C1 and F5 to FF end up here, and one byte
            // is consumed.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        std::size_t taken = 1;
        bool complete = true;
        for (; taken < length; ++taken) {
            if (i + taken >= bytes.size()) {
                complete = false;
                break;
            }
            const auto next = static_cast<unsigned char>(bytes[i + taken]);
            const unsigned char lo = taken == 1 ? low : 0x80;
            const unsigned char hi = taken == 1 ? high : 0xBF;
            // The offending byte is not counted in taken, so it is read again as a new lead: E2 82
            // 41 gives U+FFFD and then 'A'.
            if (next < lo || next > hi) {
                complete = false;
                break;
            }
            // For E2 82 AC the value goes from 2 to 0x82 to 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        out.push_back(complete ? value : char32_t{0xFFFD});
        i += taken;
    }
    return out;
}

// The caller must pass a code point up to U+10FFFF that is not a surrogate, as decode_utf8 yields.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t c : code_points) append_utf8(out, c);
    return out;
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass as ASCII without
        // the cast.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    // Bytes from 0x80 up are left unchanged, so UTF-8 sequences in the text stay intact.
    for (char& c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace korvanel::url
