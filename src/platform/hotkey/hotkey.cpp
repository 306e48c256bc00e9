// Names of keys and shortcuts, and the facility that hands each registration to the session's way.
#include "platform/hotkey/hotkey.hpp"

#include <glib.h>

#include <optional>
#include <utility>

#include "platform/hotkey/backend.hpp"

namespace korvanel::hotkey {

// Turns keys and shortcuts into display text and forwards registrations to a single backend. The
// first registration creates that backend and it is then kept; the other calls act only on one
// that already exists, so making them earlier does not settle which backend the session gets.
std::string Key::name() const {
    switch (m_kind) {
        case Kind::letter: return std::string(1, static_cast<char>('A' + m_index));
        case Kind::digit: return std::string(1, static_cast<char>('0' + m_index));
        case Kind::space: return "Space";
        case Kind::function: return "F" + std::to_string(m_index);
    }
    return "?";
}

// The parts come in a fixed order: control, alt and letter index 13 give "Control+Alt+N". The
// portal backend lowercases this text into the id the desktop keeps the binding under, so a
// changed name or order makes it a new shortcut there.
std::string Shortcut::describe() const {
    std::string text;
    auto add = [&text](std::string_view part) {
        if (!text.empty()) text += '+';
        text += part;
    };
    if (modifiers.super) add("Super");
    if (modifiers.control) add("Control");
    if (modifiers.alt) add("Alt");
    if (modifiers.shift) add("Shift");
    add(key.name());
    return text;
}

GlobalShortcut::GlobalShortcut() = default;

GlobalShortcut::~GlobalShortcut() = default;

// Chosen at the first use, when the display is open: the facility is made before GTK starts.
Backend* GlobalShortcut::backend() {
    if (!m_backend) m_backend = root_grab_sees_keyboard() ? make_x11_backend() : make_portal_backend();
    return m_backend.get();
}

Result<void> GlobalShortcut::unregister_all() {
    if (m_backend) m_backend->unregister_all();
    return {};
}

void GlobalShortcut::register_shortcut(const Shortcut& shortcut, std::string_view description, Handler handler,
                                       Done done) {
    backend()->register_shortcut(shortcut, description, std::move(handler), std::move(done));
}

Result<void> GlobalShortcut::register_shortcut(const Shortcut& shortcut, Handler handler) {
    // Empty means no answer yet, so a failure ends the wait just as a success does. When the
    // answer is not in at once, each turn of the loop blocks until something is ready, and other
    // UI-thread callbacks may run before this returns.
    auto answer = std::make_shared<std::optional<Result<void>>>();
    register_shortcut(shortcut, shortcut.describe(), std::move(handler),
                      [answer](Result<void> registered) { *answer = std::move(registered); });
    while (!answer->has_value()) g_main_context_iteration(nullptr, TRUE);
    return std::move(**answer);
}

std::uint32_t GlobalShortcut::last_press_time() const { return m_backend ? m_backend->last_press_time() : 0; }

void GlobalShortcut::direct_held_keys(webview::Window& window) {
    if (m_backend) m_backend->direct_held_keys(window);
}

void GlobalShortcut::hand_over_held_keys(webview::Window& window) {
    if (m_backend) m_backend->hand_over_held_keys(window);
}

}  // namespace korvanel::hotkey
