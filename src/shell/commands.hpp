// The bodies behind the command table, one function per command, each giving its result or one error text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/host.hpp"
#include "platform/base/json.hpp"
#include "platform/base/result.hpp"
#include "platform/webview/shell.hpp"
#include "service/header_pair.hpp"
#include "shell/links.hpp"

namespace korvanel::shell {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<service::HeaderPair>;

Result<Json> app_ready(webview::App& app);
Result<Json> read_app_store();
Result<Json> write_app_store(const std::string& raw);
Result<Json> save_local_blob(const std::string& kind, const std::string& id, const std::string& content_type,
                             const Bytes& bytes);
Result<Json> read_local_blob(const std::string& kind, const std::string& id);
Result<Json> delete_local_blob(const std::string& kind, const std::string& id);
Result<Json> read_install_theme();
Result<Json> open_quick_window(webview::App& app);
Result<Json> quick_window_ready(webview::App& app);
Result<Json> close_quick_window(webview::App& app);
Result<Json> register_quick_shortcut(webview::App& app, const std::string& accelerator);

Result<Json> http_request(const std::string& method, const std::string& url, const Headers& headers,
                          const std::optional<std::string>& body);
Result<Json> fetch_binary(const std::string& url, const Headers& headers);
Result<Json> upload_image(const std::string& url, const std::string& token, const std::string& name,
                          const Bytes& bytes, const std::optional<std::string>& id);
Result<Json> upload_file(const std::string& url, const std::string& token, const std::string& name,
                         const std::string& content_type, const Bytes& bytes);
Result<Json> stream_events(const std::string& url, const std::string& token, const std::string& run_id,
                           const EmitFn& emit);
Result<Json> install_update(const std::string& url, const std::string& version, const ExitFn& request_exit);

}  // namespace korvanel::shell
