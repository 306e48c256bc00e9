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
#include "service/network_commands.hpp"
#include "shell/links.hpp"
#include "shell/store_commands.hpp"
#include "storage/app_store.hpp"
#include "storage/blob_cache.hpp"
#include "storage/install_theme.hpp"

namespace korvanel::shell {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<service::HeaderPair>;

Result<Json> app_ready(webview::App& app);
Result<Json> open_quick_window(webview::App& app);
Result<Json> quick_window_ready(webview::App& app);
Result<Json> close_quick_window(webview::App& app);
// The quick page's field has just taken the focus: the keys typed since the shortcut's press,
// which the host held meanwhile, are typed into it. From another page, or with nothing held, nothing.
Result<Json> quick_field_focused(webview::App& app, webview::Window& caller);

// The protected store, the blob cache and the theme seed.
using storage::delete_local_blob;
using storage::read_install_theme;
using storage::read_local_blob;
using storage::save_local_blob;

// The network commands.
using service::fetch_binary;
using service::http_request;
using service::install_update;
using service::stream_events;
using service::upload_file;
using service::upload_image;

}  // namespace korvanel::shell
