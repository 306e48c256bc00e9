// The command table. Sync bodies run on the UI thread one at a time, so the blob files need no lock;
// the store's commands answer from the host's copy and leave the disk to the store's writer thread; each network command runs on a detached thread of its own, so a stream held open
// for hours never starves the others.
#include "shell/dispatcher.hpp"

#include <array>
#include <thread>

#include "shell/arguments.hpp"
#include "shell/clipboard.hpp"
#include "shell/commands.hpp"
#include "shell/shortcut.hpp"

namespace korvanel::shell {

namespace {

using webview::App;
using webview::AppHandle;

#define KV_TRY(name, expression) \
    auto name = (expression);    \
    if (!name) return std::unexpected(std::move(name).error())

using SyncBody = Result<Json> (*)(const Arguments&, App&);
using TaskBody = Result<Json> (*)(const Arguments&, const AppHandle&);
// Answered later through the reply, without holding the UI thread (the store's commands).
using DeferredBody = void (*)(webview::Invocation&);

struct SyncCommand {
    std::string_view name;
    SyncBody body;
    DeferredBody deferred = nullptr;  // used instead of `body` when set
};

struct TaskCommand {
    std::string_view name;
    TaskBody body;
};

// Each entry reads its arguments in the order the page interface documents, stopping at the first
// that cannot be read.
constexpr std::array<SyncCommand, 14> kSyncCommands{{
    {"app_ready", [](const Arguments&, App& app) { return app_ready(app); }},
    {"open_url",
     [](const Arguments& args, App&) -> Result<Json> {
         KV_TRY(url, args.text("url"));
         return open_url(*url);
     }},
    {"read_app_store", nullptr,
     [](webview::Invocation& call) {
         read_app_store(Arguments(call.args, call.name, call.bytes_payload), call.app, std::move(call.reply));
     }},
    {"write_app_store", nullptr,
     [](webview::Invocation& call) {
         write_app_store(call.args, Arguments(call.args, call.name, call.bytes_payload), call.app,
                         std::move(call.reply));
     }},
    {"save_local_blob",
     [](const Arguments& args, App&) -> Result<Json> {
         KV_TRY(kind, args.text("kind"));
         KV_TRY(id, args.text("id"));
         KV_TRY(content_type, args.text("contentType"));
         KV_TRY(bytes, args.bytes("bytes"));
         return save_local_blob(*kind, *id, *content_type, *bytes);
     }},
    {"read_local_blob",
     [](const Arguments& args, App&) -> Result<Json> {
         KV_TRY(kind, args.text("kind"));
         KV_TRY(id, args.text("id"));
         return read_local_blob(*kind, *id);
     }},
    {"delete_local_blob",
     [](const Arguments& args, App&) -> Result<Json> {
         KV_TRY(kind, args.text("kind"));
         KV_TRY(id, args.text("id"));
         return delete_local_blob(*kind, *id);
     }},
    {"read_install_theme", [](const Arguments&, App&) { return read_install_theme(); }},
    {"open_quick_window", [](const Arguments&, App& app) { return open_quick_window(app); }},
    {"quick_window_ready", [](const Arguments&, App& app) { return quick_window_ready(app); }},
    {"close_quick_window", [](const Arguments&, App& app) { return close_quick_window(app); }},
    {"quick_field_focused", nullptr,
     [](webview::Invocation& call) { call.reply.answer(quick_field_focused(call.app, call.window)); }},
    // Through the desktop portal the desktop answers when it has bound the shortcut, perhaps after
    // asking the user: the page hears the outcome then, and the loop runs on meanwhile.
    {"register_quick_shortcut", nullptr,
     [](webview::Invocation& call) {
         auto accelerator = Arguments(call.args, call.name, call.bytes_payload).text("accelerator");
         if (!accelerator) {
             call.reply.reject(std::move(accelerator).error());
             return;
         }
         register_quick_shortcut(call.app, *accelerator, std::move(call.reply));
     }},
    // The clipboard answers when the program that holds it has handed its content over.
    {"read_clipboard_files", nullptr, [](webview::Invocation& call) { read_clipboard_files(std::move(call.reply)); }},
}};

constexpr std::array<TaskCommand, 6> kTaskCommands{{
    {"http_request",
     [](const Arguments& args, const AppHandle&) -> Result<Json> {
         KV_TRY(method, args.text("method"));
         KV_TRY(url, args.text("url"));
         KV_TRY(headers, args.headers("headers"));
         KV_TRY(body, args.optional_text("body"));
         return http_request(*method, *url, *headers, *body);
     }},
    {"fetch_binary",
     [](const Arguments& args, const AppHandle&) -> Result<Json> {
         KV_TRY(url, args.text("url"));
         KV_TRY(headers, args.headers("headers"));
         // Only the app's own bridge asks for base64; every other caller gets the list of numbers.
         KV_TRY(form, args.bytes_form("bytesEncoding"));
         return fetch_binary(*url, *headers, *form);
     }},
    {"upload_image",
     [](const Arguments& args, const AppHandle&) -> Result<Json> {
         KV_TRY(url, args.text("url"));
         KV_TRY(token, args.text("token"));
         KV_TRY(name, args.text("name"));
         KV_TRY(bytes, args.bytes("bytes"));
         KV_TRY(id, args.optional_text("id"));
         return upload_image(*url, *token, *name, *bytes, *id);
     }},
    {"upload_file",
     [](const Arguments& args, const AppHandle&) -> Result<Json> {
         KV_TRY(url, args.text("url"));
         KV_TRY(token, args.text("token"));
         KV_TRY(name, args.text("name"));
         KV_TRY(content_type, args.text("contentType"));
         KV_TRY(bytes, args.bytes("bytes"));
         return upload_file(*url, *token, *name, *content_type, *bytes);
     }},
    {"stream_events",
     [](const Arguments& args, const AppHandle& app) -> Result<Json> {
         KV_TRY(url, args.text("url"));
         KV_TRY(token, args.text("token"));
         KV_TRY(run_id, args.text("runId"));
         return stream_events(*url, *token, *run_id,
                              [app](std::string_view event, Json payload) { app.emit(event, std::move(payload)); });
     }},
    {"install_update",
     [](const Arguments& args, const AppHandle& app) -> Result<Json> {
         KV_TRY(url, args.text("url"));
         KV_TRY(version, args.text("version"));
         return install_update(*url, *version, [app](int code) { app.request_exit(code); });
     }},
}};

#undef KV_TRY

void start_task(const TaskCommand& command, webview::Invocation& call) {
    auto work = [body = command.body, name = std::string(command.name), args = std::move(call.args),
                 bytes = call.bytes_payload, app = call.app.handle(), reply = std::move(call.reply)]() mutable {
        try {
            reply.answer(body(Arguments(args, name, bytes), app));
        } catch (const std::exception& error) {
            reply.reject(error.what());
        }
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& error) {
        // The reply moved into the lambda that failed to start; it rejects the call as it is dropped.
        (void)error;
    }
}

}  // namespace

bool invoke_handler(webview::Invocation& call) {
    for (const auto& command : kSyncCommands) {
        if (command.name != call.name) continue;
        try {
            if (command.deferred != nullptr) {
                command.deferred(call);
                return true;
            }
            call.reply.answer(command.body(Arguments(call.args, call.name, call.bytes_payload), call.app));
        } catch (const std::exception& error) {
            call.reply.reject(error.what());
        }
        return true;
    }
    for (const auto& command : kTaskCommands) {
        if (command.name != call.name) continue;
        start_task(command, call);
        return true;
    }
    return false;
}

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const auto& command : kSyncCommands) names.push_back(command.name);
    for (const auto& command : kTaskCommands) names.push_back(command.name);
    return names;
}

}  // namespace korvanel::shell
