// The two UTF-8 readers against a reference built from code points: the lossy decoder (whole and
// fed in pieces) and the validator's error position and length.
#include <algorithm>
#include <optional>

#include "driver.hpp"
#include "platform/http/utf8.hpp"
#include "storage/utf8.hpp"

namespace {

using korvanel::fuzz::check;

// Whether the bytes are a whole well-formed character (`whole`) or the beginning of one.
struct Reference {
    static std::size_t length_from_bits(unsigned char lead) {
        if (lead < 0x80) return 1;
        if ((lead & 0xE0) == 0xC0) return 2;
        if ((lead & 0xF0) == 0xE0) return 3;
        if ((lead & 0xF8) == 0xF0) return 4;
        return 0;
    }
    // The scalar values the bytes could still become: [low, high], or nothing.
    static bool could_be(std::string_view bytes, bool whole) {
        const std::size_t n = length_from_bits(static_cast<unsigned char>(bytes[0]));
        if (n == 0 || bytes.size() > n || (whole != (bytes.size() == n))) return false;
        static constexpr std::uint32_t lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        std::uint32_t value = static_cast<unsigned char>(bytes[0]) & lead_bits[n];
        for (std::size_t i = 1; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if ((c & 0xC0) != 0x80) return false;
            value = (value << 6) | (c & 0x3F);
        }
        const std::size_t missing = 6 * (n - bytes.size());
        const std::uint64_t low = std::uint64_t{value} << missing;
        const std::uint64_t high = low | ((std::uint64_t{1} << missing) - 1);
        // Some value of [low, high] is at least the smallest of this length, at most U+10FFFF, and
        // not a surrogate.
        const std::uint64_t from = std::max<std::uint64_t>(low, smallest[n]);
        const std::uint64_t to = std::min<std::uint64_t>(high, 0x10FFFF);
        if (from > to) return false;
        return !(from >= 0xD800 && to <= 0xDFFF);
    }
    bool is_prefix(std::string_view bytes) const { return could_be(bytes, false); }
    bool is_whole(std::string_view bytes) const { return could_be(bytes, true); }

    // At `at`: the length of the well-formed character there, or of the maximal subpart that is not one
    // (0 when the byte cannot start anything), and whether it is whole.
    std::pair<std::size_t, bool> step(std::string_view text, std::size_t at) const {
        for (std::size_t n = 1; n <= 4 && at + n <= text.size(); ++n) {
            const auto piece = text.substr(at, n);
            if (is_whole(piece)) return {n, true};
            if (!is_prefix(piece)) return {n - 1, false};
        }
        return {std::min<std::size_t>(4, text.size() - at), false};
    }
};

const Reference& reference() {
    static const Reference value;
    return value;
}

std::string reference_decode(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto [n, whole] = reference().step(text, at);
        if (whole) {
            out += text.substr(at, n);
        } else {
            out += "\xEF\xBF\xBD";
        }
        at += std::max<std::size_t>(n, 1);
    }
    return out;
}

std::optional<korvanel::storage::Utf8Error> reference_error(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [n, whole] = reference().step(text, at);
        if (whole) {
            at += n;
            continue;
        }
        korvanel::storage::Utf8Error error{.valid_up_to = at};
        // A valid beginning cut by the end of the input could still have become a character.
        if (n == 0 || at + n < text.size()) error.error_length = std::max<std::size_t>(n, 1);
        return error;
    }
    return std::nullopt;
}

}  // namespace

void fuzz_one(std::span<const std::uint8_t> bytes) {
    // The first byte chooses where the stream is cut; the rest is the stream.
    if (bytes.empty()) return;
    const unsigned step = bytes[0] % 7 + 1;
    const std::string_view text = korvanel::fuzz::text_of(bytes.subspan(1));

    const std::string whole = korvanel::http::decode_utf8(text);
    check(whole == reference_decode(text), "decode_utf8 differs from the reference");
    check(!korvanel::storage::find_utf8_error(whole).has_value(), "decode_utf8 gave text that is not UTF-8");

    korvanel::http::Utf8Decoder decoder;
    std::string pieces;
    for (std::size_t at = 0; at < text.size(); at += step) decoder.feed(text.substr(at, step), pieces);
    decoder.finish(pieces);
    check(pieces == whole, "decoding in pieces differs from decoding at once");

    const auto error = korvanel::storage::find_utf8_error(text);
    const auto expected = reference_error(text);
    check(error.has_value() == expected.has_value(), "find_utf8_error: valid or not differs from the reference");
    if (error) {
        check(error->valid_up_to == expected->valid_up_to, "find_utf8_error: valid_up_to differs from the reference");
        check(error->error_length == expected->error_length,
              "find_utf8_error: error_length differs from the reference");
        check(!korvanel::storage::describe_utf8_error(*error).empty(), "describe_utf8_error gave nothing");
    }
    const std::span<const std::uint8_t> raw = bytes.subspan(1);
    const auto raw_error = korvanel::storage::find_utf8_error(raw);
    check(raw_error.has_value() == error.has_value(), "the span and text forms of find_utf8_error differ");

    const std::string quoted = korvanel::storage::quote_bytes(text);
    check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"', "quote_bytes is not quoted");
    check(!korvanel::storage::find_utf8_error(quoted).has_value(), "quote_bytes gave text that is not UTF-8");
    const std::string_view inner = std::string_view(quoted).substr(1, quoted.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const auto c = static_cast<unsigned char>(inner[i]);
        check(c >= 0x20 && c != 0x7F, "quote_bytes left a control character");
        if (c == '\\') {
            ++i;
        } else {
            check(c != '"', "quote_bytes left a quote unescaped");
        }
    }
}
