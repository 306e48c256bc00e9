// http_request and fetch_binary: the page's own requests to the service, answered as TextReply and
// BinaryReply whatever the status.
#include <algorithm>

#include "platform/base/base64.hpp"
#include "platform/http/client.hpp"
#include "platform/http/utf8.hpp"
#include "service/network_commands.hpp"
#include "service/url_rules.hpp"

namespace korvanel::service {

namespace {

// Takes the pairs that apply_headers admitted, not the page's raw list, and keeps their order and
// any repeated names.
std::vector<http::Header> client_headers(const std::vector<HeaderPair>& pairs) {
    std::vector<http::Header> headers;
    headers.reserve(pairs.size());
    for (const auto& pair : pairs) headers.push_back({pair.name, pair.value});
    return headers;
}

}  // namespace

// The body passes through decode_utf8 because a JSON string has to be valid UTF-8, which a
// response body need not be.
Json text_reply(std::uint16_t status, std::string_view body) {
    Json reply = Json::object();
    reply["status"] = status;
    reply["body"] = http::decode_utf8(body);
    return reply;
}

// Both forms share status and content_type; only the key and shape of the bytes differ. Three
// bytes become four base64 characters, or a list of three numbers.
Json binary_reply(std::uint16_t status, std::string_view content_type, std::string_view bytes, BytesForm form) {
    if (form == BytesForm::base64) {
        Json reply = Json::object();
        reply["status"] = status;
        reply["content_type"] = content_type;
        reply["bytes_base64"] = base64_encode(bytes);
        return reply;
    }
    Json::array_t numbers;
    numbers.reserve(bytes.size());
    // char may be signed, so without the cast the byte 0xFF could reach the page as -1 instead of
    // 255.
    for (const char byte : bytes) numbers.emplace_back(static_cast<std::uint8_t>(byte));
    Json reply = Json::object();
    reply["status"] = status;
    reply["content_type"] = content_type;
    reply["bytes"] = std::move(numbers);
    return reply;
}

// A missing header, or one holding any byte other than tab and printable ASCII, gives the generic
// type. An empty value passes the test and is returned as it is.
std::string reply_content_type(const std::optional<std::string>& header) {
    if (!header) return "application/octet-stream";
    const bool visible = std::ranges::all_of(*header, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
    return visible ? *header : "application/octet-stream";
}

// URL, client, method and headers are checked in that order, and the first failure decides the
// error text. Nothing is sent until all four have passed. An error means that no response came; a
// 404 is still an ordinary reply with its status in it.
Result<Json> http_request(const std::string& method, const std::string& url, const std::vector<HeaderPair>& headers,
                          const std::optional<std::string>& body, const http::Settings& settings) {
    auto target = validate_api_url(url, kHttpRequestPrefixes);
    if (!target) return fail(std::move(target.error()));
    auto client = http::Client::create(settings);
    if (!client) return fail(std::move(client.error()));
    auto verb = parse_method(method);
    if (!verb) return fail(std::move(verb.error()));
    auto admitted = apply_headers(headers);
    if (!admitted) return fail(std::move(admitted.error()));

    http::Request request{*verb, target->href(), client_headers(*admitted), std::nullopt};
    // A present body goes out whatever the method, also when it is empty; its only content type is
    // the page's own.
    if (body) request.body = http::BodyPieces{http::bytes_of(*body)};
    auto response = client->fetch(request);
    if (!response) return fail(std::move(response.error()));
    return text_reply(response->head.status, response->body);
}

// The same gates as http_request, with its own list of URL prefixes. The method is fixed to GET,
// so there is no verb to parse and no body to attach.
Result<Json> fetch_binary(const std::string& url, const std::vector<HeaderPair>& headers,
                          const http::Settings& settings, BytesForm form) {
    auto target = validate_api_url(url, kFetchBinaryPrefixes);
    if (!target) return fail(std::move(target.error()));
    auto client = http::Client::create(settings);
    if (!client) return fail(std::move(client.error()));
    auto admitted = apply_headers(headers);
    if (!admitted) return fail(std::move(admitted.error()));

    auto response = client->fetch({"GET", target->href(), client_headers(*admitted), std::nullopt});
    if (!response) return fail(std::move(response.error()));
    // The content type is filtered before it enters the reply, while the status goes through
    // unjudged, so an error page's bytes come back like any other body.
    return binary_reply(response->head.status, reply_content_type(response->head.content_type), response->body, form);
}

Result<Json> http_request(const std::string& method, const std::string& url, const std::vector<HeaderPair>& headers,
                          const std::optional<std::string>& body) {
    // Callers that pass no settings get kRequestLimits; the overload above takes others.
    return http_request(method, url, headers, body, http::Settings{kRequestLimits});
}

Result<Json> fetch_binary(const std::string& url, const std::vector<HeaderPair>& headers, BytesForm form) {
    return fetch_binary(url, headers, http::Settings{kRequestLimits}, form);
}

}  // namespace korvanel::service
