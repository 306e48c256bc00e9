// UTF-8 validation that reports where and how a byte sequence stops being UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvanel::storage {

struct Utf8Error {
    // Length of the longest valid prefix.
    std::size_t valid_up_to = 0;
    // Length of the invalid sequence that follows it (1 to 3), or nothing when the input ends in
    // the middle of a sequence that could still have been valid.
    std::optional<std::size_t> error_length;
};

// The first place where the bytes are not UTF-8 (overlong forms, surrogates and code points above
// U+10FFFF are not), or nothing when they all are.
std::optional<Utf8Error> find_utf8_error(std::span<const std::uint8_t> bytes);
std::optional<Utf8Error> find_utf8_error(std::string_view text);

// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte sequence from index I".
std::string describe_utf8_error(const Utf8Error& error);

// The bytes as a double-quoted text: valid characters with `"`, `\` and control characters escaped,
// every byte that is not UTF-8 as \xHH.
std::string quote_bytes(std::string_view bytes);

}  // namespace korvanel::storage
