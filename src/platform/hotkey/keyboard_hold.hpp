// The keyboard held from a shortcut's press until the window it opens can take the keys (X11).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/glib.hpp"
#include "platform/webview/shell.hpp"

#include <gdk/gdk.h>

typedef struct _GtkWindow GtkWindow;

namespace korvanel::hotkey {

// Without the hold, the keys typed right after the shortcut reach whatever window has the focus
// until the new window is on screen with its field focused: with the caret in a note of the main
// window they would change that note. The hold takes the whole keyboard at the press, keeps what
// is typed, moves onto the window once it is mapped (the X server then gives that window the
// keyboard focus, as a grab does) and, when the window's field has the focus, types the kept keys
// into it in order and lets the keyboard go. A hold that is never handed over ends by itself.
// Lives on the UI thread.
class KeyboardHold {
public:
    static constexpr unsigned kLongestHoldMs = 1500;

    // Asked first about each key reported to the held window: true when it was a shortcut's own key.
    using ShortcutKeys = std::function<bool(bool press, unsigned keycode, unsigned state, std::uint32_t time)>;

    KeyboardHold(GdkDisplay* display, ShortcutKeys shortcut_keys);
    ~KeyboardHold();
    KeyboardHold(const KeyboardHold&) = delete;
    KeyboardHold& operator=(const KeyboardHold&) = delete;

    // A press of the shortcut at X time `time`. Holds nothing when another program holds the
    // keyboard already (an open menu, say): the keys then go where the X server sends them.
    void begin(std::uint32_t time);
    // A key event of the X server on the root window, where the held keyboard reports its keys
    // until the hold moves onto the window. True when the hold kept it (while it lasts).
    bool keep(bool press, unsigned keycode, unsigned state, std::uint32_t time);
    void direct_to(webview::Window& window);
    void hand_over(webview::Window& window);

private:
    enum class Phase : std::uint8_t { idle, root, window };

    // One key event, read as GDK reads it when it arrives (the keyboard map may change later:
    // a typing tool maps a spare key for each character outside the layout and maps it back).
    struct Key {
        bool press = true;
        unsigned keyval = 0;
        unsigned state = 0;
        std::uint16_t keycode = 0;
        std::uint8_t group = 0;
        bool modifier = false;
        std::uint32_t time = 0;
    };

    Key read_key(bool press, unsigned keycode, unsigned state, std::uint32_t time) const;
    void move_onto_target();
    void end_and_type_into_target();
    void release_keyboard();
    void forget_target();
    void stop_filtering();
    void type_into(GtkWindow* window, const std::vector<Key>& keys);

    static int on_timeout(void* data);
    void watch_releases(GtkWindow* window);
    static int on_target_mapped(GtkWindow* window, void* event, void* data);
    static int on_watched_release(GtkWindow* window, GdkEventKey* event, void* data);
    static void on_watched_destroyed(GtkWindow* window, void* data);
    static GdkFilterReturn on_target_event(GdkXEvent* native, GdkEvent* event, gpointer data);
    static void on_target_destroyed(GtkWindow* window, void* data);

    GObjectPtr<GdkDisplay> m_display;
    ShortcutKeys m_shortcut_keys;
    Phase m_phase = Phase::idle;
    std::vector<Key> m_keys;
    std::vector<std::uint16_t> m_down;  // keys pressed in the window by the hold and not yet let go there
    GObjectPtr<GtkWindow> m_target;
    GObjectPtr<GdkWindow> m_filtered;  // the window whose reported keys the hold reads
    std::vector<unsigned long> m_target_handlers;
    // After the hold, the shortcut's keys may still be down; their releases go to the window that
    // has the focus then, which is the held window, and are shown to the shortcut from there. Keys
    // the server reported under the hold and that are read only after it go to this window too.
    GObjectPtr<GtkWindow> m_watched;
    std::vector<unsigned long> m_watch_handlers;
    unsigned m_timeout = 0;
};

}  // namespace korvanel::hotkey
