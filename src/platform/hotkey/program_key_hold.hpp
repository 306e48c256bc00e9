// The keys held within the program from a shortcut's press until the window it opens can take
// them, where the program cannot hold the keyboard itself (a Wayland session).
#pragma once

#include <gdk/gdk.h>

#include <memory>
#include <vector>

#include "platform/base/glib.hpp"
#include "platform/webview/shell.hpp"

typedef struct _GtkWindow GtkWindow;

namespace korvanel::hotkey {

// The compositor gives the keyboard to the new window only once it is mapped; until then the keys
// go to the window that had the focus. Where that is one of the program's own windows (the main
// window, with the caret in a note), they would change that note: the hold takes every key that
// reaches a window of the program, keeps it, and types them all into the window the shortcut
// opened once its field has the focus. Keys the compositor gives other programs stay theirs.
// Lives on the UI thread.
class ProgramKeyHold {
public:
    static constexpr unsigned kLongestHoldMs = 1500;

    ProgramKeyHold() = default;
    ~ProgramKeyHold();
    ProgramKeyHold(const ProgramKeyHold&) = delete;
    ProgramKeyHold& operator=(const ProgramKeyHold&) = delete;

    void begin();
    void direct_to(webview::Window& window);
    void hand_over(webview::Window& window);

private:
    struct Watched {
        GObjectPtr<GtkWindow> window;
        std::vector<unsigned long> handlers;
    };
    struct EventFree {
        void operator()(GdkEvent* event) const { gdk_event_free(event); }
    };
    using EventPtr = std::unique_ptr<GdkEvent, EventFree>;

    bool active() const { return m_active; }
    void watch(GtkWindow* window);
    void end();
    void stop_watching();

    static gboolean on_key(GtkWindow* window, GdkEventKey* event, gpointer data);
    static void on_destroyed(GtkWindow* window, gpointer data);
    static gboolean on_timeout(gpointer data);

    std::vector<Watched> m_watched;
    std::vector<EventPtr> m_keys;
    GObjectPtr<GtkWindow> m_target;
    unsigned m_timeout = 0;
    bool m_active = false;
};

}  // namespace korvanel::hotkey
