// Accelerator texts as the settings panel and users write them, and the shortcut each one names.
#include <gtest/gtest.h>

#include <string>

#include "shell/shortcut.hpp"

namespace korvanel::hotkey {
void PrintTo(const Shortcut& shortcut, std::ostream* out) { *out << shortcut.describe(); }
}  // namespace korvanel::hotkey

namespace korvanel::shell {
namespace {

using hotkey::Key;
using hotkey::Shortcut;

constexpr hotkey::Modifiers kNone{};
constexpr hotkey::Modifiers kControl{.control = true};
constexpr hotkey::Modifiers kAlt{.alt = true};
constexpr hotkey::Modifiers kControlAlt{.control = true, .alt = true};
constexpr hotkey::Modifiers kControlShift{.control = true, .shift = true};
const Shortcut kDefault{kControlAlt, Key::letter('n')};

TEST(ParseAccelerator, NamesTheShortcutOfEachText) {
    struct Case {
        const char* accelerator;
        Shortcut expected;
    };
    const Case cases[] = {
        // The default, however it is spelt.
        {"Ctrl+Alt+N", kDefault},
        {" Ctrl + Alt + N ", kDefault},
        {"cTrL+ALT+n", kDefault},
        {"Control+Option+N", kDefault},
        {"CommandOrControl+Alt+N", kDefault},
        {"\tCtrl\n+\rAlt\f+\vN", kDefault},
        // Unicode blanks: no-break, em and ideographic spaces, narrow no-break space, next line.
        {"\u00A0Ctrl\u2003+\u3000Alt+N\u202F", kDefault},
        {"Ctrl\u0085+Alt+\u2028N\u205F", kDefault},
        // No main key: Control+Alt+N, and the named modifiers are dropped.
        {"", kDefault},
        {"Shift", kDefault},
        {"Ctrl+Shift", kDefault},
        {"+++", kDefault},
        {"Control+F25", kDefault},
        {"Control+F0", kDefault},
        {"Control+F01", kDefault},
        {"Control+10", kDefault},
        {"Control+NN", kDefault},
        // A zero-width space is no blank, so the piece is unknown.
        {"Ctrl+Shift+\u200BK", kDefault},
        // Only ASCII capitals are lowered.
        {"Ctrl+\u00C4", kDefault},
        // The last main key counts.
        {"Control+Shift+Q+W", {kControlShift, Key::letter('w')}},
        // A key alone.
        {"F5", {kNone, Key::function(5)}},
        {"F13", {kNone, Key::function(13)}},
        {"f24", {kNone, Key::function(24)}},
        {"Meta+K", {kNone, Key::letter('k')}},
        {"Super+Cmd+K", {kNone, Key::letter('k')}},
        // Digits, Space, function keys with modifiers.
        {"Control+Alt+5", {kControlAlt, Key::digit(5)}},
        {"Control+Alt+0", {kControlAlt, Key::digit(0)}},
        {"Control+Space", {kControl, Key::space()}},
        {"Alt+F1", {kAlt, Key::function(1)}},
        {"Option+F19", {kAlt, Key::function(19)}},
        // Empty pieces are skipped.
        {"Control++K", {kControl, Key::letter('k')}},
        {"Control+K+", {kControl, Key::letter('k')}},
        {"Shift+Shift+A", {{.shift = true}, Key::letter('a')}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_accelerator(c.accelerator), c.expected) << "accelerator \"" << c.accelerator << '"';
    }
}

}  // namespace
}  // namespace korvanel::shell
