// Reading a command's named arguments by kind, with the argument-error texts pages rely on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"
#include "service/bytes_form.hpp"
#include "service/header_pair.hpp"

namespace korvanel::shell {

class Arguments {
public:
    Arguments(const Json& values, std::string_view command, bool bytes_payload)
        : m_values(values), m_command(command), m_bytes_payload(bytes_payload) {}

    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
    // The value itself, for a body that checks its own shape; null when absent.
    Result<const Json*> optional_value(std::string_view key) const { return lookup(key, true); }
    Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
    Result<std::vector<service::HeaderPair>> headers(std::string_view key) const;
    // Absent or null: the list of numbers; "base64": the base64 form.
    Result<service::BytesForm> bytes_form(std::string_view key) const;

private:
    // The value under `key`, or the error for a missing key or a bytes payload; null when optional and absent.
    Result<const Json*> lookup(std::string_view key, bool optional) const;
    std::string error(std::string_view key, std::string_view reason) const;

    const Json& m_values;
    std::string_view m_command;
    bool m_bytes_payload;
};

}  // namespace korvanel::shell
