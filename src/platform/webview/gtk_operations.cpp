// A page's messages: the program's commands go to its dispatcher, the shell's own operations ("plugin:…")
// are answered here from one table, each checked against the page permissions before it runs.
#include <algorithm>
#include <array>
#include <string>
#include <variant>

#include "platform/webview/access.hpp"
#include "platform/webview/gtk_app.hpp"
#include "platform/webview/message.hpp"

namespace korvanel::webview {

void AppImpl::handle_message(WindowImpl& window, JSCValue* message, WebKitScriptMessageReply* reply_object) {
    // Built before any check, so every refusal below has a way to answer the page's pending
    // promise.
    Reply reply(page_reply(handle(), reply_object, jsc_value_get_context(message)));

    // The address is read from the view for each message, because the page shown may have changed
    // since the window was created.
    const char* uri = webkit_web_view_get_uri(window.view());
    if (uri == nullptr || !is_app_uri(uri)) {
        reply.reject("commands are answered only for pages of the application");
        return;
    }
    GCharPtr text(jsc_value_to_string(message));
    auto read = read_message(text ? text.get() : "");
    if (!read) {
        reply.reject(std::move(read).error());
        return;
    }
    // The only request of this kind starts a window drag. begin_move() does nothing unless a left
    // button press was recorded, and uses that press up; the page gets null either way.
    if (std::holds_alternative<ShellRequest>(*read)) {
        window.begin_move();
        reply.resolve(nullptr);
        return;
    }
    auto& command = std::get<CommandMessage>(*read);
    std::string name = std::move(command.name);
    const bool bytes = command.bytes_payload;
    Json args = std::move(command.args);

    if (name.starts_with("plugin:")) {
        Result<Json> answer = fail("Command " + name + " ended without a reply");
        // An operation may throw, for instance from the JSON library. The exception becomes a
        // rejection with its text, so the page learns the reason.
        try {
            answer = shell_operation(window, name, std::move(args));
        } catch (const std::exception& error) {
            answer = fail(error.what());
        }
        reply.answer(std::move(answer));
        return;
    }
    // The name, arguments and reply now belong to `call`. It is declared outside the try block so
    // that the catch and the last line can still reach the reply.
    Invocation call{std::move(name), std::move(args), bytes, *this, window, std::move(reply)};
    bool handled = false;
    try {
        // With no handler set, the test stops at the empty function and the command ends as "not
        // found". Returning true means that the handler has taken over the answer.
        handled = m_invoke && m_invoke(call);
    } catch (const std::exception& error) {
        call.reply.reject(error.what());
        return;
    }
    // A handler that returns false must leave the name and the reply in place, since both are used
    // here.
    if (!handled) call.reply.reject("Command " + call.name + " not found");
}

namespace {

// One call of a shell operation: the calling window and the page's arguments (always an object).
struct OperationCall {
    AppImpl& app;
    WindowImpl& window;
    // A view into the name held by handle_message(), so it is good only while the operation runs
    // and must not be kept for later.
    std::string_view operation;  // the name after "|", as argument errors name it
    Json args;

    GtkWindow* gtk() const { return window.gtk_window(); }
    // Null until GTK has realised the window, so users of it check first; state() then reports no
    // flags at all.
    GdkWindow* gdk() const { return gtk_widget_get_window(GTK_WIDGET(window.gtk_window())); }
    GdkWindowState state() const { return gdk() != nullptr ? gdk_window_get_state(gdk()) : GdkWindowState{}; }
    bool in_state(GdkWindowState flag) const { return (state() & flag) != 0; }
    int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(gtk())); }
    // A missing key and a value of another type look the same to the caller: both {} and {"event":
    // 5} give an empty string for "event".
    std::string text(const char* key) const {
        auto it = args.find(key);
        return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
    }
    // Values handed on are moved out of the arguments, never copied.
    Json take(const char* key) {
        // The key stays behind with a null value, so each argument can be taken once; a second
        // take() of it gives null.
        auto it = args.find(key);
        return it != args.end() ? std::move(*it) : Json(nullptr);
    }
};

using Operation = Result<Json> (*)(OperationCall&);

// A plain function pointer is enough because the lambdas in the table capture nothing, which also
// lets the table be constexpr.
struct ShellOperation {
    std::string_view name;
    Operation run;
};

Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

Json monitor_json(GdkMonitor* monitor) {
    // GDK has no monitor to give in some cases, such as a display without a primary one; the page
    // then sees null.
    if (monitor == nullptr) return nullptr;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    // GDK measures in logical units and the page is given device pixels: a 1920 by 1080 area at
    // scale 2 is reported as 3840 by 2160, and its position is multiplied likewise.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return Json{{"name", model != nullptr ? Json(model) : Json(nullptr)},
                {"size", size_json(area.width * scale, area.height * scale)},
                {"position", position_json(area.x * scale, area.y * scale)},
                {"scaleFactor", scale}};
}

GdkRectangle frame_of(const OperationCall& call) {
    GdkRectangle frame{};
    // Without a GDK window the rectangle stays all zero, and so do the outer size and position
    // taken from it.
    if (call.gdk() != nullptr) gdk_window_get_frame_extents(call.gdk(), &frame);
    return frame;
}

// Serves both emit and emit_to; the operation name decides whether every listening window or a
// single one is meant.
Result<Json> emit(OperationCall& call) {
    const auto event = call.text("event");
    if (event.empty()) return fail("invalid args `event` for command `emit`: missing event name");
    const Json payload = call.take("payload");
    if (call.operation == "emit") {
        call.app.deliver_event(event, payload);
        return Json(nullptr);
    }
    const Json target = call.take("target");
    // `label` points into `target`, so that value has to stay alive until the window has been
    // looked up. The target may be a plain "main" or an object such as {"label": "main"}.
    const Json* label = target.is_string() ? &target : nullptr;
    if (target.is_object()) {
        const auto it = target.find("label");
        if (it != target.end() && it->is_string()) label = &*it;
    }
    auto* to =
        label != nullptr ? static_cast<WindowImpl*>(call.app.window(label->get_ref<const std::string&>())) : nullptr;
    // This check matters: deliver_event() takes a null window to mean all of them, so an unknown
    // label would otherwise reach every listener. As it is, nothing is sent and the call still
    // succeeds.
    if (to != nullptr) call.app.deliver_event(event, payload, to);
    return Json(nullptr);
}

// Answers null and changes nothing. For unlisten, the page's entry in m_listeners stays until the
// page is reloaded or closed.
Result<Json> nothing(OperationCall&) { return Json(nullptr); }

// Every operation the page permissions may grant, by its full name.
constexpr std::array<ShellOperation, 42> kOperations{{
    {"plugin:event|listen",
     [](OperationCall& call) -> Result<Json> {
         auto event = call.text("event");
         if (event.empty()) return fail("invalid args `event` for command `listen`: missing event name");
         call.app.add_listener(call.window, std::move(event));
         // The page gets its own handler value back as the result. Listening twice to one event
         // keeps a single entry, because the names are held in a set.
         return call.take("handler");
     }},
    {"plugin:event|unlisten", nothing},
    {"plugin:event|emit", emit},
    {"plugin:event|emit_to", emit},

    {"plugin:app|version",
     [](OperationCall& call) -> Result<Json> { return Json(call.app.context().identity.version); }},
    {"plugin:app|name",
     [](OperationCall& call) -> Result<Json> { return Json(call.app.context().identity.product_name); }},
    {"plugin:app|identifier",
     [](OperationCall& call) -> Result<Json> { return Json(call.app.context().identity.identifier); }},
    {"plugin:app|shell_version",
     [](OperationCall&) -> Result<Json> {
         // These functions report the WebKitGTK library loaded at run time, which may be newer
         // than the headers the program was built with.
         return Json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                     "." + std::to_string(webkit_get_micro_version()));
     }},
    {"plugin:app|bundle_type", nothing},
    {"plugin:app|supports_multiple_windows", [](OperationCall&) -> Result<Json> { return Json(true); }},
    {"plugin:app|register_listener", nothing},
    {"plugin:app|remove_listener", nothing},

    {"plugin:global-shortcut|register",
     [](OperationCall&) -> Result<Json> { return fail("global shortcuts are registered by the host"); }},
    {"plugin:global-shortcut|unregister_all",
     [](OperationCall&) -> Result<Json> { return fail("global shortcuts are registered by the host"); }},

    {"plugin:window|title",
     [](OperationCall& call) -> Result<Json> {
         const char* title = gtk_window_get_title(call.gtk());
         return Json(title != nullptr ? title : "");
     }},
    {"plugin:window|inner_size",
     [](OperationCall& call) -> Result<Json> {
         // The web view is measured, not the window, so the result is the page's area: 800 by 600
         // at scale 2 gives 1600 by 1200.
         GtkWidget* view = GTK_WIDGET(call.window.view());
         return size_json(gtk_widget_get_allocated_width(view) * call.scale(),
                          gtk_widget_get_allocated_height(view) * call.scale());
     }},
    {"plugin:window|outer_size",
     [](OperationCall& call) -> Result<Json> {
         // The frame extents include the window manager's title bar and borders, which inner_size
         // leaves out.
         const auto frame = frame_of(call);
         return size_json(frame.width * call.scale(), frame.height * call.scale());
     }},
    {"plugin:window|inner_position",
     [](OperationCall& call) -> Result<Json> {
         int x = 0, y = 0;
         if (call.gdk() != nullptr) gdk_window_get_origin(call.gdk(), &x, &y);
         return position_json(x * call.scale(), y * call.scale());
     }},
    {"plugin:window|outer_position",
     [](OperationCall& call) -> Result<Json> {
         const auto frame = frame_of(call);
         return position_json(frame.x * call.scale(), frame.y * call.scale());
     }},
    {"plugin:window|scale_factor",
     [](OperationCall& call) -> Result<Json> { return Json(static_cast<double>(call.scale())); }},
    {"plugin:window|is_visible", [](OperationCall& call) -> Result<Json> { return Json(call.window.is_visible()); }},
    {"plugin:window|is_focused",
     [](OperationCall& call) -> Result<Json> { return Json(gtk_window_is_active(call.gtk()) != FALSE); }},
    {"plugin:window|is_decorated",
     [](OperationCall& call) -> Result<Json> { return Json(gtk_window_get_decorated(call.gtk()) != FALSE); }},
    {"plugin:window|is_resizable",
     [](OperationCall& call) -> Result<Json> { return Json(gtk_window_get_resizable(call.gtk()) != FALSE); }},
    {"plugin:window|is_maximized",
     [](OperationCall& call) -> Result<Json> { return Json(call.in_state(GDK_WINDOW_STATE_MAXIMIZED)); }},
    {"plugin:window|is_minimized",
     [](OperationCall& call) -> Result<Json> { return Json(call.in_state(GDK_WINDOW_STATE_ICONIFIED)); }},
    {"plugin:window|is_fullscreen",
     [](OperationCall& call) -> Result<Json> { return Json(call.in_state(GDK_WINDOW_STATE_FULLSCREEN)); }},
    {"plugin:window|is_always_on_top",
     [](OperationCall& call) -> Result<Json> { return Json(call.window.settings().always_on_top); }},
    {"plugin:window|is_closable",
     [](OperationCall& call) -> Result<Json> { return Json(gtk_window_get_deletable(call.gtk()) != FALSE); }},
    {"plugin:window|is_enabled",
     [](OperationCall& call) -> Result<Json> {
         return Json(gtk_widget_get_sensitive(GTK_WIDGET(call.gtk())) != FALSE);
     }},
    {"plugin:window|is_maximizable",
     [](OperationCall& call) -> Result<Json> {
         // Both settings must hold: a window of fixed size reports false even when maximizable is
         // set. The toggle below tests the same pair.
         return Json(call.window.settings().maximizable && call.window.settings().resizable);
     }},
    {"plugin:window|is_minimizable",
     [](OperationCall& call) -> Result<Json> { return Json(call.window.settings().minimizable); }},
    {"plugin:window|theme",
     [](OperationCall&) -> Result<Json> {
         gboolean dark = FALSE;
         g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
         return Json(dark ? "dark" : "light");
     }},
    {"plugin:window|internal_toggle_maximize",
     [](OperationCall& call) -> Result<Json> {
         // A window that may not be maximized is left as it is, and the page gets null, not an
         // error.
         if (call.window.settings().resizable && call.window.settings().maximizable) {
             // The choice rests on the state GDK last reported. Both calls are requests to the
             // window manager, so is_maximized may still give the old state just afterwards.
             if (call.in_state(GDK_WINDOW_STATE_MAXIMIZED)) {
                 gtk_window_unmaximize(call.gtk());
             } else {
                 gtk_window_maximize(call.gtk());
             }
         }
         return Json(nullptr);
     }},
    {"plugin:window|get_all_windows",
     [](OperationCall& call) -> Result<Json> {
         Json labels = Json::array();
         for (auto* each : call.app.windows()) labels.push_back(each->label());
         return labels;
     }},
    {"plugin:window|current_monitor",
     [](OperationCall& call) -> Result<Json> {
         // The monitor lookup needs a real GDK window, so a window not yet realised answers null.
         if (call.gdk() == nullptr) return Json(nullptr);
         return monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), call.gdk()));
     }},
    {"plugin:window|primary_monitor",
     [](OperationCall&) -> Result<Json> {
         return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
     }},
    {"plugin:window|available_monitors",
     [](OperationCall&) -> Result<Json> {
         GdkDisplay* display = gdk_display_get_default();
         Json monitors = Json::array();
         for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
             monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
         }
         return monitors;
     }},
    {"plugin:window|monitor_from_point",
     [](OperationCall& call) -> Result<Json> {
         // The coordinates are read in turn, so when both are bad the error names x.
         const auto x = read_coordinate(call.args, "x", call.operation);
         if (!x) return fail(x.error());
         const auto y = read_coordinate(call.args, "y", call.operation);
         if (!y) return fail(y.error());
         return monitor_json(
             gdk_display_get_monitor_at_point(gdk_display_get_default(), std::max(*x, 0), std::max(*y, 0)));
     }},
    {"plugin:window|cursor_position",
     [](OperationCall&) -> Result<Json> {
         int x = 0, y = 0;
         GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
         GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
         // With no seat or pointer device the position stays at 0, 0 and the call still succeeds.
         if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
         return Json{{"x", x}, {"y", y}};
     }},
    {"plugin:window|activity_name", nothing},
    {"plugin:window|scene_identifier", nothing},
}};

}  // namespace

Result<Json> AppImpl::shell_operation(WindowImpl& window, std::string_view name, Json args) {
    // One text serves both an operation that is not permitted and one that is not in the table, so
    // a page cannot tell the two apart.
    const std::string refused = "Command " + std::string(name) + " not allowed by ACL";
    // Permission is settled before the table is searched, by the label of the calling window, not
    // by anything in the page's arguments.
    if (!operation_allowed(m_context.permissions, name, window.label())) return fail(refused);
    for (const auto& entry : kOperations) {
        if (entry.name != name) continue;
        // The part after the bar is kept: "plugin:window|title" becomes "title". Arguments that
        // are not an object are replaced by an empty one, so the operations can look up keys
        // without testing the type.
        OperationCall call{*this, window, name.substr(name.find('|') + 1),
                           args.is_object() ? std::move(args) : Json::object()};
        return entry.run(call);
    }
    return fail(refused);
}

}  // namespace korvanel::webview
