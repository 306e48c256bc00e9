// The keyboard held for the window a shortcut opens, on X11: a grab of the keyboard reported to the
// root window from the press, the same grab moved onto the window once it is mapped, and the kept
// keys typed into the window at the end.
#include "platform/hotkey/keyboard_hold.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/webview/native_window.hpp"

// Xlib defines macros such as None and Bool, so it comes after every C++ header.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace korvanel::hotkey {

namespace {

// The XKB group travels in two bits of a core event's state.
constexpr unsigned kGroupBits = 0x6000;

Display* xdisplay_of(GdkDisplay* display) { return gdk_x11_display_get_xdisplay(display); }

// What GDK gives a program in a key event's text: the character, or the control codes of Enter
// and Escape; nothing for a key with Control held.
GCharPtr text_of(unsigned keyval, unsigned state) {
    const gunichar c = gdk_keyval_to_unicode(keyval);
    if (c != 0 && (state & GDK_CONTROL_MASK) == 0) {
        char buffer[7] = {};
        g_unichar_to_utf8(c, buffer);
        return GCharPtr(g_strdup(buffer));
    }
    if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) return GCharPtr(g_strdup("\r"));
    if (keyval == GDK_KEY_Escape) return GCharPtr(g_strdup("\033"));
    return GCharPtr(g_strdup(""));
}

// Whether the X server shows the window: it maps a window only once the window manager has put its
// frame up, some time after GTK asked for it (and GDK already counts it as viewable).
bool viewable_on_server(GdkDisplay* display, GdkWindow* surface) {
    XWindowAttributes attributes{};
    gdk_x11_display_error_trap_push(display);
    const Status read = XGetWindowAttributes(xdisplay_of(display), gdk_x11_window_get_xid(surface), &attributes);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    return read != 0 && !failed && attributes.map_state == IsViewable;
}

}  // namespace

KeyboardHold::KeyboardHold(GdkDisplay* display, ShortcutKeys shortcut_keys)
    : m_display(GObjectPtr<GdkDisplay>::retain(display)), m_shortcut_keys(std::move(shortcut_keys)) {}

KeyboardHold::~KeyboardHold() {
    release_keyboard();
    forget_target();
    watch_releases(nullptr);
    stop_filtering();
}

void KeyboardHold::begin(std::uint32_t time) {
    if (m_phase != Phase::idle) return;  // a second press while the first still holds
    Display* x = xdisplay_of(m_display.get());
    // The press's own passive grab lasts until the key is let go; an active grab of our own
    // replaces it and outlives the release.
    if (XGrabKeyboard(x, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync, time) != GrabSuccess) return;
    m_phase = Phase::root;
    m_keys.clear();
    m_down.clear();
    m_timeout = g_timeout_add(kLongestHoldMs, reinterpret_cast<GSourceFunc>(&KeyboardHold::on_timeout), this);
}

KeyboardHold::Key KeyboardHold::read_key(bool press, unsigned keycode, unsigned state, std::uint32_t time) const {
    Key key;
    key.press = press;
    key.keycode = static_cast<std::uint16_t>(keycode);
    key.group = static_cast<std::uint8_t>(XkbGroupForCoreState(state));
    key.time = time;
    GdkKeymap* keymap = gdk_keymap_get_for_display(m_display.get());
    auto modifiers = static_cast<GdkModifierType>(state & ~kGroupBits);
    guint keyval = GDK_KEY_VoidSymbol;
    gdk_keymap_translate_keyboard_state(keymap, keycode, modifiers, key.group, &keyval, nullptr, nullptr, nullptr);
    gdk_keymap_add_virtual_modifiers(keymap, &modifiers);
    key.keyval = keyval;
    key.state = modifiers;
    key.modifier = gdk_x11_keymap_key_is_modifier(keymap, keycode) != FALSE;
    return key;
}

bool KeyboardHold::keep(bool press, unsigned keycode, unsigned state, std::uint32_t time) {
    // Keys the server reported to the root window before the grab moved onto the window may still be
    // on their way once it has: they come before anything reported to the window.
    if (m_phase != Phase::idle) {
        m_keys.push_back(read_key(press, keycode, state, time));
        return true;
    }
    // Reported while the hold lasted and read after it ended: typed at once, still before any key
    // the window gets on its own (the server sent those later).
    if (!m_watched) return false;
    type_into(m_watched.get(), {read_key(press, keycode, state, time)});
    return true;
}

void KeyboardHold::direct_to(webview::Window& window) {
    if (m_phase == Phase::idle) return;
    GtkWindow* toplevel = webview::gtk_window_of(window);
    if (toplevel == nullptr) return;
    if (m_target.get() != toplevel) {
        forget_target();
        m_target = GObjectPtr<GtkWindow>::retain(toplevel);
        m_target_handlers = {
            g_signal_connect(toplevel, "map-event", G_CALLBACK(&KeyboardHold::on_target_mapped), this),
            g_signal_connect(toplevel, "destroy", G_CALLBACK(&KeyboardHold::on_target_destroyed), this),
        };
    }
    move_onto_target();
}

void KeyboardHold::hand_over(webview::Window& window) {
    if (m_phase == Phase::idle) return;
    GtkWindow* toplevel = webview::gtk_window_of(window);
    if (toplevel == nullptr) return;
    if (m_target.get() != toplevel) {
        // Focused without having been shown through the hold: it is the window all the same.
        direct_to(window);
        if (m_phase == Phase::idle) return;
    }
    end_and_type_into_target();
}

// Once the window is on screen the grab moves onto it: the X server then reports the keys to it and
// gives it the keyboard focus, which GTK believes (while a grab elsewhere lasts, GTK disregards the
// focus the window manager gives a window). The grab stays one of the core protocol, so the move is
// one request and no key can slip out between two grabs; GTK reads keys from the input extension,
// so the ones reported to the window come to the hold's filter alone.
void KeyboardHold::move_onto_target() {
    if (m_phase != Phase::root || !m_target) return;
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(m_target.get()));
    if (surface == nullptr || !viewable_on_server(m_display.get(), surface)) return;  // its map event comes back
    const int grabbed = XGrabKeyboard(xdisplay_of(m_display.get()), gdk_x11_window_get_xid(surface), False,
                                      GrabModeAsync, GrabModeAsync, CurrentTime);
    if (grabbed != GrabSuccess) {
        // The grab of the root window still stands: the keys wait for the page or the time limit.
        return;
    }
    m_phase = Phase::window;
    if (m_filtered.get() != surface) {
        stop_filtering();
        m_filtered = GObjectPtr<GdkWindow>::retain(surface);
        gdk_window_add_filter(surface, &KeyboardHold::on_target_event, this);
    }
}

void KeyboardHold::end_and_type_into_target() {
    release_keyboard();
    std::vector<Key> keys = std::exchange(m_keys, {});
    if (m_target) type_into(m_target.get(), keys);
    watch_releases(m_target.get());
    forget_target();
}

void KeyboardHold::release_keyboard() {
    if (m_timeout != 0) g_source_remove(m_timeout);
    m_timeout = 0;
    if (m_phase != Phase::idle) {
        Display* x = xdisplay_of(m_display.get());
        XUngrabKeyboard(x, CurrentTime);
        XFlush(x);
    }
    m_phase = Phase::idle;
}

void KeyboardHold::stop_filtering() {
    if (m_filtered) gdk_window_remove_filter(m_filtered.get(), &KeyboardHold::on_target_event, this);
    m_filtered = {};
}

void KeyboardHold::forget_target() {
    if (m_target) {
        for (const unsigned long handler : m_target_handlers) g_signal_handler_disconnect(m_target.get(), handler);
    }
    m_target_handlers.clear();
    m_target = {};
}

void KeyboardHold::watch_releases(GtkWindow* window) {
    if (m_watched) {
        for (const unsigned long handler : m_watch_handlers) g_signal_handler_disconnect(m_watched.get(), handler);
    }
    m_watch_handlers.clear();
    m_watched = GObjectPtr<GtkWindow>::retain(window);
    if (window == nullptr) return;
    m_watch_handlers = {
        g_signal_connect(window, "key-release-event", G_CALLBACK(&KeyboardHold::on_watched_release), this),
        g_signal_connect(window, "destroy", G_CALLBACK(&KeyboardHold::on_watched_destroyed), this),
    };
}

// The kept keys go through GTK as if the X server had sent them to the window: the window passes
// them to its focused view, whose input method turns them into text (Cyrillic and compose keys as
// typed) and whose page sees Enter, Ctrl+Enter and Escape as keys. A release whose press was not
// kept (the shortcut's own keys) is left out.
void KeyboardHold::type_into(GtkWindow* window, const std::vector<Key>& keys) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (surface == nullptr || keys.empty()) return;
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(m_display.get()));
    for (const Key& key : keys) {
        if (key.press) {
            m_down.push_back(key.keycode);
        } else {
            auto pressed = std::find(m_down.begin(), m_down.end(), key.keycode);
            if (pressed == m_down.end()) continue;
            m_down.erase(pressed);
        }
        GdkEvent* event = gdk_event_new(key.press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
        event->key.window = GDK_WINDOW(g_object_ref(surface));
        event->key.send_event = FALSE;
        event->key.time = key.time;
        event->key.state = key.state;
        event->key.keyval = key.keyval;
        event->key.hardware_keycode = key.keycode;
        event->key.group = key.group;
        event->key.is_modifier = key.modifier ? 1 : 0;
        GCharPtr text = text_of(key.keyval, key.state);
        event->key.length = static_cast<gint>(std::char_traits<char>::length(text.get()));
        event->key.string = text.release();  // freed with the event
        if (keyboard != nullptr) gdk_event_set_device(event, keyboard);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

int KeyboardHold::on_timeout(void* data) {
    auto* hold = static_cast<KeyboardHold*>(data);
    hold->m_timeout = 0;
    // Too long without the window's field: whatever was kept goes into the window, if there is one.
    hold->end_and_type_into_target();
    return G_SOURCE_REMOVE;
}

int KeyboardHold::on_target_mapped(GtkWindow*, void*, void* data) {
    static_cast<KeyboardHold*>(data)->move_onto_target();
    return FALSE;
}

// The held keys reported to the window, in the core protocol's form that GTK does not read.
GdkFilterReturn KeyboardHold::on_target_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    try {
        auto* hold = static_cast<KeyboardHold*>(data);
        const XKeyEvent& key = event->xkey;
        const bool press = event->type == KeyPress;
        const auto time = static_cast<std::uint32_t>(key.time);
        if (hold->m_shortcut_keys && hold->m_shortcut_keys(press, key.keycode, key.state, time))
            return GDK_FILTER_REMOVE;
        return hold->keep(press, key.keycode, key.state, time) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    } catch (...) {
        // Nothing may unwind through GDK's C frames.
        return GDK_FILTER_REMOVE;
    }
}

int KeyboardHold::on_watched_release(GtkWindow*, GdkEventKey* event, void* data) {
    auto* hold = static_cast<KeyboardHold*>(data);
    const bool shortcut =
        hold->m_shortcut_keys && hold->m_shortcut_keys(false, event->hardware_keycode, event->state, event->time);
    return shortcut ? TRUE : FALSE;
}

void KeyboardHold::on_watched_destroyed(GtkWindow*, void* data) {
    auto* hold = static_cast<KeyboardHold*>(data);
    hold->watch_releases(nullptr);
    if (!hold->m_target) hold->stop_filtering();
}

void KeyboardHold::on_target_destroyed(GtkWindow* window, void* data) {
    auto* hold = static_cast<KeyboardHold*>(data);
    hold->release_keyboard();
    hold->m_keys.clear();
    hold->forget_target();
    if (hold->m_watched.get() == window) hold->watch_releases(nullptr);
    hold->stop_filtering();
}

}  // namespace korvanel::hotkey
