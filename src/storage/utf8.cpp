// UTF-8 validation by the well-formed byte sequence table of Unicode, with a fast path for ASCII.
#include "storage/utf8.hpp"

#include "platform/base/utf8.hpp"

#include <cstdio>
#include <cstring>

namespace korvanel::storage {

namespace {

// Length of the valid sequence at `index`, or the error found there.
struct Step {
    // Stays 0 whenever error is set, so a caller has to look at error before advancing by length;
    // otherwise its scan would stay on the same index forever.
    std::size_t length = 0;
    std::optional<Utf8Error> error;
};

Step step_at(std::span<const std::uint8_t> bytes, std::size_t index) {
    const std::uint8_t lead = bytes[index];
    if (lead < 0x80) return {1, std::nullopt};
    const std::size_t length = utf8_sequence_length(lead);
    // A byte that can start no sequence is an error of length 1, so the bytes after it are judged
    // afresh.
    if (length == 0) return {0, Utf8Error{index, 1}};
    for (std::size_t k = 1; k < length; ++k) {
        // The end of input is tested before byte k is read. For E2 82 at the very end, k = 2 is
        // past the end, so the error carries no length; for E2 82 41 the byte 41 does not fit, and
        // the error length is 2, leaving out the 41 because it may start a character of its own.
        if (index + k >= bytes.size()) return {0, Utf8Error{index, std::nullopt}};
        if (!utf8_fits(lead, k, bytes[index + k])) return {0, Utf8Error{index, k}};
    }
    return {length, std::nullopt};
}

void append_escaped(std::string& out, std::uint32_t code_point, std::string_view encoded) {
    switch (code_point) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\0': out += "\\0"; return;
        default: break;
    }
    if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(code_point));
        out += buffer;
        return;
    }
    out += encoded;
}

// Expects one whole sequence already accepted by step_at, since nothing is checked here. E2 82 AC
// gives 0x2, then 0x2 << 6 | 0x02 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
std::uint32_t decode(std::span<const std::uint8_t> sequence) {
    if (sequence.size() == 1) return sequence[0];
    // Indexed by the sequence length; the entries for 0 and 1 only fill the places before the
    // two-byte mask.
    static constexpr std::uint8_t lead_masks[] = {0, 0, 0x1F, 0x0F, 0x07};
    std::uint32_t code_point = sequence[0] & lead_masks[sequence.size()];
    for (std::size_t k = 1; k < sequence.size(); ++k) code_point = code_point << 6 | (sequence[k] & 0x3F);
    return code_point;
}

}  // namespace

std::optional<Utf8Error> find_utf8_error(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    std::size_t index = 0;
    while (index < size) {
        const std::uint8_t lead = bytes[index];
        if (lead < 0x80) {
            // Runs of ASCII, eight bytes at a time, are most of any document.
            ++index;
            while (index + 8 <= size) {
                std::uint64_t word = 0;
                std::memcpy(&word, bytes.data() + index, sizeof word);
                // The mask tests the top bit of all eight bytes at once, so byte order does not
                // matter. The index stays put on a hit, and the outer loop walks up to the
                // non-ASCII byte.
                if (word & 0x8080808080808080ULL) break;
                index += 8;
            }
            continue;
        }
        // Two-byte forms (Cyrillic, accented Latin) are the common case of the rest.
        if (lead >= 0xC2 && lead <= 0xDF && index + 1 < size && utf8_fits(lead, 1, bytes[index + 1])) {
            index += 2;
            continue;
        }
        // A two-byte form that failed the shortcut also lands here, which decides between a bad
        // byte and a cut-off end.
        const Step step = step_at(bytes, index);
        if (step.error) return step.error;
        index += step.length;
    }
    return std::nullopt;
}

std::optional<Utf8Error> find_utf8_error(std::string_view text) {
    return find_utf8_error(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string describe_utf8_error(const Utf8Error& error) {
    if (error.error_length) {
        return "invalid utf-8 sequence of " + std::to_string(*error.error_length) + " bytes from index " +
               std::to_string(error.valid_up_to);
    }
    return "incomplete utf-8 byte sequence from index " + std::to_string(error.valid_up_to);
}

std::string quote_bytes(std::string_view text) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::string out = "\"";
    std::size_t index = 0;
    while (index < bytes.size()) {
        const Step step = step_at(bytes, index);
        if (step.error) {
            // An invalid sequence, or an unfinished one at the end, is shown byte by byte.
            const std::size_t bad = step.error->error_length.value_or(bytes.size() - index);
            for (std::size_t k = 0; k < bad; ++k) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(bytes[index + k]));
                out += buffer;
            }
            // At least one byte is skipped, so the loop moves on and decoding resumes right after
            // the bad bytes.
            index += bad;
            continue;
        }
        const auto sequence = bytes.subspan(index, step.length);
        append_escaped(out, decode(sequence), text.substr(index, step.length));
        index += step.length;
    }
    out += '"';
    return out;
}

}  // namespace korvanel::storage
