// Lossy UTF-8 decoding after the Unicode standard's practice of substituting maximal subparts.
#include "platform/http/utf8.hpp"

namespace korvanel::http {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bytes in a well-formed sequence that starts with `lead`; 0 when `lead` cannot start one.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `byte` may stand at `position` (1 to 3) of a sequence led by `lead`. The second byte's
// range is narrower for some leads: that is what rules out overlong forms, surrogates and values
// beyond U+10FFFF.
bool fits(unsigned char lead, std::size_t position, unsigned char byte) {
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

}  // namespace

void Utf8Decoder::feed(std::string_view bytes, std::string& out) {
    std::size_t i = 0;
    if (m_pending_size > 0) {
        const auto lead = static_cast<unsigned char>(m_pending[0]);
        const std::size_t length = sequence_length(lead);
        while (i < bytes.size() && m_pending_size < length) {
            if (!fits(lead, m_pending_size, static_cast<unsigned char>(bytes[i]))) break;
            m_pending[m_pending_size++] = bytes[i++];
        }
        if (m_pending_size == length) {
            out.append(m_pending.data(), length);
        } else if (i == bytes.size()) {
            return;  // still incomplete: wait for more
        } else {
            out += kReplacement;  // cut short; the byte that did not fit is read again below
        }
        m_pending_size = 0;
    }

    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    while (i < size) {
        std::size_t run = i;
        while (run < size && data[run] < 0x80) ++run;
        if (run > i) {
            out.append(bytes.data() + i, run - i);
            i = run;
            continue;
        }
        const unsigned char lead = data[i];
        const std::size_t length = sequence_length(lead);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t k = 1;
        while (k < length && i + k < size && fits(lead, k, data[i + k])) ++k;
        if (k == length) {
            out.append(bytes.data() + i, length);
        } else if (i + k == size) {
            for (std::size_t j = 0; j < k; ++j) m_pending[j] = bytes[i + j];
            m_pending_size = k;
            return;
        } else {
            out += kReplacement;
        }
        i += k;
    }
}

void Utf8Decoder::finish(std::string& out) {
    if (m_pending_size > 0) out += kReplacement;
    m_pending_size = 0;
}

std::string decode_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    Utf8Decoder decoder;
    decoder.feed(bytes, text);
    decoder.finish(text);
    return text;
}

}  // namespace korvanel::http
