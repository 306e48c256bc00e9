// The global-shortcut facility on X11: passive key grabs on the root window, seen through GDK.
#include "platform/base/glib.hpp"
#include "platform/hotkey/backend.hpp"
#include "platform/hotkey/keyboard_hold.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// Xlib defines macros such as None and Bool, so it comes after every C++ header.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace korvanel::hotkey {
namespace {

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};

struct Registration {
    Shortcut shortcut;
    Handler handler;
    std::vector<KeyCode> keycodes;
    unsigned int modifiers = 0;               // the core modifier mask the shortcut needs
    unsigned int significant = 0;             // the masks compared on a press; lock and group bits are not
    std::vector<unsigned int> grabbed_masks;  // `modifiers` with every combination of lock modifiers
    bool held = false;
};

std::optional<KeySym> keysym_for(const Key& key) {
    const int index = key.index();
    switch (key.kind()) {
        case Key::Kind::letter:
            if (index >= 0 && index < 26) return XK_a + index;
            break;
        case Key::Kind::digit:
            if (index >= 0 && index <= 9) return XK_0 + index;
            break;
        case Key::Kind::space: return XK_space;
        case Key::Kind::function:
            if (index >= 1 && index <= 24) return XK_F1 + (index - 1);
            break;
    }
    return std::nullopt;
}

// Every key code that yields the key symbol in any group of the keyboard map, so that the grab
// still matches while a second layout (say Russian beside English) is the active group.
std::vector<KeyCode> keycodes_for(GdkDisplay* display, Display* xdisplay, KeySym keysym) {
    std::vector<KeyCode> base_level;
    std::vector<KeyCode> any_level;
    GdkKeymapKey* raw = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), static_cast<guint>(keysym), &raw,
                                          &count)) {
        std::unique_ptr<GdkKeymapKey, GFree> entries(raw);
        for (gint i = 0; i < count; ++i) {
            const auto code = static_cast<KeyCode>(entries.get()[i].keycode);
            auto& list = entries.get()[i].level == 0 ? base_level : any_level;
            if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
        }
    }
    // A symbol reached only with Shift or another level still counts, but a key that gives it on
    // the base level is what the user presses.
    std::vector<KeyCode> codes = base_level.empty() ? any_level : base_level;
    if (codes.empty()) {
        const KeyCode code = XKeysymToKeycode(xdisplay, keysym);
        if (code != 0) codes.push_back(code);
    }
    return codes;
}

unsigned int modifier_mask_of(Display* xdisplay, KeySym keysym) { return XkbKeysymToModifiers(xdisplay, keysym); }

std::string x_error_text(Display* xdisplay, int code) {
    char text[256] = {};
    XGetErrorText(xdisplay, code, text, sizeof text);
    return text[0] != '\0' ? std::string(text) : "X error " + std::to_string(code);
}

class X11Grabs final : public Backend {
public:
    X11Grabs() = default;
    X11Grabs(const X11Grabs&) = delete;
    X11Grabs& operator=(const X11Grabs&) = delete;
    ~X11Grabs() override {
        for (const auto& registration : registrations) ungrab(*registration);
        if (filter_added) gdk_window_remove_filter(root.get(), &X11Grabs::on_root_event, this);
    }

    void unregister_all() override {
        for (const auto& registration : registrations) ungrab(*registration);
        registrations.clear();
    }

    void register_shortcut(const Shortcut& shortcut, std::string_view, Handler handler, Done done) override {
        done(grab_shortcut(shortcut, std::move(handler)));
    }

    std::uint32_t last_press_time() const override { return last_press; }

    void direct_held_keys(webview::Window& window) override {
        if (hold) hold->direct_to(window);
    }

    void hand_over_held_keys(webview::Window& window) override {
        if (hold) hold->hand_over(window);
    }

private:
    GObjectPtr<GdkDisplay> display;
    GObjectPtr<GdkWindow> root;
    bool filter_added = false;
    std::vector<std::unique_ptr<Registration>> registrations;
    std::uint32_t last_press = 0;
    // Declared last, so it lets the keyboard go before the display is dropped.
    std::unique_ptr<KeyboardHold> hold;

    Display* xdisplay() const { return gdk_x11_display_get_xdisplay(display.get()); }
    Window xroot() const { return gdk_x11_window_get_xid(root.get()); }

    Result<void> connect() {
        if (display) return {};
        GdkDisplay* current = gdk_display_get_default();
        if (current == nullptr) return fail("global shortcuts need a display, and none is open");
        if (!GDK_IS_X11_DISPLAY(current)) {
            return fail("global shortcuts are not available in this session: they need X11, and Wayland offers none");
        }
        display = GObjectPtr<GdkDisplay>::retain(current);
        root = GObjectPtr<GdkWindow>::retain(gdk_screen_get_root_window(gdk_display_get_default_screen(current)));
        // A held key then sends presses without releases in between, so a press that arrives while the
        // shortcut is already down is a repeat and can be told apart from a new press.
        XkbSetDetectableAutoRepeat(xdisplay(), True, nullptr);
        gdk_window_add_filter(root.get(), &X11Grabs::on_root_event, this);
        filter_added = true;
        // The held keyboard reports the shortcut's own keys to the held window too: they still count as
        // the shortcut's, so that a release is never mistaken for a key to type.
        hold = std::make_unique<KeyboardHold>(current,
                                              [this](bool press, unsigned keycode, unsigned state, std::uint32_t time) {
                                                  return shortcut_key(press, keycode, state, time);
                                              });
        return {};
    }

    void ungrab(const Registration& registration) const {
        GdkDisplay* gdisplay = display.get();
        gdk_x11_display_error_trap_push(gdisplay);
        for (const KeyCode code : registration.keycodes) {
            for (const unsigned int mask : registration.grabbed_masks) XUngrabKey(xdisplay(), code, mask, xroot());
        }
        // Waits for the server, so that another program can take the keys as soon as this returns.
        XSync(xdisplay(), False);
        gdk_x11_display_error_trap_pop_ignored(gdisplay);
    }

    Result<void> grab(Registration& registration) const {
        Display* x = xdisplay();
        // The lock modifiers are part of the state X compares with a grab, so the shortcut is grabbed
        // once for every way Caps Lock, Num Lock and Scroll Lock can be set.
        std::vector<unsigned int> locks{LockMask};
        for (const KeySym lock : {KeySym{XK_Num_Lock}, KeySym{XK_Scroll_Lock}}) {
            const unsigned int mask = modifier_mask_of(x, lock);
            if (mask != 0 && std::find(locks.begin(), locks.end(), mask) == locks.end() &&
                (mask & registration.significant) == 0) {
                locks.push_back(mask);
            }
        }
        registration.grabbed_masks.clear();
        for (unsigned int subset = 0; subset < (1U << locks.size()); ++subset) {
            unsigned int mask = registration.modifiers;
            for (std::size_t bit = 0; bit < locks.size(); ++bit) {
                if ((subset & (1U << bit)) != 0) mask |= locks[bit];
            }
            registration.grabbed_masks.push_back(mask);
        }

        GdkDisplay* gdisplay = display.get();
        gdk_x11_display_error_trap_push(gdisplay);
        for (const KeyCode code : registration.keycodes) {
            for (const unsigned int mask : registration.grabbed_masks) {
                XGrabKey(x, code, mask, xroot(), False, GrabModeAsync, GrabModeAsync);
            }
        }
        const int error = gdk_x11_display_error_trap_pop(gdisplay);
        if (error == 0) return {};

        // Some combinations may have been granted before one was refused: give them all back.
        ungrab(registration);
        const std::string name = registration.shortcut.describe();
        if (error == BadAccess) return fail("shortcut " + name + " is already taken by another program");
        return fail("could not register shortcut " + name + ": " + x_error_text(x, error));
    }

    void dispatch(KeyState state, Registration& registration, std::uint32_t time) {
        // The handler may unregister everything, this registration included: call a copy.
        const Handler handler = registration.handler;
        if (handler) handler(state, time);
    }

    // A press or release of a registered shortcut's key, wherever the X server reported it.
    bool shortcut_key(bool press, unsigned keycode, unsigned state, std::uint32_t time) {
        for (const auto& registration : registrations) {
            auto& entry = *registration;
            const auto code = static_cast<KeyCode>(keycode);
            if (std::find(entry.keycodes.begin(), entry.keycodes.end(), code) == entry.keycodes.end()) continue;
            if (press) {
                if ((state & entry.significant) != entry.modifiers) continue;
                if (entry.held) return true;  // auto-repeat of a held shortcut
                entry.held = true;
                last_press = time;
                // At once, before the window is even made: the next key may follow within milliseconds.
                if (hold) hold->begin(time);
                dispatch(KeyState::pressed, entry, time);
                return true;
            }
            // The modifiers may be let go before the key, so a release matches by key alone.
            if (!entry.held) continue;
            entry.held = false;
            dispatch(KeyState::released, entry, time);
            return true;
        }
        return false;
    }

    GdkFilterReturn handle(const XKeyEvent& event, bool press) {
        const auto time = static_cast<std::uint32_t>(event.time);
        if (shortcut_key(press, event.keycode, event.state, time)) return GDK_FILTER_REMOVE;
        if (hold && hold->keep(press, event.keycode, event.state, time)) return GDK_FILTER_REMOVE;
        return GDK_FILTER_CONTINUE;
    }

    static GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
        try {
            const auto* event = static_cast<const XEvent*>(native);
            if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
            return static_cast<X11Grabs*>(data)->handle(event->xkey, event->type == KeyPress);
        } catch (...) {
            // A handler's failure must not unwind through GDK's C frames.
            return GDK_FILTER_REMOVE;
        }
    }

    Result<void> grab_shortcut(const Shortcut& shortcut, Handler handler) {
        const std::string name = shortcut.describe();
        const auto keysym = keysym_for(shortcut.key);
        if (!keysym) return fail("could not register shortcut " + name + ": unsupported key");
        for (const auto& existing : registrations) {
            if (existing->shortcut == shortcut) return fail("shortcut " + name + " is already registered");
        }
        if (auto connected = connect(); !connected) return connected;

        Display* x = xdisplay();
        auto registration = std::make_unique<Registration>();
        registration->shortcut = shortcut;
        registration->handler = std::move(handler);
        registration->keycodes = keycodes_for(display.get(), x, *keysym);
        if (registration->keycodes.empty()) {
            return fail("could not register shortcut " + name + ": no key of the keyboard map gives " +
                        shortcut.key.name());
        }

        unsigned int alt = modifier_mask_of(x, XK_Alt_L);
        if (alt == 0) alt = Mod1Mask;
        unsigned int super = modifier_mask_of(x, XK_Super_L);
        if (super == 0) super = Mod4Mask;
        const Modifiers& wanted = shortcut.modifiers;
        registration->modifiers = (wanted.shift ? ShiftMask : 0U) | (wanted.control ? ControlMask : 0U) |
                                  (wanted.alt ? alt : 0U) | (wanted.super ? super : 0U);
        registration->significant = ShiftMask | ControlMask | alt | super;

        if (auto grabbed = grab(*registration); !grabbed) return grabbed;
        registrations.push_back(std::move(registration));
        return {};
    }
};

}  // namespace

std::unique_ptr<Backend> make_x11_backend() { return std::make_unique<X11Grabs>(); }

// Xwayland's root window sees keys only while one of its own windows has the focus. Newer versions
// announce themselves with an extension of their name; every version names its input devices
// "xwayland-pointer:…", "xwayland-keyboard:…".
bool root_grab_sees_keyboard() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(gdk_x11_display_get_xdisplay(display), "XWAYLAND", &opcode, &event, &error)) return false;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (seat == nullptr) return true;
    std::unique_ptr<GList, decltype(&g_list_free)> devices(gdk_seat_get_slaves(seat, GDK_SEAT_CAPABILITY_ALL),
                                                           &g_list_free);
    for (GList* item = devices.get(); item != nullptr; item = item->next) {
        const char* name = gdk_device_get_name(GDK_DEVICE(item->data));
        if (name != nullptr && std::string_view(name).starts_with("xwayland-")) return false;
    }
    return true;
}

}  // namespace korvanel::hotkey
