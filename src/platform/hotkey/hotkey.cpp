// Names of keys and shortcuts, shared by every platform's facility.
#include "platform/hotkey/hotkey.hpp"

namespace korvanel::hotkey {

std::string Key::name() const {
    switch (m_kind) {
        case Kind::letter: return std::string(1, static_cast<char>('A' + m_index));
        case Kind::digit: return std::string(1, static_cast<char>('0' + m_index));
        case Kind::space: return "Space";
        case Kind::function: return "F" + std::to_string(m_index);
    }
    return "?";
}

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

}  // namespace korvanel::hotkey
