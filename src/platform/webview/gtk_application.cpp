// The application and the app-origin scheme: one web context for every window, private storage folders,
// the window registry, event delivery, and the pages served from the embedded assets.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/webview/access.hpp"
#include "platform/webview/assets.hpp"
#include "platform/webview/downloads.hpp"
#include "platform/webview/gtk_app.hpp"

namespace korvanel::webview {

namespace {

// XDG_DATA_HOME or XDG_CACHE_HOME when absolute, else under HOME; never a shared fallback.
Result<std::filesystem::path> user_folder(const char* variable, const char* under_home) {
    // Only an absolute path is taken: a value such as "data" fails the test on its first
    // character, and the folder under HOME is used just as if the variable were unset.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return fail("the user's home folder is not known (HOME is not set)");
    return std::filesystem::path(home) / under_home;
}

// The web view's storage lives beside the app's own data, private to the user: every folder this
// creates is 0700, and the two it uses must be directories of this user, not links.
Result<std::string> private_folder(const Result<std::filesystem::path>& base) {
    // Takes the lookup's result unopened, so start() can nest the two calls and meet either
    // failure in one check.
    if (!base) return fail(base.error());
    const auto product = *base / "KORVANEL";
    const auto folder = product / "webview";
    std::error_code error;
    // A folder that already exists is not an error here, so later starts pass too. The error_code
    // form reports failure without throwing.
    std::filesystem::create_directories(folder, error);
    if (error) return fail("could not create " + folder.string() + ": " + error.message());
    // The product folder is checked before the one inside it, so the parent is known to be the
    // user's own when the child is looked at.
    for (const auto& path : {product, folder}) {
        struct stat status {};
        // lstat() looks at the link itself: a symbolic link fails S_ISDIR even when it points to a
        // directory, which stat() would have accepted.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
            return fail(path.string() + " is not a folder of this user");
        }
        // The mask keeps only the group and other bits: mode 0755 leaves 0055 and is tightened,
        // while 0700 leaves 0 and needs no chmod.
        if ((status.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
            return fail("could not make " + path.string() + " private");
        }
    }
    return folder.string();
}

}  // namespace

AppImpl::AppImpl(Context context, std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler invoke,
                 Automation automation)
    : m_context(std::move(context)),
      m_plugins(std::move(plugins)),
      m_invoke(std::move(invoke)),
      m_automation(automation) {
    // handle() gives out this shared core, not the application, so a handle may outlive the
    // application and still find out that it has gone.
    m_core->app = this;
}

AppImpl::~AppImpl() {
    {
        // The core is cleared under its lock and before anything is torn down, so whoever holds
        // the same lock sees either a whole application or none.
        std::lock_guard lock(m_core->mutex);
        m_core->alive = false;
        m_core->app = nullptr;
    }
    // Set before the windows go: if destroying one leads back to window_destroyed(), that call
    // returns at once and does not erase from m_windows while it is being cleared.
    m_quitting = true;
    // The explicit order lets the windows go while the plugins still exist.
    m_windows.clear();
    m_plugins.clear();
}

Window* AppImpl::window(std::string_view label) {
    for (auto& window : m_windows) {
        if (window->label() == label) return window.get();
    }
    return nullptr;
}

std::vector<Window*> AppImpl::windows() {
    std::vector<Window*> all;
    for (auto& window : m_windows) all.push_back(window.get());
    return all;
}

// Serials count up and are not given out twice, while a label can be used again once its window
// has gone. Null therefore means that this very window no longer exists.
WindowImpl* AppImpl::find_serial(std::uint64_t serial) {
    for (auto& window : m_windows) {
        if (window->serial() == serial) return window.get();
    }
    return nullptr;
}

Plugin* AppImpl::plugin(std::string_view name) {
    for (auto& plugin : m_plugins) {
        if (plugin->name() == name) return plugin.get();
    }
    return nullptr;
}

Result<Window*> AppImpl::create_window(const WindowSettings& settings) {
    // Labels must be unique because window() returns the first match and shell_operation() grants
    // permissions by label.
    if (window(settings.label) != nullptr) return fail("a window labelled `" + settings.label + "` already exists");
    auto created = std::make_unique<WindowImpl>(*this, settings, m_next_serial++);
    // A missing icon does not make the window unusable, so the result is dropped on purpose.
    if (!m_context.default_icon.rgba.empty()) (void)created->set_icon(m_context.default_icon);
    m_windows.push_back(std::move(created));
    // The pointer names the heap object, not the vector's slot, so it stays good when m_windows
    // grows, until window_destroyed() erases the entry.
    return m_windows.back().get();
}

void AppImpl::window_destroyed(WindowImpl* window) {
    if (m_quitting) return;
    window->forget_widget();
    // The listeners are keyed by the view, so they go while `window` can still be asked for it;
    // the next line destroys the WindowImpl and leaves the pointer dangling.
    m_listeners.erase(window->view());
    std::erase_if(m_windows, [&](const auto& owned) { return owned.get() == window; });
    if (m_windows.empty()) request_exit(m_exit_code);
}

void AppImpl::request_exit(int code) {
    // The first request wins: a SIGTERM that arrives after the last window has closed neither
    // changes the exit code nor quits the loop twice.
    if (m_quitting) return;
    m_quitting = true;
    m_exit_code = code;
    gtk_main_quit();
}

void AppImpl::deliver_event(std::string_view event, const Json& payload, const WindowImpl* only) {
    // Serialised once for all windows. Invalid UTF-8 is replaced, since dump() would otherwise
    // throw on it.
    const std::string payload_text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::string event_text(event);
    for (auto& window : m_windows) {
        if (only != nullptr && window.get() != only) continue;
        auto it = m_listeners.find(window->view());
        if (it == m_listeners.end() || !it->second.contains(event)) continue;
        // The payload travels as an argument, never as script source.
        GVariantBuilder arguments;
        // Each key becomes a parameter name of the script body below. Both values are strings, so
        // the page gets the payload as JSON text: {"a":1} arrives as those seven characters.
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event_text.c_str()));
        g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
        static constexpr const char* body =
            "if (window.__KORVANEL_SHELL_DELIVER__) window.__KORVANEL_SHELL_DELIVER__(event, payload);";
        // This only starts the call; the script runs later. The callback captures nothing, so it
        // does not depend on the window or the application still being there.
        webkit_web_view_call_async_javascript_function(
            window->view(), body, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                // The page's answer and any error are of no use; they are only released.
                GErrorSlot error;
                const auto answer = GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, error.out()));
            },
            nullptr);
    }
}

WebKitWebView* AppImpl::automation_view() {
    // The driver's first window is the main window; later requests get no new windows.
    if (m_automation_view_taken || m_windows.empty()) return nullptr;
    m_automation_view_taken = true;
    return m_windows.front()->view();
}

namespace {

void on_initialize_notifications(WebKitWebContext* context, gpointer) {
    // Granted up front, so reminders can notify without a prompt the user never asked for.
    const SecurityOriginPtr origin(webkit_security_origin_new_for_uri((std::string(kAppOrigin) + "/").c_str()));
    // The list only borrows the origin. Being declared second, it is freed first, and freeing it
    // releases the list cell alone.
    const GListPtr allowed(g_list_append(nullptr, origin.get()));
    webkit_web_context_initialize_notification_permissions(context, allowed.get(), nullptr);
}

void refuse_request(WebKitURISchemeRequest* request, const char* reason) {
    const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, reason));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The host is checked here because serve_asset() is given only the path and could not tell
    // another host's address from the application's.
    if (uri == nullptr || !is_app_uri(uri)) {
        refuse_request(request, "unknown host");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = serve_asset(app->context().assets, app->context().content_security_policy,
                              path != nullptr ? path : "/", random_nonce);
    if (!served) {
        refuse_request(request, "not found");
        return;
    }
    // The body moves to the heap because WebKit reads the stream after this function has returned.
    // Only the body is moved out of `served`; its media type and policy are still read below.
    auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(served->body));
    const auto length = static_cast<gint64>(body->size());
    // Ownership passes to the GBytes, whose free function deletes the vector when the last
    // reference goes. The release() that follows keeps it from being deleted twice.
    const GBytesPtr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer owned) {
            std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(owned));
        },
        body.get()));
    (void)body.release();
    const auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto response =
        GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), served->media_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->media_type.c_str());
    if (served->content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
    }
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* view = static_cast<AppImpl*>(data)->automation_view();
    return view != nullptr ? GTK_WIDGET(view) : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    const ApplicationInfoPtr info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), app->context().identity.product_name.c_str());
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

}  // namespace

Result<void> AppImpl::start() {
    // Both folders are settled before any web context exists, so a failure here leaves nothing of
    // WebKit's to undo.
    const auto data_dir = private_folder(user_folder("XDG_DATA_HOME", ".local/share"));
    if (!data_dir) return fail(data_dir.error());
    const auto cache_dir = private_folder(user_folder("XDG_CACHE_HOME", ".cache"));
    if (!cache_dir) return fail(cache_dir.error());
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir->c_str(), "base-cache-directory", cache_dir->c_str(), nullptr));
    m_web_context =
        GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitWebContext* context = m_web_context.get();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // WebKit's C functions need a terminated string, which a string_view does not promise.
    const std::string scheme(kAppScheme);
    // `this` is passed without a destroy function: the application owns the context and must
    // outlive its callbacks.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_notifications), this);
    install_download_handler(context);

    if (automation()) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    // Windows come last because their views use this context, which must already know the scheme
    // and have its handlers. The first one listed becomes the view that automation_view() hands
    // out.
    for (const auto& settings : m_context.windows) {
        auto created = create_window(settings);
        if (!created) return fail(created.error());
    }
    return {};
}

}  // namespace korvanel::webview
