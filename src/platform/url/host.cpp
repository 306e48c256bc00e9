// The host parser of the URL standard and its serialisers, one function per algorithm.
#include "platform/url/host.hpp"

#include <vector>

#include "platform/url/code_points.hpp"
#include "platform/url/percent_encoding.hpp"

namespace korvanel::url {

namespace {

// Large enough that any IPv4 part beyond it fails, small enough that arithmetic cannot overflow.
constexpr std::uint64_t kIPv4NumberCap = std::uint64_t{1} << 40;

std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case U'\t':
        case U'\n':
        case U'\r':
        case U' ':
        case U'#':
        case U'/':
        case U':':
        case U'<':
        case U'>':
        case U'?':
        case U'@':
        case U'[':
        case U'\\':
        case U']':
        case U'^':
        case U'|': return true;
        default: return false;
    }
}

// IPv4 number parser: nullopt is failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // 1. If input is the empty string, then return failure.
    if (input.empty()) return std::nullopt;
    // 3. Let R be 10.
    unsigned radix = 10;
    // 4. A leading "0x" or "0X" means hexadecimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    }
    // 5. Otherwise a leading "0" means octal.
    else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // 6. If input is the empty string, then return 0.
    if (input.empty()) return 0;
    // 7. If input contains a code point that is not a radix-R digit, then return failure.
    // 8. Let output be the mathematical integer value that is represented by input in radix-R notation.
    std::uint64_t output = 0;
    for (char c : input) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (radix == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (radix == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (digit >= radix) return std::nullopt;
        output = output * radix + digit;
        if (output > kIPv4NumberCap) output = kIPv4NumberCap;
    }
    // 9. Return output.
    return output;
}

// ends in a number checker
bool ends_in_a_number(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    auto parts = split_on_dots(input);
    // 2. If the last item in parts is the empty string, then: if parts's size is 1, return false;
    //    remove the last item from parts.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    // 3. Let last be the last item in parts.
    const std::string_view last = parts.back();
    // 4. If last is non-empty and contains only ASCII digits, then return true.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    // 5. If parsing last as an IPv4 number does not return failure, then return true.
    return parse_ipv4_number(last).has_value();
}

// IPv4 parser
std::optional<Host> parse_ipv4(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    auto parts = split_on_dots(input);
    // 2. If the last item in parts is the empty string: if parts's size is greater than 1, remove it.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // 3. If parts's size is greater than 4, return failure.
    if (parts.size() > 4) return std::nullopt;
    // 4.-5. Parse each part as an IPv4 number; a failure is a failure of the whole.
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    // 7. If any but the last item in numbers is greater than 255, then return failure.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // 8. If the last item in numbers is greater than or equal to 256^(5 - numbers's size), return failure.
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
    if (numbers.back() >= limit) return std::nullopt;
    // 9.-10. Let ipv4 be the last item in numbers, and remove it.
    std::uint64_t ipv4 = numbers.back();
    numbers.pop_back();
    // 11. Add each remaining number times 256^(3 - counter).
    for (std::size_t counter = 0; counter < numbers.size(); ++counter) {
        ipv4 += numbers[counter] << (8 * (3 - counter));
    }
    // 12. Return ipv4.
    return IPv4Address{static_cast<std::uint32_t>(ipv4)};
}

// IPv6 parser
std::optional<Host> parse_ipv6(std::u32string_view input) {
    // 1. Let address be a new IPv6 address whose IPv6 pieces are all 0.
    IPv6Address address;
    auto& pieces = address.pieces;
    // 2.-4. Let pieceIndex be 0, compress be null and pointer be a pointer for input.
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : char32_t{0xFFFFFFFF}; };
    const auto eof = [&] { return pointer >= input.size(); };
    // 5. If c is ":": remaining must start with ":"; skip both and start a compression.
    if (at(pointer) == U':') {
        if (at(pointer + 1) != U':') return std::nullopt;
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    // 6. While c is not the EOF code point:
    while (!eof()) {
        // 1. If pieceIndex is 8, return failure.
        if (piece_index == 8) return std::nullopt;
        // 2. If c is ":": a second compression fails; otherwise start it.
        if (at(pointer) == U':') {
            if (compress) return std::nullopt;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        // 3.-4. Read up to four hex digits into value.
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            const char32_t c = at(pointer);
            const unsigned digit = is_ascii_digit(c) ? c - U'0' : ascii_lower(c) - U'a' + 10;
            value = value * 0x10 + digit;
            ++pointer;
            ++length;
        }
        // 5. If c is ".": an IPv4 address in the last two pieces.
        if (at(pointer) == U'.') {
            if (length == 0) return std::nullopt;
            pointer -= length;
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            while (!eof()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == U'.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_ascii_digit(at(pointer))) return std::nullopt;
                while (is_ascii_digit(at(pointer))) {
                    const unsigned number = at(pointer) - U'0';
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        *ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++pointer;
                }
                pieces[piece_index] = static_cast<std::uint16_t>(pieces[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        // 6. Else if c is ":": it must be followed by more.
        if (at(pointer) == U':') {
            ++pointer;
            if (eof()) return std::nullopt;
        }
        // 7. Else if c is not the EOF code point, return failure.
        else if (!eof()) {
            return std::nullopt;
        }
        // 8.-9. Set address[pieceIndex] to value and increase pieceIndex.
        pieces[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // 7. If compress is non-null, move the pieces after it to the end.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(pieces[piece_index], pieces[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    }
    // 8. Else if pieceIndex is not 8, return failure.
    else if (piece_index != 8) {
        return std::nullopt;
    }
    // 9. Return address.
    return address;
}

// opaque-host parser
std::optional<Host> parse_opaque_host(std::u32string_view input) {
    // 1. If input contains a forbidden host code point, return failure.
    for (char32_t c : input) {
        if (is_forbidden_host_code_point(c)) return std::nullopt;
    }
    // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
    //    percent-encode set.
    std::string out;
    for (char32_t c : input) append_percent_encoded(out, c, EncodeSet::c0_control);
    return OpaqueHost{std::move(out)};
}

// IPv6 serializer
std::string serialize_ipv6(const IPv6Address& address) {
    const auto& pieces = address.pieces;
    // 2. Let compress be the first of the longest runs (longer than one) of 0 pieces.
    std::optional<std::size_t> compress;
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && pieces[end] == 0) ++end;
        if (end - i > best) {
            best = end - i;
            compress = i;
        }
        i = end;
    }
    // 3.-4. Write the pieces in lower-case hex, with "::" for the compressed run.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string output;
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && pieces[i] == 0) continue;
        ignore0 = false;
        if (compress == i) {
            output += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string hex;
        unsigned value = pieces[i];
        do {
            hex.insert(hex.begin(), kHex[value & 0xF]);
            value >>= 4;
        } while (value != 0);
        output += hex;
        if (i != 7) output.push_back(':');
    }
    return output;
}

}  // namespace

// host parser
std::optional<Host> parse_host(std::string_view input, HostKind kind) {
    const std::u32string code_points = decode_utf8(input);
    // 1. If input starts with "[": it must end with "]"; parse the inside as an IPv6 address.
    if (!code_points.empty() && code_points.front() == U'[') {
        if (code_points.back() != U']' || code_points.size() < 2) return std::nullopt;
        return parse_ipv6(std::u32string_view(code_points).substr(1, code_points.size() - 2));
    }
    // 2. If isOpaque is true, then return the result of opaque-host parsing input.
    if (kind == HostKind::opaque) return parse_opaque_host(code_points);
    // 3. Assert: input is not the empty string.
    if (input.empty()) return std::nullopt;
    // 4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of input.
    const std::string domain = encode_utf8(decode_utf8(percent_decode(input)));
    // 5.-6. Let asciiDomain be the result of running domain to ASCII; a failure is a failure.
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain) return std::nullopt;
    // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
    if (ends_in_a_number(*ascii_domain)) return parse_ipv4(*ascii_domain);
    // 8. Return asciiDomain.
    return Domain{std::move(*ascii_domain)};
}

// host serializer
std::string serialize_host(const Host& host) {
    struct Serializer {
        // IPv4 serializer
        std::string operator()(const IPv4Address& address) const {
            std::string output;
            for (int shift = 24; shift >= 0; shift -= 8) {
                output += std::to_string((address.value >> shift) & 0xFF);
                if (shift != 0) output.push_back('.');
            }
            return output;
        }
        std::string operator()(const IPv6Address& address) const { return "[" + serialize_ipv6(address) + "]"; }
        std::string operator()(const Domain& domain) const { return domain.name; }
        std::string operator()(const OpaqueHost& opaque) const { return opaque.text; }
        std::string operator()(const EmptyHost&) const { return {}; }
    };
    return std::visit(Serializer{}, host);
}

}  // namespace korvanel::url
