// The shell's GTK3 + WebKitGTK types, shared by its own files only: the application, its windows, the
// owners of WebKit's boxed handles and the signal handlers. Everything here runs on the UI thread
// unless it says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/glib.hpp"
#include "platform/webview/builder.hpp"

namespace korvanel::webview {

using MessageReplyPtr = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;
using SecurityOriginPtr = Owned<WebKitSecurityOrigin, webkit_security_origin_unref>;
using ApplicationInfoPtr = Owned<WebKitApplicationInfo, webkit_application_info_unref>;
// A list whose elements belong to someone else.
using GListPtr = Owned<GList, g_list_free>;

inline constexpr const char* kChannelName = "korvanel";

// How long a closing window waits for its page's unload handlers.
inline constexpr guint kCloseGraceMs = 1500;

struct AppHandle::Core {
    std::mutex mutex;
    bool alive = true;
    App* app = nullptr;  // dereferenced only on the UI thread while alive
};

// The sink that carries one answer to the page's pending promise, on the UI thread.
std::shared_ptr<Reply::Sink> page_reply(AppHandle app, WebKitScriptMessageReply* reply, JSCContext* js);

class AppImpl;

class WindowImpl final : public Window {
public:
    WindowImpl(AppImpl& app, WindowSettings settings, std::uint64_t serial);
    ~WindowImpl() override;

    const std::string& label() const override { return m_settings.label; }
    Result<void> show() override;
    Result<void> focus(std::uint32_t timestamp) override;
    Result<void> close() override;
    Result<void> set_icon(const Icon& icon) override;
    bool is_visible() const override { return gtk_widget_get_visible(m_window) != FALSE; }

    GtkWindow* gtk_window() const { return GTK_WINDOW(m_window); }
    WebKitWebView* view() const { return m_view; }
    std::uint64_t serial() const { return m_serial; }
    const WindowSettings& settings() const { return m_settings; }
    void forget_widget() { m_window = nullptr; }
    AppImpl& app() const { return m_app; }
    void record_press(const GdkEventButton& press) { m_last_press = press; }
    // Closing asks the page first (its unload handlers save what is still waiting), then destroys the
    // window when the page lets go, or after a grace period if the page does not answer.
    bool begin_close();
    void finish_close();
    void close_timed_out() {
        m_close_timeout = 0;
        finish_close();
    }
    void begin_move() {
        if (m_window == nullptr || m_last_press.button != 1) return;
        gtk_window_begin_move_drag(GTK_WINDOW(m_window), 1, static_cast<int>(m_last_press.x_root),
                                   static_cast<int>(m_last_press.y_root), m_last_press.time);
        m_last_press = {};
    }

private:
    void keep_above_parent(GtkWindow* window);

    AppImpl& m_app;
    WindowSettings m_settings;
    std::uint64_t m_serial;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<GtkCssProvider> m_css;
    GdkEventButton m_last_press{};
    bool m_closing = false;
    guint m_close_timeout = 0;
};

class AppImpl final : public App {
public:
    AppImpl(Context context, std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler invoke, Automation automation);
    ~AppImpl() override;

    Window* window(std::string_view label) override;
    std::vector<Window*> windows() override;
    Result<Window*> create_window(const WindowSettings& settings) override;
    AppHandle handle() override { return AppHandle(m_core); }
    Plugin* plugin(std::string_view name) override;

    Result<void> start();
    void attach_plugins() {
        for (auto& plugin : m_plugins) plugin->attach(*this);
    }
    void window_destroyed(WindowImpl* window);
    void request_exit(int code);
    int exit_code() const { return m_exit_code; }
    void deliver_event(std::string_view event, const Json& payload, const WindowImpl* only = nullptr);
    WindowImpl* find_serial(std::uint64_t serial);

    WebKitWebContext* web_context() const { return m_web_context.get(); }
    bool automation() const { return m_automation == Automation::on; }
    const Context& context() const { return m_context; }

    void handle_message(WindowImpl& window, JSCValue* message, WebKitScriptMessageReply* reply);
    void page_reloaded(WebKitWebView* view) { m_listeners.erase(view); }
    // The page of `window` listens to `event` from now until it is reloaded or closed.
    void add_listener(const WindowImpl& window, std::string event) {
        m_listeners[window.view()].insert(std::move(event));
    }
    WebKitWebView* automation_view();

private:
    // One of the shell's own operations ("plugin:…"), checked against the page permissions first.
    Result<Json> shell_operation(WindowImpl& window, std::string_view name, Json args);

    Context m_context;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    InvokeHandler m_invoke;
    Automation m_automation;
    std::shared_ptr<AppHandle::Core> m_core = std::make_shared<AppHandle::Core>();
    GObjectPtr<WebKitWebContext> m_web_context;
    std::vector<std::unique_ptr<WindowImpl>> m_windows;
    std::map<WebKitWebView*, std::set<std::string, std::less<>>> m_listeners;
    std::uint64_t m_next_serial = 1;
    int m_exit_code = 0;
    bool m_quitting = false;
    bool m_automation_view_taken = false;
};

// Signal handlers of the views and windows; each catches everything at its edge.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data);
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);
void on_window_destroy(GtkWidget*, gpointer data);
gboolean on_button_press(GtkWidget*, GdkEventButton* press, gpointer data);
void on_window_realize(GtkWidget* widget, gpointer data);
gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer data);
void on_view_close(WebKitWebView*, gpointer data);
gboolean on_close_timeout(gpointer data);

}  // namespace korvanel::webview
