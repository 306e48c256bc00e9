// The global-shortcut facility through the desktop portal (org.freedesktop.portal.GlobalShortcuts),
// for Wayland sessions, where no program can grab keys for itself.
//
// Each registration is one portal session: CreateSession, then BindShortcuts with the shortcut as
// the preferred trigger. The desktop answers each request with a Response signal on the request's
// object, after asking the user if it wants to; what it binds is what counts, under whatever
// trigger it chose. Activated is the press and Deactivated the release; closing the session
// unregisters the shortcut. Everything runs on the UI thread's main context, without waiting.
#include "platform/base/glib.hpp"
#include "platform/hotkey/backend.hpp"
#include "platform/hotkey/program_key_hold.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvanel::hotkey {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

// Portal responses: 0 done, 1 cancelled by the user, 2 ended another way.
constexpr guint32 kResponseCancelled = 1;

// A desktop may lose a release (the key let go while another surface had the keyboard): a press
// this long after the last report of a held shortcut is a new press, not the key still held.
constexpr gint64 kReleaseLostAfterUs = 3 * G_USEC_PER_SEC;

// A session the desktop closes is opened again after a pause that doubles with each closing in a
// row, from one second up to a minute; one that stayed bound a minute starts the count anew.
constexpr guint kFirstReopenDelayMs = 1000;
constexpr guint kLongestReopenDelayMs = 60 * 1000;
constexpr gint64 kSettledSessionUs = 60 * G_USEC_PER_SEC;

// The trigger as the portal's shortcut notation writes it: "CTRL+ALT+n", "CTRL+space", "F5".
std::string portal_trigger(const Shortcut& shortcut) {
    std::string text;
    if (shortcut.modifiers.super) text += "LOGO+";
    if (shortcut.modifiers.control) text += "CTRL+";
    if (shortcut.modifiers.alt) text += "ALT+";
    if (shortcut.modifiers.shift) text += "SHIFT+";
    switch (shortcut.key.kind()) {
        case Key::Kind::letter: text += static_cast<char>('a' + shortcut.key.index()); break;
        case Key::Kind::digit: text += static_cast<char>('0' + shortcut.key.index()); break;
        case Key::Kind::space: text += "space"; break;
        case Key::Kind::function: text += shortcut.key.name(); break;
    }
    return text;
}

// The id under which the desktop keeps the binding: one per combination, so that a new choice of
// the user is a new shortcut for the desktop rather than a rename of one it may have remapped.
std::string shortcut_id(const Shortcut& shortcut) {
    std::string id = shortcut.describe();
    for (char& c : id) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return id;
}

// A request's or session's object path is built from the caller's unique name and a token of its
// choosing, so the caller can listen for the answer before it asks.
std::string portal_path(GDBusConnection* bus, std::string_view kind, const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(kPortalPath) + "/" + std::string(kind) + "/" + sender + "/" + token;
}

std::string unavailable(std::string_view why) {
    return "global shortcuts are not available in this session: " + std::string(why);
}

std::string call_failure(const GError* error, const std::string& name) {
    if (error != nullptr && error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER: return unavailable("no desktop portal is running");
            case G_DBUS_ERROR_UNKNOWN_METHOD:
            case G_DBUS_ERROR_UNKNOWN_INTERFACE:
            case G_DBUS_ERROR_UNKNOWN_OBJECT: return unavailable("the desktop portal offers none");
            default: break;
        }
    }
    GErrorPtr copy(error != nullptr ? g_error_copy(error) : nullptr);
    if (copy) g_dbus_error_strip_remote_error(copy.get());
    return "could not register shortcut " + name + ": " + error_text(copy.get(), "unknown error");
}

// A new token for each request and session; random, so that two facilities in one process (or a
// program started again on the same connection name) never meet.
std::string new_token(std::string_view kind) {
    return "korvanel_" + std::string(kind) + "_" + std::to_string(g_random_int());
}

// A window shown for a press takes the focus with the desktop's activation token, where the
// desktop sends one; GDK hands it to the compositor with the next focus request.
void adopt_activation_token(GVariant* options) {
    const char* token = nullptr;
    if (!g_variant_lookup(options, "activation_token", "&s", &token) || token == nullptr || token[0] == '\0') return;
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) {
        gdk_wayland_display_set_startup_notification_id(display, token);
    }
}

// One signal subscription, dropped with its owner.
class Subscription {
public:
    Subscription() = default;
    Subscription(GDBusConnection* bus, guint id) : m_bus(GObjectPtr<GDBusConnection>::retain(bus)), m_id(id) {}
    Subscription(Subscription&& other) noexcept : m_bus(std::move(other.m_bus)), m_id(std::exchange(other.m_id, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            m_bus = std::move(other.m_bus);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (m_id != 0) g_dbus_connection_signal_unsubscribe(m_bus.get(), m_id);
        m_id = 0;
    }

private:
    GObjectPtr<GDBusConnection> m_bus;
    guint m_id = 0;
};

class PortalSession;
using WeakSession = std::weak_ptr<PortalSession>;

WeakSession* weak_copy(const WeakSession& weak) { return new WeakSession(weak); }
void free_weak(gpointer data) { delete static_cast<WeakSession*>(data); }

// One registration: its portal session from the first request until it is closed.
class PortalSession : public std::enable_shared_from_this<PortalSession> {
public:
    enum class Stage { connecting, creating, binding, bound, reopening, failed, closed };

    PortalSession(const Shortcut& shortcut, std::string description)
        : m_shortcut(shortcut),
          m_name(shortcut.describe()),
          m_id(shortcut_id(shortcut)),
          m_description(std::move(description)),
          m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;
    ~PortalSession() {
        if (m_reopen != 0) g_source_remove(m_reopen);
        g_cancellable_cancel(m_cancellable.get());
    }

    const Shortcut& shortcut() const { return m_shortcut; }
    Stage stage() const { return m_stage; }
    bool usable() const { return m_stage != Stage::failed && m_stage != Stage::closed; }

    void set_handler(Handler handler) {
        m_handler = std::move(handler);
        m_held = false;
    }

    // `done` hears the outcome: at once if it is known, else when the desktop answers.
    void wait(Done done) {
        if (m_stage == Stage::bound) {
            done({});
        } else if (!usable()) {
            done(fail(m_failure));
        } else {
            m_waiting.push_back(std::move(done));
        }
    }

    void start() {
        m_stage = Stage::connecting;
        g_bus_get(G_BUS_TYPE_SESSION, m_cancellable.get(), &PortalSession::on_bus, weak_copy(weak_from_this()));
    }

    // Unregisters: the desktop forgets the binding with the session. A session still being created
    // is closed as soon as the desktop reports it; nothing is delivered any more meanwhile.
    void close(bool tell_waiting) {
        if (m_stage == Stage::closed) return;
        const bool created = !m_session_path.empty();
        const bool creating = m_stage == Stage::creating;
        m_stage = Stage::closed;
        if (m_reopen != 0) g_source_remove(m_reopen);
        m_reopen = 0;
        m_handler = nullptr;
        m_signals.clear();
        if (created) {
            m_response.reset();
            close_portal_session();
        } else if (creating) {
            m_keep_alive = shared_from_this();
        } else {
            g_cancellable_cancel(m_cancellable.get());
        }
        auto waiting = std::exchange(m_waiting, {});
        if (tell_waiting) {
            for (auto& done : waiting)
                done(fail("shortcut " + m_name + " was unregistered before the desktop answered"));
        }
    }

private:
    static std::shared_ptr<PortalSession> lock(gpointer data) { return static_cast<WeakSession*>(data)->lock(); }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<WeakSession> weak(static_cast<WeakSession*>(data));
        GErrorSlot error;
        GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, error.out()));
        auto self = weak->lock();
        if (!self || self->m_stage != Stage::connecting) return;
        if (!bus) {
            self->finish(fail(unavailable("no session bus reaches the desktop portal")));
            return;
        }
        self->m_bus = std::move(bus);
        self->create_session();
    }

    // Listens for the Response of the request that `token` names, then sends the request.
    void expect_response(const std::string& token) {
        const std::string path = portal_path(m_bus.get(), "request", token);
        const guint id = g_dbus_connection_signal_subscribe(
            m_bus.get(), kPortalName, kRequestInterface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            &PortalSession::on_response, weak_copy(weak_from_this()), &free_weak);
        m_response = Subscription(m_bus.get(), id);
    }

    void create_session() {
        m_stage = Stage::creating;
        const std::string token = new_token("create");
        const std::string session_token = new_token("session");
        expect_response(token);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
        g_dbus_connection_call(m_bus.get(), kPortalName, kPortalPath, kShortcutsInterface, "CreateSession",
                               g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                               m_cancellable.get(), &PortalSession::on_request_sent, weak_copy(weak_from_this()));
    }

    void bind_shortcut() {
        m_stage = Stage::binding;
        const std::string token = new_token("bind");
        expect_response(token);
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(m_description.c_str()));
        g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                              g_variant_new_string(portal_trigger(m_shortcut).c_str()));
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&shortcuts, "(sa{sv})", m_id.c_str(), &properties);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_dbus_connection_call(m_bus.get(), kPortalName, kPortalPath, kShortcutsInterface, "BindShortcuts",
                               g_variant_new("(oa(sa{sv})sa{sv})", m_session_path.c_str(), &shortcuts, "", &options),
                               G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(),
                               &PortalSession::on_request_sent, weak_copy(weak_from_this()));
    }

    // The method's own reply only names the request; the answer comes with its Response.
    static void on_request_sent(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<WeakSession> weak(static_cast<WeakSession*>(data));
        GError* raw_error = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
        GErrorPtr error(raw_error);
        auto self = weak->lock();
        if (!self) return;
        if (self->m_stage == Stage::closed) {
            // Closed while creating, and the desktop never took the request: no session to close.
            if (!reply) {
                self->m_response.reset();
                self->m_keep_alive.reset();
            }
            return;
        }
        if (self->m_stage != Stage::creating && self->m_stage != Stage::binding) return;
        if (!reply) self->finish(fail(call_failure(error.get(), self->m_name)));
    }

    static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer data) {
        auto self = lock(data);
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
        guint32 response = 2;
        GVariant* raw_results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &raw_results);
        GVariantPtr results(raw_results);
        self->m_response.reset();
        if (self->m_stage == Stage::closed) {
            // Closed while the desktop was creating the session: close it now that it exists.
            self->adopt_session_path(results.get());
            if (!self->m_session_path.empty()) self->close_portal_session();
            self->m_keep_alive.reset();
            return;
        }
        if (self->m_stage == Stage::creating) {
            self->session_created(response, results.get());
        } else if (self->m_stage == Stage::binding) {
            self->shortcut_bound(response, results.get());
        }
    }

    void adopt_session_path(GVariant* results) {
        GVariantPtr handle(g_variant_lookup_value(results, "session_handle", nullptr));
        // Documented as an object path; sent as a string by some versions of the portal.
        if (handle && (g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                       g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
            m_session_path = g_variant_get_string(handle.get(), nullptr);
        }
    }

    void session_created(guint32 response, GVariant* results) {
        if (response != 0) {
            finish(fail(response == kResponseCancelled ? "the desktop refused shortcut " + m_name
                                                       : "the desktop did not bind shortcut " + m_name));
            return;
        }
        adopt_session_path(results);
        if (m_session_path.empty()) {
            finish(fail("the desktop did not bind shortcut " + m_name));
            return;
        }
        listen_to_session();
        bind_shortcut();
    }

    void shortcut_bound(guint32 response, GVariant* results) {
        if (response != 0) {
            finish(fail(response == kResponseCancelled ? "the desktop refused shortcut " + m_name
                                                       : "the desktop did not bind shortcut " + m_name));
            return;
        }
        GVariantPtr shortcuts(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
        if (!shortcuts || !find_ours(shortcuts.get())) {
            finish(fail("the desktop did not bind shortcut " + m_name));
            return;
        }
        m_stage = Stage::bound;
        m_bound_since = g_get_monotonic_time();
        finish({});
    }

    // Whether the desktop's list holds this shortcut; its trigger then is whatever the desktop says.
    bool find_ours(GVariant* shortcuts) {
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const char* id = nullptr;
        GVariant* raw = nullptr;
        bool found = false;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &raw)) {
            GVariantPtr properties(raw);
            if (m_id == id) found = true;
        }
        return found;
    }

    void listen_to_session() {
        const auto subscribe = [this](const char* interface, const char* member, const char* path,
                                      GDBusSignalCallback callback) {
            const guint id = g_dbus_connection_signal_subscribe(m_bus.get(), kPortalName, interface, member, path,
                                                                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback,
                                                                weak_copy(weak_from_this()), &free_weak);
            m_signals.emplace_back(m_bus.get(), id);
        };
        subscribe(kShortcutsInterface, "Activated", kPortalPath, &PortalSession::on_activated);
        subscribe(kShortcutsInterface, "Deactivated", kPortalPath, &PortalSession::on_deactivated);
        subscribe(kSessionInterface, "Closed", m_session_path.c_str(), &PortalSession::on_closed);
    }

    // Whether a signal of the portal names this session and this shortcut.
    bool ours(GVariant* parameters) const {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return false;
        const char* session = nullptr;
        const char* id = nullptr;
        g_variant_get_child(parameters, 0, "&o", &session);
        g_variant_get_child(parameters, 1, "&s", &id);
        return m_session_path == session && m_id == id;
    }

    static void on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer data) {
        auto self = lock(data);
        if (!self || self->m_stage != Stage::bound || !self->ours(parameters)) return;
        // A held key may be reported again before its release: it acts once, unless the release
        // must have been lost on the way.
        const gint64 now = g_get_monotonic_time();
        const bool repeated = self->m_held && now - self->m_last_activation < kReleaseLostAfterUs;
        self->m_last_activation = now;
        if (repeated) return;
        self->m_held = true;
        GVariantPtr options(g_variant_get_child_value(parameters, 3));
        adopt_activation_token(options.get());
        self->deliver(KeyState::pressed);
    }

    static void on_deactivated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer data) {
        auto self = lock(data);
        if (!self || self->m_stage != Stage::bound || !self->ours(parameters) || !self->m_held) return;
        self->m_held = false;
        self->deliver(KeyState::released);
    }

    // The desktop ended the session. Before the shortcut was bound that ends the registration; a
    // bound shortcut is registered again in a new session (the desktop restarted, or dropped the
    // session for its own reasons), so that the shortcut does not silently stop working.
    static void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          gpointer data) {
        auto self = lock(data);
        if (!self || self->m_stage == Stage::closed) return;
        self->m_session_path.clear();
        if (self->m_stage == Stage::bound) {
            self->reopen_later();
            return;
        }
        self->finish(fail("the desktop ended the session of shortcut " + self->m_name));
    }

    void reopen_later() {
        m_signals.clear();
        m_held = false;
        if (g_get_monotonic_time() - m_bound_since >= kSettledSessionUs) m_reopens = 0;
        guint delay = kFirstReopenDelayMs;
        for (unsigned i = 0; i < m_reopens && delay < kLongestReopenDelayMs; ++i) delay *= 2;
        m_reopens += 1;
        m_stage = Stage::reopening;
        m_reopen = g_timeout_add_full(G_PRIORITY_DEFAULT, std::min(delay, kLongestReopenDelayMs),
                                      &PortalSession::on_reopen, weak_copy(weak_from_this()), &free_weak);
    }

    static gboolean on_reopen(gpointer data) {
        auto self = lock(data);
        if (!self) return G_SOURCE_REMOVE;
        self->m_reopen = 0;
        if (self->m_stage == Stage::reopening) self->create_session();
        return G_SOURCE_REMOVE;
    }

    void deliver(KeyState state) {
        // The handler may unregister everything, this session included: call a copy.
        const Handler handler = m_handler;
        if (handler) handler(state, 0);
    }

    void close_portal_session() {
        g_dbus_connection_call(m_bus.get(), kPortalName, m_session_path.c_str(), kSessionInterface, "Close", nullptr,
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        m_session_path.clear();
    }

    // Settles every waiting caller. A failure holds nothing: the session, if any, is closed.
    void finish(Result<void> outcome) {
        if (!outcome) {
            m_failure = outcome.error();
            m_stage = Stage::failed;
            m_response.reset();
            m_signals.clear();
            m_handler = nullptr;
            if (!m_session_path.empty()) close_portal_session();
        }
        const auto keep = shared_from_this();
        for (auto& done : std::exchange(m_waiting, {})) done(outcome);
    }

    Shortcut m_shortcut;
    std::string m_name;
    std::string m_id;
    std::string m_description;
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusConnection> m_bus;
    Stage m_stage = Stage::connecting;
    std::string m_session_path;
    std::string m_failure;
    Subscription m_response;
    std::vector<Subscription> m_signals;
    std::vector<Done> m_waiting;
    Handler m_handler;
    bool m_held = false;
    gint64 m_last_activation = 0;
    gint64 m_bound_since = 0;
    unsigned m_reopens = 0;
    guint m_reopen = 0;
    std::shared_ptr<PortalSession> m_keep_alive;
};

class PortalShortcuts final : public Backend {
public:
    PortalShortcuts() = default;
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;
    ~PortalShortcuts() override {
        if (m_idle != 0) g_source_remove(m_idle);
        for (auto& session : m_live) session->close(false);
        for (auto& session : m_retiring) session->close(false);
    }

    // The handlers go at once. The sessions close on the next turn of the loop unless the same
    // shortcut is registered again before then, as every re-registration of an unchanged setting
    // does: the desktop then keeps its binding and asks the user nothing.
    void unregister_all() override {
        for (auto& session : m_live) {
            session->set_handler(nullptr);
            m_retiring.push_back(std::move(session));
        }
        m_live.clear();
        if (!m_retiring.empty() && m_idle == 0) {
            m_idle = g_idle_add_full(G_PRIORITY_DEFAULT, &PortalShortcuts::on_idle, this, nullptr);
        }
    }

    void register_shortcut(const Shortcut& shortcut, std::string_view description, Handler handler,
                           Done done) override {
        const auto same = [&shortcut](const std::shared_ptr<PortalSession>& session) {
            return session->usable() && session->shortcut() == shortcut;
        };
        if (std::any_of(m_live.begin(), m_live.end(), same)) {
            done(fail("shortcut " + shortcut.describe() + " is already registered"));
            return;
        }
        std::shared_ptr<PortalSession> session;
        if (auto kept = std::find_if(m_retiring.begin(), m_retiring.end(), same); kept != m_retiring.end()) {
            session = std::move(*kept);
            m_retiring.erase(kept);
        } else {
            session = std::make_shared<PortalSession>(shortcut, std::string(description));
            session->start();
        }
        // A press holds the keys that reach the program's windows for the window it opens.
        session->set_handler([this, handler = std::move(handler)](KeyState state, std::uint32_t time) {
            if (state == KeyState::pressed) m_hold.begin();
            if (handler) handler(state, time);
        });
        m_live.push_back(session);
        std::weak_ptr<PortalSession> weak = session;
        session->wait([this, weak, done = std::move(done)](Result<void> registered) {
            // A refused or failed registration holds nothing.
            if (!registered) forget(weak);
            done(std::move(registered));
        });
    }

    std::uint32_t last_press_time() const override { return 0; }

    void direct_held_keys(webview::Window& window) override { m_hold.direct_to(window); }
    void hand_over_held_keys(webview::Window& window) override { m_hold.hand_over(window); }

private:
    void forget(const std::weak_ptr<PortalSession>& weak) {
        const auto target = weak.lock();
        std::erase_if(m_live, [&target](const std::shared_ptr<PortalSession>& s) { return s == target; });
    }

    static gboolean on_idle(gpointer data) {
        auto* self = static_cast<PortalShortcuts*>(data);
        self->m_idle = 0;
        for (auto& session : std::exchange(self->m_retiring, {})) session->close(true);
        return G_SOURCE_REMOVE;
    }

    std::vector<std::shared_ptr<PortalSession>> m_live;
    std::vector<std::shared_ptr<PortalSession>> m_retiring;
    guint m_idle = 0;
    ProgramKeyHold m_hold;
};

}  // namespace

std::unique_ptr<Backend> make_portal_backend() { return std::make_unique<PortalShortcuts>(); }

}  // namespace korvanel::hotkey
