// Lossy UTF-8 decoding after the Unicode standard's practice of substituting maximal subparts.
#include "platform/http/utf8.hpp"

#include "platform/base/utf8.hpp"

namespace korvanel::http {

namespace {

// Turns a byte stream into valid UTF-8 text, with U+FFFD for what does not decode. Each feed first
// tries to complete the sequence left by the previous piece, then copies ASCII runs and whole
// sequences, and keeps an unfinished tail in m_pending. A stream must end with finish, or that
// tail is lost; decode_utf8 runs both steps over one buffer.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

using korvanel::utf8_fits;
using korvanel::utf8_sequence_length;

}  // namespace

void Utf8Decoder::feed(std::string_view bytes, std::string& out) {
    std::size_t i = 0;
    if (m_pending_size > 0) {
        const auto lead = static_cast<unsigned char>(m_pending[0]);
        const std::size_t length = utf8_sequence_length(lead);
        while (i < bytes.size() && m_pending_size < length) {
            if (!utf8_fits(lead, m_pending_size, static_cast<unsigned char>(bytes[i]))) break;
            m_pending[m_pending_size++] = bytes[i++];
        }
        if (m_pending_size == length) {
            out.append(m_pending.data(), length);
        } else if (i == bytes.size()) {
            return;  // still incomplete: wait for more
        } else {
            out += kReplacement;  // cut short; the byte that did not fit is read again below
        }
        // Cleared before the main loop, which may store a new tail from index 0.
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
        const std::size_t length = utf8_sequence_length(lead);
        // No sequence starts with this byte, so it is replaced alone and the loop moves on by one.
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t k = 1;
        while (k < length && i + k < size && utf8_fits(lead, k, data[i + k])) ++k;
        if (k == length) {
            out.append(bytes.data() + i, length);
        } else if (i + k == size) {
            // Every byte so far fits, so nothing is written yet: E2 82 waits here, and AC in the
            // next piece completes the euro sign.
            for (std::size_t j = 0; j < k; ++j) m_pending[j] = bytes[i + j];
            m_pending_size = k;
            return;
        } else {
            out += kReplacement;
        }
        // Skips only the bytes that fitted: in E2 82 41, k is 2, so one U+FFFD is written and 41
        // is read next as "A".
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
