// The well-formed UTF-8 byte sequences of the Unicode standard, which every decoder here follows.
#pragma once

#include <cstddef>

namespace korvanel {

// Bytes in a well-formed sequence that starts with `lead`; 0 when `lead` cannot start one.
constexpr std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `byte` may stand at `position` (1 to 3) of a sequence led by `lead`. The second byte's
// range is narrower for some leads: that is what rules out overlong forms, surrogates and values
// beyond U+10FFFF.
constexpr bool utf8_fits(unsigned char lead, std::size_t position, unsigned char byte) {
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (position == 1) {
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    return byte >= low && byte <= high;
}

}  // namespace korvanel
