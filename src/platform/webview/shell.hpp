// Our webview shell on GTK3 + WebKitGTK: windows by label, the command bridge, events, assets.
// No GTK or WebKit type appears here; the implementation keeps them behind its own files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"

namespace korvanel::webview {

struct Rgba {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct Size {
    int width = 0;
    int height = 0;
};

struct WindowSettings {
    std::string label;
    std::string page;  // a path of the app origin, without the leading "/"
    std::string title;
    Size inner_size{800, 600};
    std::optional<Size> min_inner_size;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool always_on_top = false;
    // The label of a window of the program that this one stays above where the window system lets
    // no window keep itself above the others (Wayland): there it becomes that window's child, which
    // the compositor stacks above its parent and places near it.
    std::string above_window;
    bool visible = true;
    bool centered = false;
    bool focused = true;
    Rgba background{};
};

// Straight (not premultiplied) RGBA, row after row.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class App;

// A top-level window with one web view. Owned by the App; use only on the UI thread.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Result<void> show() = 0;
    // `timestamp` is the time of the user event that asked for the focus (0: now).
    virtual Result<void> focus(std::uint32_t timestamp = 0) = 0;
    // Queues the close on the event loop, so a page's pending call is answered first.
    virtual Result<void> close() = 0;
    virtual Result<void> set_icon(const Icon& icon) = 0;
    virtual bool is_visible() const = 0;
};

// Thread-safe handle to the running application, for command tasks on worker threads.
// Everything posted after the event loop has ended is dropped.
class AppHandle {
public:
    void post(std::function<void(App&)> work) const;
    void emit(std::string_view event, Json payload) const;
    void request_exit(int code) const;

    struct Core;
    explicit AppHandle(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

private:
    std::shared_ptr<Core> m_core;
};

// Answers one pending call of a page exactly once, from any thread. A handle dropped without an
// answer rejects the call, so no page promise is ever left hanging.
class Reply {
public:
    // Where the answer goes: the shell carries it to the page on the UI thread.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void deliver(Result<Json> result) = 0;
    };

    explicit Reply(std::shared_ptr<Sink> sink) : m_sink(std::move(sink)) {}
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&&) noexcept = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void resolve(Json value);
    void reject(std::string text);
    void answer(Result<Json> result);

private:
    std::shared_ptr<Sink> m_sink;
};

// One command call of a page, as the shell hands it to the program's dispatcher.
struct Invocation {
    std::string name;
    Json args;                   // the page's argument object
    bool bytes_payload = false;  // the call carried raw bytes instead of an object
    App& app;
    Window& window;
    Reply reply;
};

// A part of the shell that the application owns for its lifetime (the global-shortcut facility).
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    virtual void attach(App&) {}
};

// The application, living on the UI thread from the builder's run until the loop ends.
class App {
public:
    virtual ~App() = default;
    virtual Window* window(std::string_view label) = 0;
    virtual std::vector<Window*> windows() = 0;
    virtual Result<Window*> create_window(const WindowSettings& settings) = 0;
    virtual AppHandle handle() = 0;
    virtual Plugin* plugin(std::string_view name) = 0;

    template <class T>
    T* plugin_as(std::string_view name) {
        return dynamic_cast<T*>(plugin(name));
    }
};

}  // namespace korvanel::webview
