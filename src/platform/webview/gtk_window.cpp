// Windows: one top-level GTK window with one web view each, built from its settings, closed through its page.
#include <gtk/gtk.h>
// After GTK's own header, which says whether GDK has a Wayland backend.
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/webview/gtk_app.hpp"
#include "platform/webview/page_interface.hpp"

namespace korvanel::webview {

// Builds the parts in the order they depend on each other: the content manager with its script and
// channel, the view that takes it, the toplevel around the view, then the page load. Closing runs
// from begin_close, which asks the page, to finish_close, which destroys the GTK window and so
// sets off on_window_destroy. GTK and WebKit hold this object's raw address as signal data, so it
// must stay in place until the destructor has disconnected them.
WindowImpl::WindowImpl(AppImpl& app, WindowSettings settings, std::uint64_t serial)
    : m_app(app), m_settings(std::move(settings)), m_serial(serial) {
    m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // Injected at document start, the script is in place before the page's own scripts run;
    // embedded frames do not get it. The source is passed as a C string, so its data must end in a
    // null character.
    const UserScriptPtr script(webkit_user_script_new(page_interface_source().data(),
                                                      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(m_content.get(), script.get());
    // Connected before the channel is registered, so no message can arrive without a receiver. The
    // name after the two colons must equal kChannelName, or on_message is never called.
    g_signal_connect(m_content.get(), "script-message-with-reply-received::korvanel", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), kChannelName, nullptr);

    // The context, the content manager and the automation flag can only be set while the view is
    // being constructed, hence g_object_new with properties instead of setters afterwards.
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
    // Being set is enough: the value is not read, so 0 turns the output on too.
    if (std::getenv("KORVANEL_CONSOLE") != nullptr) {
        webkit_settings_set_enable_write_console_messages_to_stdout(view_settings, TRUE);
    }

    const auto& bg = m_settings.background;
    // GdkRGBA wants channels from 0 to 1, so 51 becomes 0.2 and 255 becomes 1.
    GdkRGBA background{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0};
    webkit_web_view_set_background_color(m_view, &background);

    // Handlers cast their data pointer unchecked, so the type passed must match the cast: the app
    // for policy and load changes, the window for button presses.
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
        // The mask says which fields count; the zeroes in the rest of the struct are ignored.
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(window, m_settings.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(window, m_settings.always_on_top ? TRUE : FALSE);
    gtk_window_set_deletable(window, m_settings.closable ? TRUE : FALSE);
    if (m_settings.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_accept_focus(window, TRUE);
    // Has to follow the position set above, because it may replace centring on the screen with
    // centring on the parent.
    keep_above_parent(window);

    m_css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", bg.r, bg.g, bg.b, bg.a / 255.0);
    gtk_css_provider_load_from_data(m_css.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(m_window), GTK_STYLE_PROVIDER(m_css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    // Connected before the window is first shown, since showing realizes it and the allowed
    // functions are set at that moment.
    g_signal_connect(m_window, "realize", G_CALLBACK(on_window_realize), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_window_destroy), &m_app);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_window_delete), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
    // on_window_destroy finds this object under this key, and does nothing for a widget that lacks
    // it.
    g_object_set_data(G_OBJECT(m_window), "korvanel-window", this);
    g_object_set_data(G_OBJECT(m_view), "korvanel-window", this);

    // The slash is added here, so a page setting of notes.html needs none of its own.
    const std::string uri = std::string(kAppOrigin) + "/" + m_settings.page;
    webkit_web_view_load_uri(m_view, uri.c_str());
    // The view is shown even when the window stays hidden, so show() later has only the toplevel
    // to deal with.
    gtk_widget_show(GTK_WIDGET(m_view));
    if (m_settings.visible) gtk_widget_show(m_window);
}

// Wayland has no keep-above state and no placing of one's own windows; a toplevel with a parent is
// stacked above it, and the compositor places it with its parent in view.
void WindowImpl::keep_above_parent(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
    // Checked at run time as well, because a build with the Wayland backend can also run on X11.
    if (m_settings.above_window.empty() || !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(m_window))) return;
    auto* parent = static_cast<WindowImpl*>(m_app.window(m_settings.above_window));
    // The parent must already exist when this window is built; otherwise this one stays without a
    // parent.
    if (parent == nullptr || parent->m_window == nullptr) return;
    gtk_window_set_transient_for(window, parent->gtk_window());
    if (m_settings.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
#else
    (void)window;
#endif
}

WindowImpl::~WindowImpl() {
    // The pending timer holds this object's address and would fire after its end.
    if (m_close_timeout != 0) g_source_remove(m_close_timeout);
    if (m_content) {
        g_signal_handlers_disconnect_by_data(m_content.get(), this);
        webkit_user_content_manager_unregister_script_message_handler(m_content.get(), kChannelName);
    }
    if (m_window != nullptr) {
        // Handlers go before the widget: gtk_widget_destroy would otherwise call on_window_destroy
        // and report to the app a window whose destructor is already running.
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_signal_handlers_disconnect_by_data(m_window, &m_app);
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
    }
}

// The result goes back through on_window_delete: true stops GTK from destroying the window while
// the page is being asked. A repeated request is swallowed without starting a second timer.
bool WindowImpl::begin_close() {
    if (m_window == nullptr) return false;
    if (m_closing) return true;
    m_closing = true;
    // The timer starts before the page is asked, so finish_close finds its id to cancel however
    // soon the view's close signal comes.
    m_close_timeout = g_timeout_add(kCloseGraceMs, on_close_timeout, this);
    webkit_web_view_try_close(m_view);
    return true;
}

void WindowImpl::finish_close() {
    if (m_close_timeout != 0) g_source_remove(m_close_timeout);
    // Cleared before the window is destroyed, or the destructor would try to remove the same
    // source again.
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
    // A timestamp of zero means the caller has none, so the time of the event being handled is
    // used; window managers may refuse focus to a request that looks old.
    gtk_window_present_with_time(GTK_WINDOW(m_window), timestamp != 0 ? timestamp : gtk_get_current_event_time());
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    return {};
}

// Success means only that the request was queued. The work carries the serial instead of this
// object's address, so a window that has gone by then is simply not found. gtk_window_close then
// raises delete-event, which leads to begin_close.
Result<void> WindowImpl::close() {
    if (m_window == nullptr) return fail("window is closed");
    AppHandle app = m_app.handle();
    const auto serial = m_serial;
    app.post([serial](App& any) {
        auto& impl = static_cast<AppImpl&>(any);
        if (auto* window = impl.find_serial(serial)) gtk_window_close(window->gtk_window());
    });
    return {};
}

Result<void> WindowImpl::set_icon(const Icon& icon) {
    if (m_window == nullptr) return fail("window is closed");
    // Widened before multiplying, so large sides do not overflow int. A 32 by 32 icon needs 4,096
    // bytes; negative sides give a meaningless product but are refused on the next line.
    const auto expected = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != expected) return fail("invalid icon");
    // g_bytes_new copies the pixels, so the pixbuf does not depend on the caller's icon. Rows are
    // taken as packed, width times 4 bytes each.
    const GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    const auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
    if (!pixbuf) return fail("invalid icon");
    // GDK silently drops a _NET_WM_ICON of more than 262,144 words, so a large picture goes over as
    // a few smaller copies; the window manager picks the size it shows.
    constexpr int kLargestSide = 256;
    if (icon.width <= kLargestSide && icon.height <= kLargestSide) {
        gtk_window_set_icon(GTK_WINDOW(m_window), pixbuf.get());
        return {};
    }
    GList* scaled_list = nullptr;
    const int side = std::max(icon.width, icon.height);
    // The longer side becomes the target and the other keeps the proportion: 1024 by 512 gives 256
    // by 128 down to 16 by 8. The floor of 1 matters for thin pictures, as 1000 by 10 at 16 would
    // round to a height of 0. Even for a square, all six sizes add up to 89,600 pixels, one word
    // each, well under the limit.
    for (int target : {256, 128, 64, 48, 32, 16}) {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf.get(), std::max(1, icon.width * target / side),
                                                    std::max(1, icon.height * target / side), GDK_INTERP_HYPER);
        if (scaled != nullptr) scaled_list = g_list_append(scaled_list, scaled);
    }
    const GObjectListPtr sizes(scaled_list);
    // A size that could not be scaled is left out; the call fails only when none could be made.
    if (!sizes) return fail("invalid icon");
    gtk_window_set_icon_list(GTK_WINDOW(m_window), sizes.get());
    return {};
}

}  // namespace korvanel::webview
