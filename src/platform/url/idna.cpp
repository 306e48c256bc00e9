// Domain to ASCII: UTS 46 processing through libidn2, arranged label by label so that the URL
// standard's settings hold where libidn2 itself would be stricter.
//
// libidn2 always applies the hyphen rules (CheckHyphens) and the DNS length limits
// (VerifyDnsLength), which the URL standard turns off, and it judges labels that are pure ASCII.
// Hence: an ASCII label is only lower-cased (an "xn--" one is decoded and checked when the domain
// is not all ASCII), and a Unicode label that libidn2 refuses for hyphens or length alone is mapped
// in pieces cut where no mapping, normalisation or joining rule can reach across the cut. A piece
// that libidn2 refuses on its own (a combining mark after a hyphen) fails the label, and a label
// with right-to-left characters is never cut. A label too long for libidn2 is cut only between
// two ASCII letters, so a long label with no such pair still fails.
// What remains different is libidn2's own character tables: it refuses symbols that UTS 46 admits
// but IDNA2008 does not (such as U+2665) and it carries an older mapping table. Like libidn2, the
// bidi rule is applied to each label that has right-to-left characters, not to the other labels of
// such a domain.
#include <idn2.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/url/code_points.hpp"
#include "platform/url/host.hpp"
#include "platform/url/punycode.hpp"

namespace korvanel::url {

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using IdnString = std::unique_ptr<char, FreeDeleter>;

// The code points that UTS 46 maps to "." before it splits a domain into labels.
constexpr bool is_label_separator(char32_t c) { return c == U'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

std::vector<std::u32string> split(std::u32string_view text, char32_t separator) {
    std::vector<std::u32string> parts(1);
    for (char32_t c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    return parts;
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--";
}

enum class IdnOutcome { ok, hyphen_or_length, refused };

// libidn2's non-transitional UTS 46 lookup of one label; the result is lower-case ASCII.
IdnOutcome idn2_label(const std::string& label, std::string& out) {
    char* raw = nullptr;
    const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(label.c_str()),
                                  reinterpret_cast<std::uint8_t**>(&raw), IDN2_NONTRANSITIONAL);
    IdnString owned(raw);
    if (rc == IDN2_OK) {
        out = owned.get();
        return IdnOutcome::ok;
    }
    if (rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND || rc == IDN2_TOO_BIG_LABEL || rc == IDN2_TOO_BIG_DOMAIN ||
        rc == IDN2_PUNYCODE_BIG_OUTPUT) {
        return IdnOutcome::hyphen_or_length;
    }
    return IdnOutcome::refused;
}

// Turns libidn2's output back into code points: its "xn--" labels decoded, the others as they are.
std::optional<std::u32string> mapped_form(std::string_view ascii) {
    std::u32string out;
    bool first = true;
    for (const auto& part : split(decode_utf8(ascii), U'.')) {
        if (!first) out.push_back(U'.');
        first = false;
        const std::string label = encode_utf8(part);
        if (starts_with_ace_prefix(label)) {
            auto decoded = punycode_decode(std::string_view(label).substr(4));
            if (!decoded) return std::nullopt;
            out += *decoded;
        } else {
            out += part;
        }
    }
    return out;
}

// The blocks of the right-to-left scripts. The bidi rule judges a label as a whole, so a label with
// any of these is never cut into pieces: libidn2 alone judges it, which errs only on the strict side.
bool may_be_right_to_left(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// Cuts a label before and after each hyphen, and between two ASCII letters once a piece is long.
// No UTS 46 mapping, canonical composition or joining context spans such a cut.
std::vector<std::u32string> safe_pieces(std::u32string_view label) {
    constexpr std::size_t kPieceLength = 24;
    std::vector<std::u32string> pieces;
    std::u32string current;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char32_t c = label[i];
        const bool letter_pair = i > 0 && is_ascii_alpha(label[i - 1]) && is_ascii_alpha(c);
        if (c == U'-' || (letter_pair && current.size() >= kPieceLength)) {
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
        }
        if (c == U'-') {
            pieces.emplace_back(1, U'-');
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

bool is_valid_a_label(const std::string& lower, int depth);

// Encodes mapped code points, which may hold dots that the mapping produced, as ASCII labels.
std::optional<std::string> encode_mapped(std::u32string_view mapped, int depth) {
    std::string out;
    bool first = true;
    for (const auto& label : split(mapped, U'.')) {
        if (!first) out.push_back('.');
        first = false;
        const std::string text = encode_utf8(label);
        if (is_ascii(text)) {
            const std::string lower = ascii_lowercase(text);
            if (starts_with_ace_prefix(lower) && !is_valid_a_label(lower, depth + 1)) return std::nullopt;
            out += lower;
            continue;
        }
        auto encoded = punycode_encode(label);
        if (!encoded) return std::nullopt;
        out += "xn--" + *encoded;
    }
    return out;
}

// ToASCII of one label that holds code points beyond ASCII.
std::optional<std::string> unicode_label_to_ascii(std::u32string_view label, int depth) {
    std::string out;
    switch (idn2_label(encode_utf8(label), out)) {
        case IdnOutcome::ok:
            return out;
        case IdnOutcome::refused:
            return std::nullopt;
        case IdnOutcome::hyphen_or_length:
            break;
    }
    for (char32_t c : label) {
        if (may_be_right_to_left(c)) return std::nullopt;
    }
    std::u32string mapped;
    for (const auto& piece : safe_pieces(label)) {
        const std::string text = encode_utf8(piece);
        if (is_ascii(text)) {
            mapped += decode_utf8(ascii_lowercase(text));
            continue;
        }
        std::string ascii;
        if (idn2_label(text, ascii) != IdnOutcome::ok) return std::nullopt;
        auto piece_mapped = mapped_form(ascii);
        if (!piece_mapped) return std::nullopt;
        mapped += *piece_mapped;
    }
    return encode_mapped(mapped, depth);
}

// An "xn--" label in a domain that also holds Unicode: it must decode, and what it decodes to must
// be a valid label that encodes back to the same text. Labels that decode to further "xn--" labels
// are refused past a small depth, so that no input can make the check recurse without end.
bool is_valid_a_label(const std::string& lower, int depth) {
    constexpr int kMaxDepth = 3;
    if (depth > kMaxDepth) return false;
    const auto decoded = punycode_decode(std::string_view(lower).substr(4));
    if (!decoded || decoded->empty() || is_ascii(encode_utf8(*decoded))) return false;
    const auto again = unicode_label_to_ascii(*decoded, depth);
    return again && *again == lower;
}

// Forbidden domain code points: the forbidden host code points, C0 controls, "%" and DEL.
bool is_forbidden_domain_code_point(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x1F || u == 0x7F) return true;
    switch (c) {
        case ' ':
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

}  // namespace

// domain to ASCII (beStrict = false)
std::optional<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    // 1. UTS 46 ToASCII with CheckHyphens false, CheckBidi true, CheckJoiners true,
    //    UseSTD3ASCIIRules false, Transitional_Processing false, VerifyDnsLength false.
    //    For an ASCII domain this is ASCII lowercasing.
    if (is_ascii(domain)) {
        result = ascii_lowercase(domain);
    } else {
        std::vector<std::u32string> labels(1);
        for (char32_t c : decode_utf8(domain)) {
            if (is_label_separator(c)) {
                labels.emplace_back();
            } else {
                labels.back().push_back(c);
            }
        }
        bool first = true;
        for (const auto& label : labels) {
            if (!first) result.push_back('.');
            first = false;
            const std::string text = encode_utf8(label);
            if (is_ascii(text)) {
                const std::string lower = ascii_lowercase(text);
                if (starts_with_ace_prefix(lower) && !is_valid_a_label(lower, 0)) return std::nullopt;
                result += lower;
                continue;
            }
            auto ascii = unicode_label_to_ascii(label, 0);
            // 2. If result is a failure value, return failure.
            if (!ascii) return std::nullopt;
            result += *ascii;
        }
    }
    // 3. If result is the empty string, return failure.
    if (result.empty()) return std::nullopt;
    //    If result contains a forbidden domain code point, return failure.
    for (char c : result) {
        if (is_forbidden_domain_code_point(c)) return std::nullopt;
    }
    // 4. Return result.
    return result;
}

}  // namespace korvanel::url
