// The shell on GTK3 + WebKitGTK: one web context for every window, the app-origin scheme, the
// command channel and event delivery. Everything here runs on the UI thread unless it says otherwise.
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/webview/access.hpp"
#include "platform/webview/assets.hpp"
#include "platform/webview/builder.hpp"
#include "platform/webview/downloads.hpp"
#include "platform/webview/message.hpp"
#include "platform/base/glib.hpp"
#include "platform/webview/page_interface.hpp"

namespace korvanel::webview {

namespace {

// The message handler is registered and unregistered under this name. The signal detail in the
// WindowImpl constructor spells the same name out, so the two must change together or messages no
// longer arrive.
constexpr const char* kChannelName = "korvanel";

// Builds the text form of an answer: a value of 5 gives {"ok":true,"value":5}. An error goes
// through Json as well, so quotes and control characters in it are escaped and the text stays
// parseable.
std::string reply_text(const Result<Json>& result) {
    // Written by hand around the value, so a large result (a fetched file) is serialised once and
    // never copied into a wrapper object. Replacement keeps a stray invalid byte from throwing.
    const auto text = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
    if (result) return "{\"ok\":true,\"value\":" + text(*result) + "}";
    return "{\"ok\":false,\"error\":" + text(Json(result.error())) + "}";
}

// Large text answers (a store document, its parts) cross as script values of their own: escaping them
// into JSON text here and parsing that text again in the page cost more than the copy (measured with a
// 16-million-character document: 107 ms to write the text, 56 ms to parse it, of a 400 ms read). A value
// of numbers (a blob's bytes) keeps the text form, which is smaller than a list of script numbers.
constexpr std::size_t kValueReplyMinimum = 64 * 1024;

// Counts the text of a value made only of texts, lists, objects, small numbers, flags and nulls;
// false when it holds anything else, a list of numbers, text that is not UTF-8, or so many parts that
// making each a script value costs more than parsing their text (thousands of notes).
constexpr std::size_t kValueReplyParts = 256;

// Decides whether script_value may build the value. Both counters are running totals across the
// recursion, so the caller starts them at zero. After a false return they hold partial sums and
// mean nothing.
bool text_only(const Json& value, std::size_t& text_size, std::size_t& parts) {
    // Part 257 ends the walk, which also bounds how deep the recursion here and in script_value
    // can go. Whole numbers inside an object skip the recursion and are not counted.
    if (++parts > kValueReplyParts) return false;
    switch (value.type()) {
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            text_size += text.size();
            // Validation with an explicit length also refuses an embedded NUL, so such text takes
            // the JSON route, where NUL is escaped.
            return g_utf8_validate_len(text.data(), text.size(), nullptr);
        }
        case Json::value_t::array:
            for (const auto& element : value) {
                // List elements may be texts or further lists. [1,2], [null] and a list of objects
                // are all turned down here, while an empty list passes.
                if (!element.is_string() && !element.is_array()) return false;
                if (!text_only(element, text_size, parts)) return false;
            }
            return true;
        case Json::value_t::object:
            for (const auto& [key, element] : value.items()) {
                // Setting "__proto__" on a script object would change its prototype; JSON text makes it a key.
                if (key == "__proto__" || !g_utf8_validate_len(key.data(), key.size(), nullptr)) return false;
                // Fractions are refused because script_value has no case for them and would turn
                // them into null. Whole numbers of either sign pass on the next line without
                // recursion.
                if (element.is_number_float()) return false;
                if (!element.is_number_integer() && !text_only(element, text_size, parts)) return false;
            }
            return true;
        case Json::value_t::null:
        case Json::value_t::boolean:
            return true;
        default:
            return false;
    }
}

// Returns a new reference that the caller must release. The value must have passed text_only
// first: a kind without a case of its own, such as a fraction, would silently become null.
JSCValue* script_value(JSCContext* js, const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            // The bytes borrow the text instead of copying it, which holds because the Json value
            // stays alive and unchanged until the script string has been made and the bytes
            // released.
            GBytes* bytes = g_bytes_new_static(text.data(), text.size());
            JSCValue* made = jsc_value_new_string_from_bytes(js, bytes);
            g_bytes_unref(bytes);
            return made;
        }
        case Json::value_t::array: {
            // G_TYPE_NONE ends the variadic element list at once, giving an empty array that the
            // loop fills by index.
            JSCValue* list = jsc_value_new_array(js, G_TYPE_NONE);
            guint index = 0;
            for (const auto& element : value) {
                JSCValue* item = script_value(js, element);
                jsc_value_object_set_property_at_index(list, index++, item);
                // Setting a property takes no ownership of the item, so the reference made by the
                // recursive call is released here. Without this, each element would leak a
                // wrapper.
                g_object_unref(item);
            }
            return list;
        }
        case Json::value_t::object: {
            JSCValue* object = jsc_value_new_object(js, nullptr, nullptr);
            for (const auto& [key, element] : value.items()) {
                JSCValue* item = script_value(js, element);
                // c_str() is cut at the first NUL, which loses nothing here because text_only
                // refuses keys that contain one.
                jsc_value_object_set_property(object, key.c_str(), item);
                g_object_unref(item);
            }
            return object;
        }
        case Json::value_t::boolean: return jsc_value_new_boolean(js, value.get<bool>());
        case Json::value_t::number_integer:
        // Script numbers are doubles, so signed and unsigned values can share one conversion.
        case Json::value_t::number_unsigned: return jsc_value_new_number(js, value.get<double>());
        default: return jsc_value_new_null(js);
    }
}

// XDG_DATA_HOME or XDG_CACHE_HOME when absolute, else under HOME; never a shared fallback.
Result<std::filesystem::path> user_folder(const char* variable, const char* under_home) {
    // A relative value is ignored, not resolved: XDG_DATA_HOME="data" falls through to HOME, and
    // with HOME=/home/u the result is /home/u/.local/share.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    // An empty HOME counts as missing. Joined to under_home it would give a relative path, and the
    // storage would land in whatever directory the program was started from.
    if (home == nullptr || home[0] == '\0') return fail("the user's home folder is not known (HOME is not set)");
    return std::filesystem::path(home) / under_home;
}

// The web view's storage lives beside the app's own data, private to the user: every folder this
// creates is 0700, and the two it uses must be directories of this user, not links.
Result<std::string> private_folder(const Result<std::filesystem::path>& base) {
    // Taking the Result itself lets start() nest the two calls; a failure to find the base is
    // passed on before anything is created.
    if (!base) return fail(base.error());
    const auto product = *base / "KORVANEL";
    const auto folder = product / "webview";
    std::error_code error;
    // Folders that already exist are no error here, so their kind and owner still have to be
    // checked below.
    std::filesystem::create_directories(folder, error);
    if (error) return fail("could not create " + folder.string() + ": " + error.message());
    // The outer folder is checked before the one inside it, and the first failure stops the start.
    for (const auto& path : {product, folder}) {
        struct stat status {};
        // lstat does not follow links, so a symbolic link fails the directory test even when it
        // points to a proper folder of this user.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
            return fail(path.string() + " is not a folder of this user");
        }
        // Touches the mode only when group or others hold some right: 0755 & 0077 is 0055, so it
        // is tightened, while 0700 gives 0 and is left alone.
        if ((status.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
            return fail("could not make " + path.string() + " private");
        }
    }
    return folder.string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Posting work onto the UI thread.

struct AppHandle::Core {
    // Guards alive and app, which the AppImpl destructor clears while handles on other threads may
    // be posting.
    std::mutex mutex;
    bool alive = true;
    App* app = nullptr;  // dereferenced only on the UI thread while alive
};

namespace {

// One piece of queued work. It shares the core, so the alive flag can still be read when the
// application has ended before the work runs.
struct Posted {
    std::shared_ptr<AppHandle::Core> core;
    std::function<void(App&)> work;
};

gboolean run_posted(gpointer data) {
    auto* posted = static_cast<Posted*>(data);
    App* app = nullptr;
    {
        // The lock covers just the look-up. Work often posts more work, and post takes this same
        // non-recursive mutex, so running it under the lock would deadlock. The pointer stays
        // valid because the application is destroyed on this thread.
        std::lock_guard lock(posted->core->mutex);
        if (posted->core->alive) app = posted->core->app;
    }
    if (app != nullptr) {
        // Nothing thrown may unwind through GLib's C frames, so a failure is reported and the loop
        // goes on.
        try {
            posted->work(*app);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "KORVANEL: posted work failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "KORVANEL: posted work failed\n");
        }
    }
    // The source runs once. GLib then calls destroy_posted, which frees the work whether or not it
    // ran.
    return G_SOURCE_REMOVE;
}

// The temporary owner deletes the work at the end of the statement. As the source's destroy
// notifier it also covers a source that is removed before it was dispatched.
void destroy_posted(gpointer data) { std::unique_ptr<Posted>(static_cast<Posted*>(data)); }

}  // namespace

void AppHandle::post(std::function<void(App&)> work) const {
    // A handle without a core belongs to no application, so the work is dropped without a report.
    if (!m_core) return;
    {
        // An early exit that saves queueing. The application may still end between this check and
        // the idle callback, which is why run_posted looks at the flag again.
        std::lock_guard lock(m_core->mutex);
        if (!m_core->alive) return;
    }
    auto posted = std::make_unique<Posted>(Posted{m_core, std::move(work)});
    // May be called from any thread; the source joins the default main context. Default priority
    // puts the work level with ordinary events, where the usual idle priority would let redraws
    // and input hold it back.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted.release(), destroy_posted);
}

// ---------------------------------------------------------------------------------------------
// Replies.

struct MessageReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

// Carries one answer to the page's pending promise, on the UI thread.
class PageReply final : public Reply::Sink {
public:
    // The signal only lends the reply and the context. Own references keep both alive for a
    // command that answers after on_message has returned.
    PageReply(AppHandle app, WebKitScriptMessageReply* reply, JSCContext* js)
        : m_app(std::move(app)),
          m_reply(webkit_script_message_reply_ref(reply)),
          m_js(GObjectPtr<JSCContext>::retain(js)) {}

    // Picks the form of the answer and posts it. It gives away m_reply and m_js, so one object can
    // deliver one answer.
    void deliver(Result<Json> result) override {
        // std::function needs a copyable closure, which a unique_ptr would prevent. The shared
        // owner keeps the same unref as its deleter.
        auto reply = std::shared_ptr<WebKitScriptMessageReply>(m_reply.release(), MessageReplyUnref{});
        std::size_t text_size = 0, parts = 0;
        // text_only must come before the size test because it fills text_size. A text of 70,000
        // bytes passes the limit of 65,536 and goes as a script value; one of 100 bytes goes as
        // JSON text.
        if (result && text_only(*result, text_size, parts) && text_size >= kValueReplyMinimum) {
            // Shared for the same reason as the reply, and so that copying the closure does not
            // copy a large document.
            auto value = std::make_shared<Json>(std::move(*result));
            m_app.post([reply, js = std::move(m_js), value](App&) {
                // The page receives an object with "ok" and "value" here but a string on the other
                // path, so its side of the channel must accept both forms.
                JSCValue* answer = jsc_value_new_object(js.get(), nullptr, nullptr);
                JSCValue* ok = jsc_value_new_boolean(js.get(), TRUE);
                JSCValue* made = script_value(js.get(), *value);
                jsc_value_object_set_property(answer, "ok", ok);
                jsc_value_object_set_property(answer, "value", made);
                webkit_script_message_reply_return_value(reply.get(), answer);
                g_object_unref(made);
                g_object_unref(ok);
                g_object_unref(answer);
            });
            return;
        }
        // Serialised before posting, on the thread that delivers, so the UI thread is left with
        // wrapping the finished text.
        auto text = reply_text(result);
        m_app.post([reply, js = std::move(m_js), text = std::move(text)](App&) {
            // The C string is complete because the serialiser escapes control characters, NUL
            // among them.
            JSCValue* value = jsc_value_new_string(js.get(), text.c_str());
            webkit_script_message_reply_return_value(reply.get(), value);
            g_object_unref(value);
        });
    }

private:
    AppHandle m_app;
    std::unique_ptr<WebKitScriptMessageReply, MessageReplyUnref> m_reply;
    GObjectPtr<JSCContext> m_js;
};

// ---------------------------------------------------------------------------------------------
// Windows.

class AppImpl;

// One GTK window with its web view. AppImpl owns the object, but the widget decides its life: the
// "destroy" signal leads to window_destroyed, which deletes it. Calls that may close the window
// must not touch members afterwards.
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
    // Called when GTK is already destroying the widget, so that the destructor does not destroy it
    // a second time.
    void forget_widget() { m_window = nullptr; }
    AppImpl& app() const { return m_app; }
    // GDK frees the event after the handler, so it is copied. Only plain numbers of the copy are
    // read later, not the pointers inside it.
    void record_press(const GdkEventButton& press) { m_last_press = press; }
    // Closing asks the page first (its unload handlers save what is still waiting), then destroys the
    // window when the page lets go, or after a grace period if the page does not answer.
    bool begin_close();
    void finish_close();
    void close_timed_out() {
        // Cleared first because this timer is the one now running: finish_close would otherwise
        // remove it, and GLib would then find it gone when the callback returns.
        m_close_timeout = 0;
        finish_close();
    }
    void begin_move() {
        // Button 0 in the cleared record means that no press is waiting, so a drag request without
        // a fresh primary-button press does nothing.
        if (m_window == nullptr || m_last_press.button != 1) return;
        gtk_window_begin_move_drag(GTK_WINDOW(m_window), 1, static_cast<int>(m_last_press.x_root),
                                   static_cast<int>(m_last_press.y_root), m_last_press.time);
        // Uses the press up: a second drag request needs a new press.
        m_last_press = {};
    }

private:
    void keep_above_parent(GtkWindow* window);

    AppImpl& m_app;
    WindowSettings m_settings;
    // Identifies the window in posted work. A label can be taken again by a later window, while
    // the serial is not handed out twice.
    std::uint64_t m_serial;
    // Null once GTK has destroyed the window; methods that use it check this and answer "window is
    // closed". The view is a child of this widget and goes with it.
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<GtkCssProvider> m_css;
    GdkEventButton m_last_press{};
    bool m_closing = false;
    guint m_close_timeout = 0;
};

// Owns the windows, plugins and web context, and connects GTK's signals with commands and events.
// After construction come attach_plugins, then start, then the main loop, as Builder::run does it.
class AppImpl final : public App {
public:
    AppImpl(Context context, std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler invoke,
            Automation automation);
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
    WebKitWebView* automation_view();

private:
    Result<Json> shell_operation(WindowImpl& window, std::string_view name, Json args);

    Context m_context;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    InvokeHandler m_invoke;
    Automation m_automation;
    // Shared with every handle and queued piece of work, so it can outlive the application and
    // tell them that it has ended.
    std::shared_ptr<AppHandle::Core> m_core = std::make_shared<AppHandle::Core>();
    GObjectPtr<WebKitWebContext> m_web_context;
    std::vector<std::unique_ptr<WindowImpl>> m_windows;
    // The event names the current page of each view listens to. Entries go when the page is
    // replaced or the window closes. The transparent comparison allows look-ups by string_view
    // without building a string.
    std::map<WebKitWebView*, std::set<std::string, std::less<>>> m_listeners;
    std::uint64_t m_next_serial = 1;
    int m_exit_code = 0;
    // Set once the application is ending. It keeps windows destroyed from then on from asking for
    // an exit again, and later exit requests from changing the code.
    bool m_quitting = false;
    bool m_automation_view_taken = false;
};

namespace {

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

// How long a closing window waits for its page's unload handlers.
constexpr guint kCloseGraceMs = 1500;

}  // namespace

// Builds from the inside out: message channel, view, window, then signals. Loading comes last, so
// every handler is in place before the page's first navigation or message.
WindowImpl::WindowImpl(AppImpl& app, WindowSettings settings, std::uint64_t serial)
    : m_app(app), m_settings(std::move(settings)), m_serial(serial) {
    m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The script goes into the top frame alone and runs before the page's own scripts, which can
    // therefore rely on it. The source is read as a C string and must end with NUL.
    WebKitUserScript* script = webkit_user_script_new(
        page_interface_source().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content.get(), script);
    webkit_user_script_unref(script);
    // Connected before the name is registered on the next line; in the other order a message could
    // arrive with nobody listening.
    g_signal_connect(m_content.get(), "script-message-with-reply-received::korvanel", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), kChannelName, nullptr);

    // These properties can be set only during construction, hence g_object_new with properties
    // instead of setters afterwards.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                          "user-content-manager", m_content.get(), "is-controlled-by-automation",
                                          app.automation() ? TRUE : FALSE, nullptr));
    WebKitSettings* view_settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_enable_javascript(view_settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
    webkit_settings_set_enable_developer_extras(view_settings, FALSE);
    // Pages of plain text and a few images gain nothing from the GPU; without it the web process
    // keeps about a third less memory.
    webkit_settings_set_hardware_acceleration_policy(view_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (std::getenv("KORVANEL_CONSOLE") != nullptr) {
        webkit_settings_set_enable_write_console_messages_to_stdout(view_settings, TRUE);
    }

    const auto& bg = m_settings.background;
    // Colour parts run from 0 to 255 and GDK wants 0 to 1, so 51 becomes 0.2. The floating divisor
    // matters: whole-number division would give 0 for anything below 255.
    GdkRGBA background{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0};
    webkit_web_view_set_background_color(m_view, &background);

    // The data pointers differ on purpose: handlers concerned with the whole application get
    // m_app, those concerned with one window get this. The destructor disconnects by these same
    // pointers.
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), &m_app);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), &m_app);
    g_signal_connect(m_view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, m_settings.title.c_str());
    gtk_window_set_default_size(window, m_settings.inner_size.width, m_settings.inner_size.height);
    if (!m_settings.resizable) {
        // A fixed window takes its size from its child, so the view asks for the whole size.
        gtk_widget_set_size_request(GTK_WIDGET(m_view), m_settings.inner_size.width, m_settings.inner_size.height);
    }
    gtk_window_set_resizable(window, m_settings.resizable ? TRUE : FALSE);
    if (m_settings.min_inner_size) {
        GdkGeometry hints{};
        hints.min_width = m_settings.min_inner_size->width;
        hints.min_height = m_settings.min_inner_size->height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(window, m_settings.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(window, m_settings.always_on_top ? TRUE : FALSE);
    gtk_window_set_deletable(window, m_settings.closable ? TRUE : FALSE);
    if (m_settings.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_accept_focus(window, TRUE);
    keep_above_parent(window);

    m_css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", bg.r, bg.g, bg.b,
                  bg.a / 255.0);
    gtk_css_provider_load_from_data(m_css.get(), css, -1, nullptr);
    // The provider is added to this window's own style context, so other windows keep their
    // colours.
    gtk_style_context_add_provider(gtk_widget_get_style_context(m_window), GTK_STYLE_PROVIDER(m_css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    // Connected before the window can be shown, because the GdkWindow that the handler adjusts
    // comes into being when the widget is realized.
    g_signal_connect(m_window, "realize", G_CALLBACK(on_window_realize), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_window_destroy), &m_app);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_window_delete), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
    // The "destroy" handler receives the application as its data and finds the window object
    // through this entry.
    g_object_set_data(G_OBJECT(m_window), "korvanel-window", this);
    g_object_set_data(G_OBJECT(m_view), "korvanel-window", this);

    const std::string uri = std::string(kAppOrigin) + "/" + m_settings.page;
    webkit_web_view_load_uri(m_view, uri.c_str());
    // The view is shown even in a hidden window. Showing a GTK window does not show its children,
    // so a later show() can then reveal both at once.
    gtk_widget_show(GTK_WIDGET(m_view));
    if (m_settings.visible) gtk_widget_show(m_window);
}

// Wayland has no keep-above state and no placing of one's own windows; a toplevel with a parent is
// stacked above it, and the compositor places it with its parent in view.
void WindowImpl::keep_above_parent(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
    // The display is checked at run time: a build with Wayland support may still run on X11, where
    // the keep-above hint set in the constructor does the work.
    if (m_settings.above_window.empty() || !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(m_window))) return;
    // The parent is found by label among the windows that already exist, so it has to be created
    // earlier. If it is missing, the window simply stays without a parent.
    auto* parent = static_cast<WindowImpl*>(m_app.window(m_settings.above_window));
    if (parent == nullptr || parent->m_window == nullptr) return;
    gtk_window_set_transient_for(window, parent->gtk_window());
    // Replaces the plain centring chosen in the constructor, now that there is a parent to centre
    // on.
    if (m_settings.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
#else
    (void)window;
#endif
}

// Reached in two ways. After the user closed the window m_window is null and the GTK part is
// skipped; when the application ends with windows open, the widget is destroyed here.
WindowImpl::~WindowImpl() {
    // The timer holds a bare pointer to this object and would fire into freed memory.
    if (m_close_timeout != 0) g_source_remove(m_close_timeout);
    if (m_content) {
        // The content manager is reference-counted and may outlive this object, so its handler has
        // to be cut off explicitly.
        g_signal_handlers_disconnect_by_data(m_content.get(), this);
        webkit_user_content_manager_unregister_script_message_handler(m_content.get(), kChannelName);
    }
    if (m_window != nullptr) {
        g_signal_handlers_disconnect_by_data(m_view, this);
        // Disconnected before the widget is destroyed, so that its "destroy" signal cannot come
        // back to an object already in its destructor.
        g_signal_handlers_disconnect_by_data(m_window, &m_app);
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
    }
}

// Returns true when the close is under way and GTK must keep the window for now. False means there
// is no widget left to wait for.
bool WindowImpl::begin_close() {
    if (m_window == nullptr) return false;
    // Repeated close requests while the page is still unloading change nothing; they neither
    // restart the grace period nor ask the page again.
    if (m_closing) return true;
    m_closing = true;
    // The timer is set before the page is asked, so finish_close finds its id and can cancel it
    // whenever the view's "close" signal arrives.
    m_close_timeout = g_timeout_add(kCloseGraceMs, on_close_timeout, this);
    webkit_web_view_try_close(m_view);
    return true;
}

// Reached from the view's "close" signal or from the timeout, whichever comes first.
void WindowImpl::finish_close() {
    if (m_close_timeout != 0) g_source_remove(m_close_timeout);
    m_close_timeout = 0;
    // Destroying the window ends this object (the app forgets the window): nothing may follow.
    if (m_window != nullptr) gtk_widget_destroy(m_window);
}

Result<void> WindowImpl::show() {
    if (m_window == nullptr) return fail("window is closed");
    gtk_widget_show(m_window);
    return {};
}

Result<void> WindowImpl::focus(std::uint32_t timestamp) {
    if (m_window == nullptr) return fail("window is closed");
    // Window managers compare this time with the user's last action before they grant focus. A
    // caller without one passes 0, and the time of the event being handled is used instead.
    gtk_window_present_with_time(GTK_WINDOW(m_window), timestamp != 0 ? timestamp : gtk_get_current_event_time());
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    return {};
}

// Posted because the caller may be a command of this very window, which should not go away in the
// middle of the call. The serial stands in for a pointer, since the window may be gone by then.
Result<void> WindowImpl::close() {
    if (m_window == nullptr) return fail("window is closed");
    AppHandle app = m_app.handle();
    const auto serial = m_serial;
    app.post([serial](App& any) {
        auto& impl = static_cast<AppImpl&>(any);
        // gtk_window_close raises "delete-event", so a close from code takes the same path through
        // begin_close as the title bar button.
        if (auto* window = impl.find_serial(serial)) gtk_window_close(window->gtk_window());
    });
    return {};
}

Result<void> WindowImpl::set_icon(const Icon& icon) {
    if (m_window == nullptr) return fail("window is closed");
    // Each factor is widened before multiplying, so large sides do not overflow int. A 32 by 32
    // icon needs 32 * 32 * 4 = 4096 bytes.
    const auto expected = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != expected) return fail("invalid icon");
    // Copies the pixels, so the caller may free the icon afterwards. The pixbuf keeps its own
    // reference to the copy, which is why the bytes can be released before it is used.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                  icon.width * 4);
    g_bytes_unref(bytes);
    if (pixbuf == nullptr) return fail("invalid icon");
    // GDK silently drops a _NET_WM_ICON of more than 262,144 words, so a large picture goes over as
    // a few smaller copies; the window manager picks the size it shows.
    constexpr int kLargestSide = 256;
    if (icon.width <= kLargestSide && icon.height <= kLargestSide) {
        gtk_window_set_icon(GTK_WINDOW(m_window), pixbuf);
        g_object_unref(pixbuf);
        return {};
    }
    GList* sizes = nullptr;
    const int side = std::max(icon.width, icon.height);
    for (int target : {256, 128, 64, 48, 32, 16}) {
        // The longer side becomes the target and the other keeps the proportion: 1024 by 512 gives
        // 256 by 128. The lower bound of 1 helps thin pictures: for 1000 by 2 at 16, 2 * 16 / 1000
        // is 0.
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, std::max(1, icon.width * target / side),
                                                    std::max(1, icon.height * target / side), GDK_INTERP_HYPER);
        // A size that cannot be made is left out; the call fails only if none could be. Square
        // copies add up to 89,600 pixels, well below the limit above.
        if (scaled != nullptr) sizes = g_list_append(sizes, scaled);
    }
    g_object_unref(pixbuf);
    if (sizes == nullptr) return fail("invalid icon");
    // GTK copies the list and takes its own references, so the local list and its pictures are
    // freed next.
    gtk_window_set_icon_list(GTK_WINDOW(m_window), sizes);
    g_list_free_full(sizes, g_object_unref);
    return {};
}

// ---------------------------------------------------------------------------------------------
// The application.

AppImpl::AppImpl(Context context, std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler invoke,
                 Automation automation)
    : m_context(std::move(context)),
      m_plugins(std::move(plugins)),
      m_invoke(std::move(invoke)),
      m_automation(automation) {
    // Needs no lock: no handle shares the core until the constructor has finished.
    m_core->app = this;
}

AppImpl::~AppImpl() {
    {
        // From here on post refuses new work, and work already queued finds no application and
        // ends without running.
        std::lock_guard lock(m_core->mutex);
        m_core->alive = false;
        m_core->app = nullptr;
    }
    // Set before the windows go, so that their end cannot lead to a request to quit the main loop.
    m_quitting = true;
    // Windows are destroyed while the plugins and the web context still exist; the plugins follow,
    // and the context goes with the remaining members.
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

// Null is a normal answer: it tells posted work that its window has closed in the meantime.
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
    // Labels are the key for look-ups, permissions and targeted events, so a duplicate is refused
    // before anything is built.
    if (window(settings.label) != nullptr) return fail("a window labelled `" + settings.label + "` already exists");
    auto created = std::make_unique<WindowImpl>(*this, settings, m_next_serial++);
    // A failed icon is ignored on purpose, since the window works without one.
    if (!m_context.default_icon.rgba.empty()) (void)created->set_icon(m_context.default_icon);
    m_windows.push_back(std::move(created));
    // The pointer is borrowed and becomes invalid when the window closes.
    return m_windows.back().get();
}

// Runs inside GTK's "destroy" signal. During shutdown it does nothing, because the destructor is
// then emptying m_windows itself.
void AppImpl::window_destroyed(WindowImpl* window) {
    if (m_quitting) return;
    window->forget_widget();
    // Must come before the erase below: that deletes the window, and view() could not be asked any
    // more. The view pointer serves only as a key.
    m_listeners.erase(window->view());
    std::erase_if(m_windows, [&](const auto& owned) { return owned.get() == window; });
    // Closing the last window ends the program with the code held so far, 0 by default.
    if (m_windows.empty()) request_exit(m_exit_code);
}

void AppImpl::request_exit(int code) {
    // The first request decides the exit code; later ones are ignored, so the loop is asked to
    // quit once.
    if (m_quitting) return;
    m_quitting = true;
    m_exit_code = code;
    gtk_main_quit();
}

void AppImpl::deliver_event(std::string_view event, const Json& payload, const WindowImpl* only) {
    // Serialised once for all receiving windows. Invalid bytes are replaced, which also matters
    // for the variant below, since g_variant_new_string accepts only valid UTF-8.
    const std::string payload_text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::string event_text(event);
    for (auto& window : m_windows) {
        if (only != nullptr && window.get() != only) continue;
        auto it = m_listeners.find(window->view());
        // Pages that have not asked for this event are skipped, which saves a script call into
        // their web process.
        if (it == m_listeners.end() || !it->second.contains(event)) continue;
        // The payload travels as an argument, never as script source.
        GVariantBuilder arguments;
        // The dictionary's keys become the named parameters of the function body, so "event" and
        // "payload" must match the names used in it. The payload arrives as JSON text.
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event_text.c_str()));
        g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
        static constexpr const char* body =
            "if (window.__KORVANEL_SHELL_DELIVER__) window.__KORVANEL_SHELL_DELIVER__(event, payload);";
        webkit_web_view_call_async_javascript_function(
            window->view(), body, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                // Finishing the call collects its result and error, which must both be freed. The
                // error is dropped because a page that is just reloading or failing should not
                // disturb the sender.
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value != nullptr) g_object_unref(value);
                if (error != nullptr) g_error_free(error);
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
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri((std::string(kAppOrigin) + "/").c_str());
    // The list only borrows the origin, so the list and the origin are freed separately once the
    // call has returned.
    GList* allowed = g_list_append(nullptr, origin);
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free(allowed);
    webkit_security_origin_unref(origin);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_app_uri(uri)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // serve_asset falls back to the main page, so an unknown path still gets an answer. The error
    // below is left for a table without "/index.html" or a file that fails to decompress.
    auto served = serve_asset(app->context().assets, app->context().content_security_policy,
                              path != nullptr ? path : "/", random_nonce);
    if (!served) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Moved to the heap so that the stream can read the bytes in place, without copying the file
    // again.
    auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(served->body));
    const auto length = static_cast<gint64>(body->size());
    // The bytes take over the vector and delete it through the callback when the last reader is
    // done. Ownership is released only after this call, so the vector has an owner at each moment.
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { std::unique_ptr<std::vector<std::uint8_t>>(
                                        static_cast<std::vector<std::uint8_t>*>(owned)); },
        body.get());
    (void)body.release();
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->media_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->media_type.c_str());
    if (served->content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
    }
    // The response takes over the headers, which is why they are not released here, unlike the
    // stream and the response.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* view = static_cast<AppImpl*>(data)->automation_view();
    return view != nullptr ? GTK_WIDGET(view) : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context().identity.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver's request for a view is answered through this signal with the main window's view,
    // or with null once that has been given out.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

}  // namespace

// Prepares the storage, then the web context with its scheme and handlers, and creates the windows
// last, since each begins to load its page in its constructor. The first failure ends the start.
Result<void> AppImpl::start() {
    const auto data_dir = private_folder(user_folder("XDG_DATA_HOME", ".local/share"));
    if (!data_dir) return fail(data_dir.error());
    const auto cache_dir = private_folder(user_folder("XDG_CACHE_HOME", ".cache"));
    if (!cache_dir) return fail(cache_dir.error());
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir->c_str(), "base-cache-directory", cache_dir->c_str(), nullptr));
    // The context keeps its own reference to the data manager, so the local one may go at the end
    // of this function.
    m_web_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitWebContext* context = m_web_context.get();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Treated as secure like https, so the pages may use web features that are reserved for secure
    // contexts.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_notifications), this);
    install_download_handler(context);

    if (automation()) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    // Created in the configured order, which counts twice: automation takes the first window, and
    // a window placed above another finds it only if that one comes earlier.
    for (const auto& settings : m_context.windows) {
        auto created = create_window(settings);
        if (!created) return fail(created.error());
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Commands and the shell's own operations.

void AppImpl::handle_message(WindowImpl& window, JSCValue* message, WebKitScriptMessageReply* reply_object) {
    // Made before the checks so that each early exit below can settle the page's promise.
    Reply reply(std::make_shared<PageReply>(handle(), reply_object, jsc_value_get_context(message)));

    // Checked for each message, because the address belongs to what the view shows now, not to
    // what it was created with.
    const char* uri = webkit_web_view_get_uri(window.view());
    if (uri == nullptr || !is_app_uri(uri)) {
        reply.reject("commands are answered only for pages of the application");
        return;
    }
    GCharPtr text(jsc_value_to_string(message));
    auto read = read_message(text ? text.get() : "");
    if (!read) {
        reply.reject(std::move(read).error());
        return;
    }
    if (std::holds_alternative<ShellRequest>(*read)) {
        // A message of this kind carries no command: it asks to drag the window with the
        // remembered press. It is answered with null even when no press was waiting.
        window.begin_move();
        reply.resolve(nullptr);
        return;
    }
    auto& command = std::get<CommandMessage>(*read);
    std::string name = std::move(command.name);
    const bool bytes = command.bytes_payload;
    Json args = std::move(command.args);

    // The prefix belongs to the shell: such a command is answered here at once and does not reach
    // the program's own handler, even when it is refused.
    if (name.starts_with("plugin:")) {
        Result<Json> answer = fail("Command " + name + " ended without a reply");
        try {
            answer = shell_operation(window, name, std::move(args));
        } catch (const std::exception& error) {
            answer = fail(error.what());
        }
        reply.answer(std::move(answer));
        return;
    }
    // The reply moves into the call, so a handler can take it along and answer later. From here on
    // only call.reply may be used.
    Invocation call{std::move(name), std::move(args), bytes, *this, window, std::move(reply)};
    bool handled = false;
    try {
        // Without a handler, a command counts as unknown and gets the "not found" answer below.
        handled = m_invoke && m_invoke(call);
    } catch (const std::exception& error) {
        call.reply.reject(error.what());
        return;
    }
    if (!handled) call.reply.reject("Command " + call.name + " not found");
}

namespace {

Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// GDK reports logical units; multiplied by the scale they become device pixels, so 1280 by 720 at
// scale 2 is reported as 2560 by 1440. No monitor gives null.
Json monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr) return nullptr;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return Json{{"name", model != nullptr ? Json(model) : Json(nullptr)},
                {"size", size_json(area.width * scale, area.height * scale)},
                {"position", position_json(area.x * scale, area.y * scale)},
                {"scaleFactor", scale}};
}

}  // namespace

Result<Json> AppImpl::shell_operation(WindowImpl& window, std::string_view name, Json args) {
    const std::string refused = "Command " + std::string(name) + " not allowed by ACL";
    // Checked with the full name and the calling window's label before anything is parsed or
    // changed. A name missing from the permissions is refused even if it is implemented below.
    if (!operation_allowed(m_context.permissions, name, window.label())) return fail(refused);
    // Names look like "plugin:window|title": the bar is at 13, so the operation starts at 14 and
    // the group is the 6 characters from 7. Without a bar the operation is the whole name, which
    // matches nothing below.
    const std::string_view operation = name.substr(name.find('|') + 1);
    const std::string_view group = name.substr(7, name.find('|') - 7);
    GtkWindow* gtk = window.gtk_window();
    // Null until the window has been realized, as for one that was never shown. Frame sizes and
    // positions then come out as 0, and the state flags as unset.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
    const auto state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
    // A missing or odd argument value becomes an empty object, so the look-ups below need no check
    // of their own.
    if (!args.is_object()) args = Json::object();
    const auto text_arg = [&](const char* key) -> std::string {
        auto it = args.find(key);
        return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Values handed on are moved out of the arguments, never copied.
    const auto take = [&](const char* key) -> Json {
        auto it = args.find(key);
        return it != args.end() ? std::move(*it) : Json(nullptr);
    };

    if (group == "event") {
        if (operation == "listen") {
            const auto event = text_arg("event");
            if (event.empty()) return fail("invalid args `event` for command `listen`: missing event name");
            m_listeners[window.view()].insert(event);
            // Hands the page's own handler value back as the result, once the event name is on
            // record for this view.
            return take("handler");
        }
        if (operation == "unlisten") return Json(nullptr);
        if (operation == "emit" || operation == "emit_to") {
            const auto event = text_arg("event");
            if (event.empty()) return fail("invalid args `event` for command `emit`: missing event name");
            const Json payload = take("payload");
            if (operation == "emit") {
                deliver_event(event, payload);
            } else {
                // The target may be a plain label, "main", or an object, {"label":"main"}. Any
                // other shape, or a label without a window, reaches nobody and is still answered
                // with null.
                const Json target = take("target");
                const Json* label = target.is_string() ? &target : nullptr;
                if (target.is_object()) {
                    const auto it = target.find("label");
                    if (it != target.end() && it->is_string()) label = &*it;
                }
                auto* to = label != nullptr ? static_cast<WindowImpl*>(this->window(label->get_ref<const std::string&>()))
                                            : nullptr;
                if (to != nullptr) deliver_event(event, payload, to);
            }
            return Json(nullptr);
        }
    } else if (group == "app") {
        if (operation == "version") return Json(m_context.identity.version);
        if (operation == "name") return Json(m_context.identity.product_name);
        if (operation == "identifier") return Json(m_context.identity.identifier);
        if (operation == "shell_version") {
            return Json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                        "." + std::to_string(webkit_get_micro_version()));
        }
        if (operation == "bundle_type") return Json(nullptr);
        if (operation == "supports_multiple_windows") return Json(true);
        if (operation == "register_listener" || operation == "remove_listener") return Json(nullptr);
    } else if (group == "global-shortcut") {
        return fail("global shortcuts are registered by the host");
    } else if (group == "window") {
        int x = 0, y = 0, width = 0, height = 0;
        if (operation == "title") return Json(gtk_window_get_title(gtk) != nullptr ? gtk_window_get_title(gtk) : "");
        if (operation == "inner_size" || operation == "outer_size") {
            const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gtk));
            if (operation == "inner_size") {
                // The inner size is the view's allocation; the outer size is the window manager's
                // frame. Both are scaled to device pixels, so a 400 by 300 view at scale 2 gives
                // 800 by 600.
                width = gtk_widget_get_allocated_width(GTK_WIDGET(window.view()));
                height = gtk_widget_get_allocated_height(GTK_WIDGET(window.view()));
            } else if (gdk != nullptr) {
                GdkRectangle frame{};
                gdk_window_get_frame_extents(gdk, &frame);
                width = frame.width;
                height = frame.height;
            }
            return size_json(width * scale, height * scale);
        }
        if (operation == "inner_position" || operation == "outer_position") {
            const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gtk));
            if (gdk != nullptr && operation == "inner_position") {
                // The origin is where the content begins on the screen, while the frame extents
                // used for the outer position include the title bar and borders.
                gdk_window_get_origin(gdk, &x, &y);
            } else if (gdk != nullptr) {
                GdkRectangle frame{};
                gdk_window_get_frame_extents(gdk, &frame);
                x = frame.x;
                y = frame.y;
            }
            return position_json(x * scale, y * scale);
        }
        if (operation == "scale_factor") return Json(static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(gtk))));
        if (operation == "is_visible") return Json(window.is_visible());
        if (operation == "is_focused") return Json(gtk_window_is_active(gtk) != FALSE);
        if (operation == "is_decorated") return Json(gtk_window_get_decorated(gtk) != FALSE);
        if (operation == "is_resizable") return Json(gtk_window_get_resizable(gtk) != FALSE);
        if (operation == "is_maximized") return Json((state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
        if (operation == "is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
        if (operation == "is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
        if (operation == "is_always_on_top") return Json(window.settings().always_on_top);
        if (operation == "is_closable") return Json(gtk_window_get_deletable(gtk) != FALSE);
        if (operation == "is_enabled") return Json(gtk_widget_get_sensitive(GTK_WIDGET(gtk)) != FALSE);
        // A fixed window cannot be maximised whatever its setting says. The toggle below and
        // on_window_realize apply the same rule.
        if (operation == "is_maximizable") return Json(window.settings().maximizable && window.settings().resizable);
        if (operation == "is_minimizable") return Json(window.settings().minimizable);
        if (operation == "theme") {
            gboolean dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
            return Json(dark ? "dark" : "light");
        }
        if (operation == "internal_toggle_maximize") {
            if (window.settings().resizable && window.settings().maximizable) {
                // The direction comes from the state read at the top of this call. A fixed window
                // falls through and still gets null, not an error.
                if ((state & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
                    gtk_window_unmaximize(gtk);
                } else {
                    gtk_window_maximize(gtk);
                }
            }
            return Json(nullptr);
        }
        if (operation == "get_all_windows") {
            Json labels = Json::array();
            for (auto& each : m_windows) labels.push_back(each->label());
            return labels;
        }
        GdkDisplay* display = gdk_display_get_default();
        if (operation == "current_monitor") {
            return gdk != nullptr ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : Json(nullptr);
        }
        if (operation == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
        if (operation == "available_monitors") {
            Json monitors = Json::array();
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
            }
            return monitors;
        }
        if (operation == "monitor_from_point") {
            // Both coordinates are required, and the first bad one is reported together with the
            // name of the operation.
            const auto px = read_coordinate(args, "x", operation);
            if (!px) return fail(px.error());
            const auto py = read_coordinate(args, "y", operation);
            if (!py) return fail(py.error());
            // Negative values are raised to 0 before the look-up, so the point (-5, 20) is looked
            // up as (0, 20).
            return monitor_json(gdk_display_get_monitor_at_point(display, std::max(*px, 0), std::max(*py, 0)));
        }
        if (operation == "cursor_position") {
            GdkSeat* seat = gdk_display_get_default_seat(display);
            GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
            if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
            return Json{{"x", x}, {"y", y}};
        }
        if (operation == "activity_name" || operation == "scene_identifier") return Json(nullptr);
    }
    // An operation that is permitted but not implemented gets the same text as one that is not
    // permitted.
    return fail(refused);
}

// ---------------------------------------------------------------------------------------------
// Signal handlers: each catches everything at its edge.

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<WindowImpl*>(data);
    try {
        window->app().handle_message(*window, message, reply);
    } catch (...) {
        std::fprintf(stderr, "KORVANEL: a command could not be handled\n");
    }
    // Tells WebKit that the reply is taken care of, now or later; PageReply holds its own
    // reference to it.
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No page gets a second view: links and scripts that ask for a new window are ignored.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        const std::string_view target = uri != nullptr ? uri : "";
        // A page's own object address is only ever saved as a file (after the save dialog), never shown.
        if (is_app_blob_uri(target)) {
            // Turns the navigation into a download, which raises "download-started" on the web
            // context, where the handler installed by start() takes it up.
            webkit_policy_decision_download(decision);
            return TRUE;
        }
        // Links to the web go through open_url; the view itself never leaves the app origin.
        if (is_app_uri(target) || (app->automation() && target == "about:blank")) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    // Other decisions, such as those about responses, are left to WebKit's default. TRUE above
    // means that the decision has already been made.
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // Cleared at both stages: the old page can still register a listener between the start of a
    // load and its commit, and that entry must not pass to the new page.
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
        static_cast<AppImpl*>(data)->page_reloaded(view);
    }
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && uri != nullptr && is_app_uri(uri)) {
        webkit_permission_request_allow(request);
    } else {
        // Requests of other kinds, and those from a page outside the app origin, are denied
        // outright instead of being left unanswered.
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

// Remembered so that a page's drag request can start the move from the real press.
gboolean on_button_press(GtkWidget*, GdkEventButton* press, gpointer data) {
    // GDK also sends separate double and triple click events, which are not recorded. Returning
    // FALSE lets the page receive the press as usual.
    if (press != nullptr && press->type == GDK_BUTTON_PRESS) static_cast<WindowImpl*>(data)->record_press(*press);
    return FALSE;
}

void on_window_destroy(GtkWidget* widget, gpointer data) {
    auto* window = static_cast<WindowImpl*>(g_object_get_data(G_OBJECT(widget), "korvanel-window"));
    if (window != nullptr) static_cast<AppImpl*>(data)->window_destroyed(window);
}

// A close request (the window manager's button, gtk_window_close) goes to the page before the window goes.
gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
    // TRUE keeps GTK from destroying the window at once; finish_close does it later. FALSE leaves
    // the default handling in place.
    return static_cast<WindowImpl*>(data)->begin_close() ? TRUE : FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) { static_cast<WindowImpl*>(data)->finish_close(); }

gboolean on_close_timeout(gpointer data) {
    static_cast<WindowImpl*>(data)->close_timed_out();
    // A constant result, because the window object may already have been deleted by the call
    // above.
    return G_SOURCE_REMOVE;
}

void on_window_realize(GtkWidget* widget, gpointer data) {
    const auto& settings = static_cast<WindowImpl*>(data)->settings();
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk == nullptr) return;
    // Without this, a window manager would still offer to maximise or minimise a fixed window.
    int functions = GDK_FUNC_MOVE;
    // Rights are added one by one to plain moving: a fixed window that can be minimised and closed
    // ends with move, minimise and close.
    if (settings.resizable) functions |= GDK_FUNC_RESIZE;
    if (settings.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (settings.maximizable && settings.resizable) functions |= GDK_FUNC_MAXIMIZE;
    if (settings.closable) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

}  // namespace

void AppHandle::emit(std::string_view event, Json payload) const {
    // The event name is copied into a string because the caller's view may be gone when the posted
    // work runs.
    post([event = std::string(event), payload = std::move(payload)](App& app) {
        static_cast<AppImpl&>(app).deliver_event(event, payload);
    });
}

void AppHandle::request_exit(int code) const {
    post([code](App& app) { static_cast<AppImpl&>(app).request_exit(code); });
}

// ---------------------------------------------------------------------------------------------
// The builder.

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    m_invoke = std::move(handler);
    return *this;
}

// Moves the plugins and both hooks out of the builder, so one builder can run the application
// once. It returns after the loop has ended and the application has been taken down.
Result<int> Builder::run(Context context, Automation automation) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialise GTK: cannot open display");
    auto app = std::make_unique<AppImpl>(std::move(context), std::move(m_plugins), std::move(m_invoke), automation);
    // Before start, so the plugins are attached when the first page loads and sends its commands.
    app->attach_plugins();
    auto started = app->start();
    if (!started) return fail(started.error());
    // The hook runs once the loop is ready, after the configured windows exist.
    app->handle().post([setup = std::move(m_setup)](App& running) {
        if (setup) setup(running);
    });
    // The end of the desktop session (SIGTERM, SIGHUP) or Ctrl+C in a terminal ends the loop the way closing the
    // last window does, so every plugin shuts down in order: the store's writer puts the newest document on disk
    // before the process goes, instead of losing the edits it had not written yet.
    std::vector<guint> signal_sources;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        // GLib calls this from the main loop, not from the signal handler itself, so it may use
        // GTK and the application freely.
        signal_sources.push_back(g_unix_signal_add(
            signal_number,
            [](gpointer data) -> gboolean {
                static_cast<AppImpl*>(data)->request_exit(0);
                // The source stays installed, so its id is still valid for the removal below. A
                // second signal does no harm, since request_exit ignores repeats.
                return G_SOURCE_CONTINUE;
            },
            app.get()));
    }
    gtk_main();
    // The sources hold a bare pointer to the application and have to go before it does.
    for (guint source : signal_sources) g_source_remove(source);
    // Read before the reset, which destroys the object that holds it. The reset takes down windows
    // and plugins here, before the caller receives the code.
    const int code = app->exit_code();
    app.reset();
    return code;
}

}  // namespace korvanel::webview
