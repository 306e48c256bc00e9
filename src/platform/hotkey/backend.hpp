// The two ways the facility registers shortcuts, and which one a session gets.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/hotkey/hotkey.hpp"

namespace korvanel::hotkey {

class Backend {
public:
    virtual ~Backend() = default;
    virtual void unregister_all() = 0;
    virtual void register_shortcut(const Shortcut& shortcut, std::string_view description, Handler handler,
                                   Done done) = 0;
    virtual std::uint32_t last_press_time() const = 0;
    // Where a press holds the keyboard (X11), the held keys go to `window`; elsewhere nothing.
    virtual void direct_held_keys(webview::Window&) {}
    virtual void hand_over_held_keys(webview::Window&) {}
};

// Passive key grabs on the X11 root window.
std::unique_ptr<Backend> make_x11_backend();
// The desktop portal's org.freedesktop.portal.GlobalShortcuts on the session bus.
std::unique_ptr<Backend> make_portal_backend();

// True when the default display is an X server whose root window sees every key: a plain X11
// session, not the X server of a Wayland compositor (Xwayland) and not a Wayland display.
bool root_grab_sees_keyboard();

}  // namespace korvanel::hotkey
