// The URL, method and header rules of the network commands.
#include "service/url_rules.hpp"

#include <algorithm>
#include <optional>

#include "config/service.hpp"
#include "service/white_space.hpp"

namespace korvanel::service {

namespace {

// Checks what a page may ask of the network commands: the URL, the method and the request headers.
// Headers pass two stages: read_header_list turns JSON into pairs and judges their shape alone,
// then apply_headers judges names and values. The JSON readers fail with a bare string so that
// their caller can wrap it with the argument's key, while the other checks fail with a finished
// Result message.
constexpr std::string_view kHeaderPairExpected = "struct HeaderPair with 2 elements";

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

// Other keys in the object are ignored. A name or value that is JSON null counts as present, so it
// fails as a wrong type, not as a missing field.
std::expected<HeaderPair, std::string> read_header_object(const Json& object) {
    HeaderPair pair;
    // The name is looked at before the value, whatever the order of the keys.
    const auto name = object.find("name");
    if (name == object.end()) return std::unexpected(missing_field("name"));
    if (!name->is_string()) return std::unexpected(invalid_type(*name, "a string"));
    pair.name = name->get<std::string>();
    const auto value = object.find("value");
    if (value == object.end()) return std::unexpected(missing_field("value"));
    if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string"));
    pair.value = value->get<std::string>();
    return pair;
}

std::expected<HeaderPair, std::string> read_header_array(const Json& array) {
    // Element by element, as a reader that takes one at a time sees them.
    if (array.empty()) return std::unexpected(invalid_length(0, kHeaderPairExpected));
    if (!array[0].is_string()) return std::unexpected(invalid_type(array[0], "a string"));
    // The empty array is already refused, so the length here can only be 1.
    if (array.size() < 2) return std::unexpected(invalid_length(1, kHeaderPairExpected));
    if (!array[1].is_string()) return std::unexpected(invalid_type(array[1], "a string"));
    // Excess length is judged last: ["a", 5, "c"] fails on the type of 5, while ["a", "b", "c"]
    // gives "invalid length 3, expected fewer elements in array".
    if (array.size() > 2) return std::unexpected(invalid_length(array.size(), "fewer elements in array"));
    return HeaderPair{array[0].get<std::string>(), array[1].get<std::string>()};
}

bool holds_control_character(std::string_view value) {
    return std::ranges::any_of(value, [](char c) {
        // Where char is signed, the bytes of non-ASCII UTF-8 are negative; without the cast they
        // would fall below 0x20 and be refused as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

}  // namespace

Result<url::Url> validate_api_url(std::string_view text, std::span<const std::string_view> prefixes) {
    auto parsed = url::parse(text);
    if (!parsed) return fail("invalid url");
    if (parsed->scheme() != "https" || parsed->hostname() != config::kServiceHost) return fail("unsupported url");
    const std::string path = parsed->pathname();
    const bool admitted =
        std::ranges::any_of(prefixes, [&](std::string_view prefix) { return path.starts_with(prefix); });
    if (!admitted) return fail("unsupported url path");
    return std::move(*parsed);
}

Result<std::string> parse_method(std::string_view method) {
    for (std::string_view allowed : {"GET", "POST", "PUT", "DELETE"}) {
        if (method == allowed) return std::string(allowed);
    }
    return fail("unsupported method");
}

std::expected<std::vector<HeaderPair>, std::string> read_header_list(const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<HeaderPair> pairs;
    pairs.reserve(value.size());
    for (const auto& element : value) {
        std::expected<HeaderPair, std::string> pair;
        if (element.is_object()) {
            pair = read_header_object(element);
        } else if (element.is_array()) {
            pair = read_header_array(element);
        } else {
            return std::unexpected(invalid_type(element, "struct HeaderPair"));
        }
        // The first bad element ends the reading, so the caller gets the full list or one error.
        if (!pair) return std::unexpected(std::move(pair.error()));
        pairs.push_back(std::move(*pair));
    }
    return pairs;
}

Result<std::vector<HeaderPair>> apply_headers(const std::vector<HeaderPair>& pairs) {
    std::vector<HeaderPair> headers;
    headers.reserve(pairs.size());
    // A bad value fails the command only once every name has passed, so that an unsupported name
    // anywhere in the list is still the answer.
    std::optional<std::string> value_error;
    for (const auto& pair : pairs) {
        std::string name(trim_white_space(pair.name));
        std::ranges::transform(name, name.begin(),
                               [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (name != "accept" && name != "content-type" && name != "authorization") return fail("unsupported header");
        if (!value_error && holds_control_character(pair.value)) {
            // Worded as the HTTPS client words the same refusal.
            value_error = "could not build the request: the value of header " + name + " holds a control character";
        }
        headers.push_back(HeaderPair{std::move(name), pair.value});
    }
    if (value_error) return fail(std::move(*value_error));
    return headers;
}

}  // namespace korvanel::service
