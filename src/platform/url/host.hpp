// Hosts of URLs: the kinds a host can be, the host parser and the host serialiser.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvanel::url {

// A domain after domain to ASCII: lower case, international labels as "xn--" A-labels.
struct Domain {
    std::string name;
    bool operator==(const Domain&) const = default;
};

struct IPv4Address {
    std::uint32_t value = 0;
    bool operator==(const IPv4Address&) const = default;
};

struct IPv6Address {
    std::array<std::uint16_t, 8> pieces{};
    bool operator==(const IPv6Address&) const = default;
};

// The host of a URL whose scheme is not special, kept percent-encoded as written.
struct OpaqueHost {
    std::string text;
    bool operator==(const OpaqueHost&) const = default;
};

// The host of "file:///x" and of non-special URLs such as "sc://".
struct EmptyHost {
    bool operator==(const EmptyHost&) const = default;
};

using Host = std::variant<Domain, IPv4Address, IPv6Address, OpaqueHost, EmptyHost>;

// Whether the host parser runs for a special URL (domains, IPv4) or a non-special one (opaque hosts).
enum class HostKind { special, opaque };

// The host parser; nullopt is failure. The input is the host's text as the URL has it (UTF-8).
std::optional<Host> parse_host(std::string_view input, HostKind kind);

std::string serialize_host(const Host& host);

// Domain to ASCII with beStrict false (UTS 46 ToASCII through ICU); nullopt is failure.
// The forbidden domain code points are checked here too, as the host parser needs.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace korvanel::url
