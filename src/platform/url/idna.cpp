// Domain to ASCII: UTS 46 processing through ICU, with the URL standard's settings.
//
// ICU's UTS 46 converter always reports the hyphen and DNS length findings; the URL standard turns
// those checks off (CheckHyphens and VerifyDnsLength false), so they are read as passes here. Every
// other finding of ICU (a disallowed code point, bad Punycode, an invalid "xn--" label, the bidi
// rule, the joiner rule) fails the domain.
#include <unicode/uidna.h>

#include <climits>
#include <memory>
#include <tuple>
#include <utility>

#include "platform/url/code_points.hpp"
#include "platform/url/host.hpp"

namespace korvanel::url {

namespace {

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using Idna = std::unique_ptr<UIDNA, IdnaCloser>;

// Non-transitional processing with the bidi and joiner rules; no STD3 rules, so ASCII symbols
// such as "*" and "&" stay valid in a label.
constexpr std::uint32_t kOptions = UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;

// The findings that belong to the checks the URL standard turns off.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU's converter is immutable once opened and safe to share between threads.
const UIDNA* converter() {
    static const Idna idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        Idna opened(uidna_openUTS46(kOptions, &status));
        if (U_FAILURE(status)) opened.reset();
        return opened;
    }();
    return idna.get();
}

// ICU's ToASCII of a whole domain; nullopt when ICU reports a finding that the URL standard keeps.
std::optional<std::string> to_ascii(std::string_view name) {
    const UIDNA* idna = converter();
    if (idna == nullptr || name.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const auto run = [&](std::string& out, UIDNAInfo& info) {
        UErrorCode status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        const auto length = uidna_nameToASCII_UTF8(idna, name.data(), static_cast<std::int32_t>(name.size()),
                                                   out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
        return std::pair{length, status};
    };
    // Mapping can lengthen a name (one code point becomes several), so the first try may be short.
    std::string out(name.size() * 2 + 16, '\0');
    UIDNAInfo info;
    auto [length, status] = run(out, info);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
        out.assign(static_cast<std::size_t>(length), '\0');
        std::tie(length, status) = run(out, info);
    }
    if (U_FAILURE(status) || length < 0 || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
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
        case '|': return true;
        default: return false;
    }
}

}  // namespace

// domain to ASCII (beStrict = false)
std::optional<std::string> domain_to_ascii(std::string_view domain) {
    std::optional<std::string> result;
    // 1. UTS 46 ToASCII with CheckHyphens false, CheckBidi true, CheckJoiners true,
    //    UseSTD3ASCIIRules false, Transitional_Processing false, VerifyDnsLength false.
    //    For an ASCII domain this is ASCII lowercasing: its "xn--" labels stand as they are.
    if (is_ascii(domain)) {
        result = ascii_lowercase(domain);
    } else {
        result = to_ascii(domain);
        // 2. If result is a failure value, return failure.
        if (!result) return std::nullopt;
    }
    // 3. If result is the empty string, return failure.
    if (result->empty()) return std::nullopt;
    //    If result contains a forbidden domain code point, return failure.
    for (char c : *result) {
        if (is_forbidden_domain_code_point(c)) return std::nullopt;
    }
    // 4. Return result.
    return result;
}

}  // namespace korvanel::url
