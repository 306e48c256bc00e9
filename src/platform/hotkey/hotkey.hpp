// System-wide keyboard shortcuts: what a shortcut is, and the facility that the application owns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.hpp"
#include "platform/webview/shell.hpp"

namespace korvanel::hotkey {

struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;

    bool empty() const { return !control && !alt && !shift && !super; }
    bool operator==(const Modifiers&) const = default;
};

// The main key of a shortcut: a letter, a digit of the main row, the Space bar or a function key.
class Key {
public:
    enum class Kind : std::uint8_t { letter, digit, space, function };

    // `lower` is 'a' to 'z'.
    static constexpr Key letter(char lower) { return Key(Kind::letter, lower - 'a'); }
    static constexpr Key digit(int value) { return Key(Kind::digit, value); }
    static constexpr Key space() { return Key(Kind::space, 0); }
    // `number` is 1 to 24.
    static constexpr Key function(int number) { return Key(Kind::function, number); }

    Kind kind() const { return m_kind; }
    // Letter 0 to 25, digit 0 to 9, function key 1 to 24.
    int index() const { return m_index; }
    // "N", "5", "Space", "F13".
    std::string name() const;

    bool operator==(const Key&) const = default;

private:
    constexpr Key(Kind kind, int index) : m_kind(kind), m_index(index) {}
    Kind m_kind;
    int m_index;
};

struct Shortcut {
    Modifiers modifiers;
    Key key = Key::letter('n');

    // "Control+Alt+N": how error texts name the shortcut.
    std::string describe() const;
    bool operator==(const Shortcut&) const = default;
};

enum class KeyState { pressed, released };

// Called on the UI thread. `time` is the X server time of the key event, which a window opened in
// answer needs in order to take the focus from another program (0 where the session gives none).
using Handler = std::function<void(KeyState state, std::uint32_t time)>;

// How a registration ended, called once on the UI thread.
using Done = std::function<void(Result<void> registered)>;

class Backend;

// The global-shortcut facility. Lives on the UI thread; every call is made there.
//
// The session decides how a shortcut is registered: on an X11 display the program grabs the keys
// on the root window itself; in a Wayland session (or on an X server run by a Wayland compositor,
// whose root window sees no key meant for other programs) it asks the desktop portal, which binds
// the shortcut for the program and reports its presses.
class GlobalShortcut final : public webview::Plugin {
public:
    static constexpr std::string_view kName = "global-shortcut";

    GlobalShortcut();
    ~GlobalShortcut() override;
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    std::string_view name() const override { return kName; }

    // Drops every shortcut and its handler: no press reaches a handler after this returns.
    Result<void> unregister_all();

    // Registers `shortcut` and answers through `done`. With the X11 grab the answer comes before
    // this returns. Through the portal it comes when the desktop has answered: the desktop may ask
    // the user, bind another trigger (then that one acts) or refuse. `description` is what the
    // desktop shows the user for the shortcut.
    //
    // Fails with a text when the session offers no way to register one (no X11 display and no
    // portal), when the key has no key code in the keyboard map, when the shortcut is already
    // registered here, when another program holds it, or when the desktop refuses it; a failed
    // registration holds nothing.
    void register_shortcut(const Shortcut& shortcut, std::string_view description, Handler handler, Done done);

    // The same, for callers with nothing else to do meanwhile: runs the UI thread's loop until the
    // answer is in (with the X11 grab, it is in at once).
    Result<void> register_shortcut(const Shortcut& shortcut, Handler handler);

    // The X server time of the last press of a registered shortcut, 0 before the first (and
    // through the portal, which gives no X time).
    std::uint32_t last_press_time() const;

    // On an X11 display a press of a registered shortcut holds the keyboard, so that what the user
    // types next reaches the window the shortcut opens and no other, whichever window had the focus:
    // the keys typed meanwhile are kept in order. The hold ends when they are handed over, at the
    // latest about 1.5 s after the press. Through the portal the desktop routes the keys itself,
    // and these do nothing.
    //
    // `window` is shown and about to take the focus: the hold moves onto it as soon as it is on
    // screen, which gives it the keyboard focus while the hold lasts.
    void direct_held_keys(webview::Window& window);
    // `window`'s field holds the focus: the kept keys are typed into it, in order, and the
    // keyboard is let go.
    void hand_over_held_keys(webview::Window& window);

private:
    Backend* backend();
    std::unique_ptr<Backend> m_backend;
};

}  // namespace korvanel::hotkey
