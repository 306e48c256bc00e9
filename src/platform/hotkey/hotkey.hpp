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
// answer needs in order to take the focus from another program.
using Handler = std::function<void(KeyState state, std::uint32_t time)>;

// The global-shortcut facility. Lives on the UI thread; every call is made there.
class GlobalShortcut final : public webview::Plugin {
public:
    static constexpr std::string_view kName = "global-shortcut";

    GlobalShortcut();
    ~GlobalShortcut() override;
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    std::string_view name() const override { return kName; }

    // Drops every shortcut and its handler.
    Result<void> unregister_all();

    // Fails with a text when there is no X11 display (Wayland), when the key has no key code in the
    // keyboard map, when the shortcut is already registered here, or when another program holds it;
    // a failed registration grabs nothing.
    Result<void> register_shortcut(const Shortcut& shortcut, Handler handler);

    // The X server time of the last press of a registered shortcut, 0 before the first.
    std::uint32_t last_press_time() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace korvanel::hotkey
