// Holds the keys that reach the program's own windows after a shortcut's press, and types them
// into the window the shortcut opened, in order, once that window's field has the focus.
#include "platform/hotkey/program_key_hold.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/webview/native_window.hpp"

namespace korvanel::hotkey {

ProgramKeyHold::~ProgramKeyHold() {
    if (m_timeout != 0) g_source_remove(m_timeout);
    m_timeout = 0;
    stop_watching();
}

void ProgramKeyHold::begin() {
    if (active()) return;
    m_active = true;
    m_keys.clear();
    m_target = {};
    std::unique_ptr<GList, decltype(&g_list_free)> toplevels(gtk_window_list_toplevels(), &g_list_free);
    for (GList* item = toplevels.get(); item != nullptr; item = item->next) watch(GTK_WINDOW(item->data));
    m_timeout = g_timeout_add(kLongestHoldMs, &ProgramKeyHold::on_timeout, this);
}

void ProgramKeyHold::direct_to(webview::Window& window) {
    if (!active()) return;
    GtkWindow* toplevel = webview::gtk_window_of(window);
    if (toplevel == nullptr) return;
    // Made after the press: its keys wait behind the held ones too.
    watch(toplevel);
    m_target = GObjectPtr<GtkWindow>::retain(toplevel);
}

void ProgramKeyHold::hand_over(webview::Window& window) {
    if (!active()) return;
    direct_to(window);
    end();
}

void ProgramKeyHold::watch(GtkWindow* window) {
    const bool known = std::any_of(m_watched.begin(), m_watched.end(),
                                   [window](const Watched& watched) { return watched.window.get() == window; });
    if (known) return;
    m_watched.push_back({GObjectPtr<GtkWindow>::retain(window),
                         {g_signal_connect(window, "key-press-event", G_CALLBACK(&ProgramKeyHold::on_key), this),
                          g_signal_connect(window, "key-release-event", G_CALLBACK(&ProgramKeyHold::on_key), this),
                          g_signal_connect(window, "destroy", G_CALLBACK(&ProgramKeyHold::on_destroyed), this)}});
}

void ProgramKeyHold::stop_watching() {
    for (auto& watched : m_watched) {
        for (const unsigned long handler : watched.handlers) g_signal_handler_disconnect(watched.window.get(), handler);
    }
    m_watched.clear();
}

// The held keys go to the window the shortcut opened, as if the compositor had sent them there; with
// no such window they go back to the windows they reached. A release whose press was not held (the
// shortcut's own keys) is left out.
void ProgramKeyHold::end() {
    if (m_timeout != 0) g_source_remove(m_timeout);
    m_timeout = 0;
    m_active = false;
    stop_watching();
    auto keys = std::exchange(m_keys, {});
    GdkWindow* target = m_target ? gtk_widget_get_window(GTK_WIDGET(m_target.get())) : nullptr;
    m_target = {};
    std::vector<guint16> down;
    for (auto& key : keys) {
        if (key->type == GDK_KEY_PRESS) {
            down.push_back(key->key.hardware_keycode);
        } else {
            auto pressed = std::find(down.begin(), down.end(), key->key.hardware_keycode);
            if (pressed == down.end()) continue;
            down.erase(pressed);
        }
        if (target != nullptr && key->key.window != target) {
            if (key->key.window != nullptr) g_object_unref(key->key.window);
            key->key.window = GDK_WINDOW(g_object_ref(target));
        }
        if (key->key.window != nullptr) gtk_main_do_event(key.get());
    }
}

gboolean ProgramKeyHold::on_key(GtkWindow*, GdkEventKey* event, gpointer data) {
    auto* hold = static_cast<ProgramKeyHold*>(data);
    if (!hold->active()) return FALSE;
    hold->m_keys.emplace_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    return TRUE;
}

void ProgramKeyHold::on_destroyed(GtkWindow* window, gpointer data) {
    auto* hold = static_cast<ProgramKeyHold*>(data);
    // Its held keys stay: GTK drops a key whose window is gone.
    std::erase_if(hold->m_watched, [window](const Watched& watched) {
        if (watched.window.get() != window) return false;
        for (const unsigned long handler : watched.handlers) g_signal_handler_disconnect(window, handler);
        return true;
    });
    if (hold->m_target.get() == window) hold->m_target = {};
}

gboolean ProgramKeyHold::on_timeout(gpointer data) {
    auto* hold = static_cast<ProgramKeyHold*>(data);
    hold->m_timeout = 0;
    // Too long without the field: the keys go to the opened window, or where they would have gone.
    hold->end();
    return G_SOURCE_REMOVE;
}

}  // namespace korvanel::hotkey
