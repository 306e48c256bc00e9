// Argument reading for the dispatcher. The reasons mirror what a typed JSON reader reports.
#include "shell/arguments.hpp"

#include "platform/webview/message.hpp"
#include "service/url_rules.hpp"

namespace korvanel::shell {

// Turns the named values of one command call into typed C++ values, or into an error that carries
// the key and the command. The typed readers get their value through lookup, which settles bytes
// payloads and absent keys, and then check the JSON type themselves. The optional readers treat an
// absent key and a JSON null alike.
std::string Arguments::error(std::string_view key, std::string_view reason) const {
    return webview::argument_error(key, m_command, reason);
}

// The pointer leads into m_values, so it must not outlive that JSON. A bytes payload fails even
// for an optional key.
Result<const Json*> Arguments::lookup(std::string_view key, bool optional) const {
    if (m_bytes_payload) {
        return fail(error(key, "command " + std::string(m_command) + " expected a value for key " + std::string(key) +
                                   " but the IPC call used a bytes payload"));
    }
    // Values that are not an object behave like an object without the key.
    const auto it = m_values.is_object() ? m_values.find(key) : m_values.end();
    if (it == m_values.end()) {
        // A success that holds a null pointer: callers test the Result first and the pointer
        // second.
        if (optional) return static_cast<const Json*>(nullptr);
        return fail(error(key, "command " + std::string(m_command) + " missing required key " + std::string(key)));
    }
    return &*it;
}

Result<std::string> Arguments::text(std::string_view key) const {
    auto value = lookup(key, false);
    if (!value) return fail(value.error());
    if (!(*value)->is_string()) return fail(error(key, invalid_type(**value, "a string")));
    return (*value)->get<std::string>();
}

Result<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
    auto value = lookup(key, true);
    if (!value) return fail(value.error());
    // The pointer test must stay first, since an absent key leaves nothing to dereference.
    if (*value == nullptr || (*value)->is_null()) return std::optional<std::string>{};
    if (!(*value)->is_string()) return fail(error(key, invalid_type(**value, "a string")));
    return std::optional<std::string>((*value)->get<std::string>());
}

Result<std::optional<std::uint64_t>> Arguments::optional_count(std::string_view key) const {
    auto value = lookup(key, true);
    if (!value) return fail(value.error());
    if (*value == nullptr || (*value)->is_null()) return std::optional<std::uint64_t>{};
    // Negative and fractional numbers, such as -1 or 2.5, are refused rather than converted.
    if (!(*value)->is_number_unsigned()) return fail(error(key, invalid_type(**value, "u64")));
    return std::optional<std::uint64_t>((*value)->get<std::uint64_t>());
}

Result<std::vector<std::uint8_t>> Arguments::bytes(std::string_view key) const {
    auto value = lookup(key, false);
    if (!value) return fail(value.error());
    const Json& array = **value;
    if (!array.is_array()) return fail(error(key, invalid_type(array, "a sequence")));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(array.size());
    for (const auto& element : array) {
        if (element.is_number_unsigned() || element.is_number_integer()) {
            const bool in_range = element.is_number_unsigned()
                                      ? element.get<std::uint64_t>() <= 255
                                      : element.get<std::int64_t>() >= 0 && element.get<std::int64_t>() <= 255;
            if (!in_range) return fail(error(key, "invalid value: " + describe_json_kind(element) + ", expected u8"));
            bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
        } else {
            return fail(error(key, invalid_type(element, "u8")));
        }
    }
    return bytes;
}

Result<std::vector<service::HeaderPair>> Arguments::headers(std::string_view key) const {
    auto value = lookup(key, false);
    if (!value) return fail(value.error());
    auto list = service::read_header_list(**value);
    // The list reader knows neither key nor command; both are added here.
    if (!list) return fail(error(key, list.error()));
    return std::move(*list);
}

Result<service::BytesForm> Arguments::bytes_form(std::string_view key) const {
    auto value = optional_text(key);
    if (!value) return fail(value.error());
    if (!*value) return service::BytesForm::numbers;
    if (**value == service::kBase64BytesEncoding) return service::BytesForm::base64;
    return fail(
        error(key, "unknown variant `" + **value + "`, expected `" + std::string(service::kBase64BytesEncoding) + "`"));
}

}  // namespace korvanel::shell
