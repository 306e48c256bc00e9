// The store commands: the host's copy of the document lives in a plugin that the application owns for
// its lifetime, and read_app_store / write_app_store answer through it without blocking the UI thread.
#pragma once

#include <memory>

#include "platform/webview/shell.hpp"
#include "shell/arguments.hpp"

namespace korvanel::shell {

inline constexpr std::string_view kStorePluginName = "store";

std::unique_ptr<webview::Plugin> make_store_facility();

// Each answers through `reply`, now or once the write is durable.
void read_app_store(const Arguments& args, webview::App& app, webview::Reply reply);
void write_app_store(Json& args, const Arguments& checked, webview::App& app, webview::Reply reply);

}  // namespace korvanel::shell
