// The quick-capture shortcut: accelerator texts, the program's one registration, and its handler.
#pragma once

#include <string_view>

#include "platform/base/result.hpp"
#include "platform/hotkey/hotkey.hpp"
#include "platform/webview/shell.hpp"

namespace korvanel::shell {

inline constexpr std::string_view kDefaultQuickShortcut = "Ctrl+Alt+N";

// Modifier and key names joined with "+", in any case and with blanks around the names. Unknown
// names are skipped; without a main key the shortcut is Control+Alt+N, whatever modifiers were named.
hotkey::Shortcut parse_accelerator(std::string_view accelerator);

// Replaces whatever shortcut the program has with the one `accelerator` names. The old one is
// dropped first, so a shortcut that cannot be registered leaves the program with none. `done`
// hears the outcome on the UI thread: at once where the program grabs the keys itself, when the
// desktop has answered where the desktop portal binds them.
void apply_quick_shortcut(webview::App& app, std::string_view accelerator, hotkey::Done done);

// The command: answers the page through `reply` once the outcome is known, with `null` or the text.
void register_quick_shortcut(webview::App& app, std::string_view accelerator, webview::Reply reply);

}  // namespace korvanel::shell
