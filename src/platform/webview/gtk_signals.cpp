// Signal handlers of the views and windows: each catches everything at its edge.
#include <cstdio>
#include <string_view>

#include "platform/webview/access.hpp"
#include "platform/webview/downloads.hpp"
#include "platform/webview/gtk_app.hpp"

namespace korvanel::webview {

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<WindowImpl*>(data);
    try {
        window->app().handle_message(*window, message, reply);
    } catch (...) {
        std::fprintf(stderr, "KORVANEL: a command could not be handled\n");
    }
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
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
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
        static_cast<AppImpl*>(data)->page_reloaded(view);
    }
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && uri != nullptr && is_app_uri(uri)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

// Remembered so that a page's drag request can start the move from the real press.
gboolean on_button_press(GtkWidget*, GdkEventButton* press, gpointer data) {
    if (press != nullptr && press->type == GDK_BUTTON_PRESS) static_cast<WindowImpl*>(data)->record_press(*press);
    return FALSE;
}

void on_window_destroy(GtkWidget* widget, gpointer data) {
    auto* window = static_cast<WindowImpl*>(g_object_get_data(G_OBJECT(widget), "korvanel-window"));
    if (window != nullptr) static_cast<AppImpl*>(data)->window_destroyed(window);
}

// A close request (the window manager's button, gtk_window_close) goes to the page before the window goes.
gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
    return static_cast<WindowImpl*>(data)->begin_close() ? TRUE : FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) { static_cast<WindowImpl*>(data)->finish_close(); }

gboolean on_close_timeout(gpointer data) {
    static_cast<WindowImpl*>(data)->close_timed_out();
    return G_SOURCE_REMOVE;
}

void on_window_realize(GtkWidget* widget, gpointer data) {
    const auto& settings = static_cast<WindowImpl*>(data)->settings();
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk == nullptr) return;
    // Without this, a window manager would still offer to maximise or minimise a fixed window.
    int functions = GDK_FUNC_MOVE;
    if (settings.resizable) functions |= GDK_FUNC_RESIZE;
    if (settings.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (settings.maximizable && settings.resizable) functions |= GDK_FUNC_MAXIMIZE;
    if (settings.closable) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

}  // namespace korvanel::webview
