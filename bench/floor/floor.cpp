// The floor of the program's stack: one GTK3 window holding one WebKitGTK web view on a page of a custom
// scheme, with the hardware-acceleration policy the program's views use, and nothing else. It prints, as
// wall-clock milliseconds, when its window was mapped, when the page's first script ran and when its first
// contentful paint came, then idles until SIGTERM or SIGINT so that its memory can be read.
//   bench_floor    (prints "mapped <ms>", "first-script <ms>", "first-paint <ms>" and "message-received <ms>")
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

namespace {

constexpr std::string_view kScheme = "floor";
constexpr std::string_view kChannel = "floor";

// The page's only script tells the host when it ran and when the page's first contentful paint came, by the
// page's own clock.
constexpr std::string_view kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>floor</title></head>"
    "<body><p>floor</p><script>"
    "const post = (what, at) => window.webkit.messageHandlers.floor.postMessage(what + ' ' + (performance.timeOrigin + "
    "at));"
    "post('first-script', performance.now());"
    "new PerformanceObserver((list) => { for (const entry of list.getEntries()) {"
    "  if (entry.name === 'first-contentful-paint') post('first-paint', entry.startTime); } })"
    ".observe({ type: 'paint', buffered: true });"
    "</script></body></html>";

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

double wall_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void report(const char* what, double ms) {
    std::printf("%s %.3f\n", what, ms);
    std::fflush(stdout);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(kPage.data(), kPage.size(), nullptr));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(kPage.size()), "text/html");
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
    report("mapped", wall_ms());
    return FALSE;
}

// The page's messages are "<what> <ms>"; they are printed as they are, then the time they arrived here.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    const double received = wall_ms();
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), g_free);
    std::printf("%s\n", text.get());
    report("message-received", received);
}

// Ending by a signal destroys the window, which ends the main loop.
gboolean on_quit_signal(gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);

    GObjectPtr<WebKitWebContext> context(webkit_web_context_new());
    const std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), on_scheme_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const std::string channel(kChannel);
    const std::string signal = "script-message-received::" + channel;
    g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_script_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content.get(), channel.c_str());

    // The window owns the view once it is added; the view is a floating widget until then.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                              "user-content-manager", content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_signal_add(SIGTERM, on_quit_signal, window);
    g_unix_signal_add(SIGINT, on_quit_signal, window);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (scheme + "://localhost/index.html").c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
