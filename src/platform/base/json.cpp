// Descriptions of mismatched JSON values, worded the way argument errors report them.
#include "platform/base/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace korvanel {

namespace {

// Shortest text that reads back as the same double, without an exponent, and always with a
// decimal point so that a float never reads like an integer.
std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 512> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (ec != std::errc{}) return "0.0";
    std::string text(buffer.data(), end);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string describe_json_kind(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        case Json::value_t::string: return "string \"" + value.get_ref<const std::string&>() + "\"";
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "byte array";
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_json_kind(value) + ", expected " + std::string(expected);
}

namespace {

// The code unit of the escape "\uXXXX" at `at`, or nothing when there is none there.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    const auto [end, ec] = std::from_chars(text.data() + at + 2, text.data() + at + 6, unit, 16);
    if (ec != std::errc{} || end != text.data() + at + 6) return std::nullopt;
    return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string_view without_lone_surrogates(std::string_view text, std::string& storage) {
    bool copied = false;
    // A backslash stands only inside a string in JSON, so every escape is found by its backslash alone.
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
        const auto unit = escaped_unit(text, at);
        if (!unit) {
            at += 2;  // "\\", "\"" and the like: the escaped character is never the start of an escape
            continue;
        }
        if (is_high_surrogate(*unit)) {
            const auto next = escaped_unit(text, at + 6);
            if (next && is_low_surrogate(*next)) {
                at += 12;
                continue;
            }
        } else if (!is_low_surrogate(*unit)) {
            at += 6;
            continue;
        }
        if (!copied) {
            storage.assign(text);
            copied = true;
        }
        storage.replace(at, 6, "\\ufffd");
        at += 6;
    }
    return copied ? std::string_view(storage) : text;
}

Json parse_script_json(std::string_view text, const Json::parser_callback_t& callback) {
    std::string storage;
    return Json::parse(without_lone_surrogates(text, storage), callback, false);
}

}  // namespace korvanel
