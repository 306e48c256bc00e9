// The six network commands. Each is a plain blocking function that the dispatcher runs on a thread
// of its own: it builds a fresh HTTPS client, makes one exchange with the service and answers once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/host.hpp"
#include "platform/base/json.hpp"
#include "platform/base/result.hpp"
#include "platform/http/client.hpp"
#include "service/bytes_form.hpp"
#include "service/header_pair.hpp"

namespace korvanel::service {

using namespace std::chrono_literals;

// The two time limits of each command's client.
inline constexpr http::Limits kRequestLimits{8s, 35s};  // http_request and fetch_binary
inline constexpr http::Limits kUploadImageLimits{8s, 60s};
inline constexpr http::Limits kUploadFileLimits{8s, 90s};
inline constexpr http::Limits kStreamEventsLimits{8s, std::nullopt};
inline constexpr http::Limits kInstallUpdateLimits{8s, 180s};

inline constexpr std::string_view kSyncStateEvent = "korvanel-sync-state";
inline constexpr std::string_view kSyncEventEvent = "korvanel-sync-event";

// TextReply {status, body}.
Result<Json> http_request(const std::string& method, const std::string& url, const std::vector<HeaderPair>& headers,
                          const std::optional<std::string>& body);
// BinaryReply {status, content_type, bytes}, or {status, content_type, bytes_base64} in the base64 form.
Result<Json> fetch_binary(const std::string& url, const std::vector<HeaderPair>& headers,
                          BytesForm form = BytesForm::numbers);
// TextReply.
Result<Json> upload_image(const std::string& url, const std::string& token, const std::string& name,
                          const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& id);
// TextReply.
Result<Json> upload_file(const std::string& url, const std::string& token, const std::string& name,
                         const std::string& content_type, const std::vector<std::uint8_t>& bytes);
// null when the service ends the stream; emits korvanel-sync-state and korvanel-sync-event meanwhile.
Result<Json> stream_events(const std::string& url, const std::string& token, const std::string& run_id,
                           const EmitFn& emit);
// null once the installer has started and the exit has been requested.
Result<Json> install_update(const std::string& url, const std::string& version, const ExitFn& request_exit);

// The same commands with the client settings given: tests pass small limits and the roots that
// trust the local test service. Not reachable from a page.
Result<Json> http_request(const std::string& method, const std::string& url, const std::vector<HeaderPair>& headers,
                          const std::optional<std::string>& body, const http::Settings& client);
Result<Json> fetch_binary(const std::string& url, const std::vector<HeaderPair>& headers, const http::Settings& client,
                          BytesForm form = BytesForm::numbers);
Result<Json> upload_image(const std::string& url, const std::string& token, const std::string& name,
                          const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& id,
                          const http::Settings& client);
Result<Json> upload_file(const std::string& url, const std::string& token, const std::string& name,
                         const std::string& content_type, const std::vector<std::uint8_t>& bytes,
                         const http::Settings& client);
Result<Json> stream_events(const std::string& url, const std::string& token, const std::string& run_id,
                           const EmitFn& emit, const http::Settings& client);
Result<Json> install_update(const std::string& url, const std::string& version, const ExitFn& request_exit,
                            const http::Settings& client);

// The reply records, in their key order.
Json text_reply(std::uint16_t status, std::string_view body);
Json binary_reply(std::uint16_t status, std::string_view content_type, std::string_view bytes,
                  BytesForm form = BytesForm::numbers);

// The content_type of a BinaryReply from the first Content-Type value of the response.
std::string reply_content_type(const std::optional<std::string>& header);

}  // namespace korvanel::service
