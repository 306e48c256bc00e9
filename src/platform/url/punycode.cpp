// Punycode encoder and decoder with the parameters that IDNA uses.
#include "platform/url/punycode.hpp"

#include <cstdint>
#include <limits>

namespace korvanel::url {

namespace {

// Encoder and decoder walk the same sequence of states, a code point n and an insert position, and
// the text stores only the distances between insertions as variable-length base-36 numbers. ASCII
// characters come first, then a hyphen, then those numbers. Both sides must feed threshold and
// adapt the same values at the same steps, or their biases drift apart and the text decodes
// wrongly. The "xn--" prefix is neither written nor removed here, and empty input gives empty
// output.
constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 0x80;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// points must not be 0; both callers pass the length including the new code point. The loop brings
// delta down to at most 455, so the last product cannot overflow.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first_time) {
    delta = first_time ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// The result stays within 1 to 26, so kBase - t is never 0 as a divisor. With bias 72, k = 36 and
// 72 give 1, and k = 108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) return kTMin;
    if (k >= bias + kTMax) return kTMax;
    return k - bias;
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::optional<std::uint32_t> decode_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
    return std::nullopt;
}

}  // namespace

std::optional<std::string> punycode_encode(std::u32string_view input) {
    std::string output;
    for (char32_t c : input) {
        if (c < 0x80) output.push_back(static_cast<char>(c));
    }
    const auto basic = static_cast<std::uint32_t>(output.size());
    std::uint32_t handled = basic;
    // A label without ASCII characters gets no hyphen, while an all-ASCII one ends in it: "abc"
    // becomes "abc-".
    if (basic > 0) output.push_back('-');

    std::uint32_t n = kInitialN;
    std::uint32_t delta = 0;
    std::uint32_t bias = kInitialBias;
    while (handled < input.size()) {
        std::uint32_t m = kMax;
        for (char32_t c : input) {
            if (c >= n && c < m) m = c;
        }
        // Dividing here tests whether the product and sum below fit in 32 bits without computing
        // them first.
        if (m - n > (kMax - delta) / (handled + 1)) return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta == 0) return std::nullopt;
            if (c != n) continue;
            // For "bücher", delta is 124 * 6 + 1 = 745, written as the digits 10, 21, 0, which
            // gives "bcher-kva".
            std::uint32_t q = delta;
            for (std::uint32_t k = kBase;; k += kBase) {
                const std::uint32_t t = threshold(k, bias);
                if (q < t) break;
                output.push_back(encode_digit(t + (q - t) % (kBase - t)));
                q = (q - t) / (kBase - t);
            }
            output.push_back(encode_digit(q));
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        // Counts the position after the last character, completing the round before n moves on.
        ++delta;
        ++n;
    }
    return output;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
    std::u32string output;
    // Everything before the last delimiter is copied as basic code points.
    const auto delimiter = input.rfind('-');
    std::size_t in = 0;
    // The last hyphen is the delimiter, so earlier ones belong to the ASCII part. If the only
    // hyphen comes first, it is not skipped and decode_digit rejects it.
    if (delimiter != std::string_view::npos && delimiter > 0) {
        for (std::size_t j = 0; j < delimiter; ++j) {
            const auto c = static_cast<unsigned char>(input[j]);
            if (c >= 0x80) return std::nullopt;
            output.push_back(c);
        }
        in = delimiter + 1;
    }

    std::uint32_t n = kInitialN;
    std::uint32_t i = 0;
    std::uint32_t bias = kInitialBias;
    while (in < input.size()) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= input.size()) return std::nullopt;
            const auto digit = decode_digit(input[in++]);
            if (!digit) return std::nullopt;
            if (*digit > (kMax - i) / w) return std::nullopt;
            i += *digit * w;
            const std::uint32_t t = threshold(k, bias);
            if (*digit < t) break;
            if (w > kMax / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        const auto length = static_cast<std::uint32_t>(output.size() + 1);
        // i is 0 only before the first insertion, since each one ends with ++i; this matches the
        // encoder's handled == basic.
        bias = adapt(i - old_i, length, old_i == 0);
        if (i / length > kMax - n) return std::nullopt;
        // i holds both results: for "bcher-kva" it is 745 with length 6, so n rises by 124 to
        // U+00FC and the insert position is 1.
        n += i / length;
        i %= length;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

}  // namespace korvanel::url
