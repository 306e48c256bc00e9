// The rules that keep the network commands on the service: the URL allow-list, the methods and the
// request headers a page may choose, and the reading of a page's header list.
#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"
#include "platform/url/url.hpp"
#include "service/header_pair.hpp"

namespace korvanel::service {

// The path prefixes each network command may reach on the service host, tried in this order.
inline constexpr std::array<std::string_view, 5> kHttpRequestPrefixes = {"/healthz", "/readyz", "/version", "/v1/",
                                                                         "/downloads/"};
inline constexpr std::array<std::string_view, 2> kFetchBinaryPrefixes = {"/v1/images/", "/v1/files/"};
inline constexpr std::array<std::string_view, 1> kUploadImagePrefixes = {"/v1/images"};
inline constexpr std::array<std::string_view, 1> kUploadFilePrefixes = {"/v1/files"};
inline constexpr std::array<std::string_view, 1> kStreamEventsPrefixes = {"/v1/events"};
inline constexpr std::array<std::string_view, 1> kInstallUpdatePrefixes = {"/downloads/"};

// Parses `url` as an absolute URL and admits it when it is https on the service host with a path
// that begins with one of `prefixes`. Errors: "invalid url", "unsupported url", "unsupported url path".
// The caller sends the returned URL's href, never the text it was given: another parser could read
// that text as a different host.
Result<url::Url> validate_api_url(std::string_view url, std::span<const std::string_view> prefixes);

// "GET", "POST", "PUT" or "DELETE", exactly; anything else is "unsupported method".
Result<std::string> parse_method(std::string_view method);

// Reads the `headers` argument: an array of {"name", "value"} objects or [name, value] arrays of
// strings. The error is the bare reason of the argument error, as the JSON reader words it.
std::expected<std::vector<HeaderPair>, std::string> read_header_list(const Json& value);

// The headers to send for the page's pairs, in order: each name trimmed and lower-cased and one of
// "accept", "content-type", "authorization", each value exactly as given. Errors: "unsupported
// header" for any other name wherever it stands, else the client's error for a value that holds a
// control character other than the horizontal tab.
Result<std::vector<HeaderPair>> apply_headers(const std::vector<HeaderPair>& pairs);

}  // namespace korvanel::service
