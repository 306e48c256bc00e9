// Accelerator texts become shortcuts; the registered shortcut opens the quick-capture window.
#include "shell/shortcut.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "service/white_space.hpp"
#include "shell/commands.hpp"
#include "shell/quick_window.hpp"

namespace korvanel::shell {

namespace {

using hotkey::Key;
using hotkey::KeyState;
using hotkey::Modifiers;
using hotkey::Shortcut;

// What the desktop shows the user for the shortcut where it asks before binding one.
constexpr std::string_view kShortcutDescription = "Быстрая заметка";

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// "f1" to "f24"; anything else (f0, f25, f01) is no key.
std::optional<Key> function_key(std::string_view token) {
    if (token.size() < 2 || token.size() > 3 || token[0] != 'f' || token[1] < '1' || token[1] > '9') {
        return std::nullopt;
    }
    int number = token[1] - '0';
    if (token.size() == 3) {
        if (token[2] < '0' || token[2] > '9') return std::nullopt;
        number = number * 10 + (token[2] - '0');
    }
    if (number > 24) return std::nullopt;
    return Key::function(number);
}

std::optional<Key> main_key(std::string_view token) {
    if (token.size() == 1 && token[0] >= 'a' && token[0] <= 'z') return Key::letter(token[0]);
    if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') return Key::digit(token[0] - '0');
    if (token == "space") return Key::space();
    return function_key(token);
}

// Takes the handle by value: the registration keeps it alive as long as the shortcut is registered.
hotkey::Handler quick_shortcut_handler(webview::AppHandle app) {
    return [app = std::move(app)](KeyState state, std::uint32_t time) {
        if (state != KeyState::pressed) return;
        // The press arrives inside GDK's event filtering; the window is built on the next turn of
        // the loop instead, still on the UI thread and in the order of the presses.
        app.post([time](webview::App& running) { (void)open_quick_window(running, time); });
    };
}

}  // namespace

Shortcut parse_accelerator(std::string_view accelerator) {
    Modifiers modifiers;
    std::optional<Key> key;
    std::size_t start = 0;
    while (start <= accelerator.size()) {
        const std::size_t plus = accelerator.find('+', start);
        const std::size_t end = plus == std::string_view::npos ? accelerator.size() : plus;
        const std::string token = ascii_lower(service::trim_white_space(accelerator.substr(start, end - start)));
        start = end + 1;
        if (token.empty()) continue;
        if (token == "ctrl" || token == "control" || token == "commandorcontrol") {
            modifiers.control = true;
        } else if (token == "alt" || token == "option") {
            modifiers.alt = true;
        } else if (token == "shift") {
            modifiers.shift = true;
        } else if (auto named = main_key(token)) {
            key = named;  // the last main key counts
        }
    }
    if (!key) return Shortcut{{.control = true, .alt = true}, Key::letter('n')};
    return Shortcut{modifiers, *key};
}

void apply_quick_shortcut(webview::App& app, std::string_view accelerator, hotkey::Done done) {
    auto* facility = app.plugin_as<hotkey::GlobalShortcut>(hotkey::GlobalShortcut::kName);
    if (facility == nullptr) {
        done(fail("the global-shortcut facility is not installed"));
        return;
    }
    if (auto cleared = facility->unregister_all(); !cleared) {
        done(std::move(cleared));
        return;
    }
    facility->register_shortcut(parse_accelerator(accelerator), kShortcutDescription,
                                quick_shortcut_handler(app.handle()), std::move(done));
}

void register_quick_shortcut(webview::App& app, std::string_view accelerator, webview::Reply reply) {
    // The facility keeps its callback copyable; the page's reply is not.
    auto answer = std::make_shared<webview::Reply>(std::move(reply));
    apply_quick_shortcut(app, accelerator, [answer](Result<void> registered) {
        if (registered) {
            answer->resolve(Json(nullptr));
        } else {
            answer->reject(registered.error());
        }
    });
}

}  // namespace korvanel::shell
